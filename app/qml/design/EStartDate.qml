import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The restore start date: a button with the chosen day (or the prompt) and a
// note. With a day the button reads "From <day>" and the note tells the block
// the scan starts from, whatever the owner passes; without one they are the
// owner's prompt and note. Pressing it opens the calendar; a confirmed day is
// reported by picked(date).
ColumnLayout {
    id: s
    property var date: null
    property string label          // the prompt while no day is chosen
    property string note           // the note while no day is chosen
    readonly property bool _dated: date !== null && date !== undefined && !isNaN(date.getTime())
    readonly property string shownLabel: _dated ? DesignText.startDateLabel(Theme.language, date) : label
    readonly property string shownNote: _dated ? DesignText.startDateNote(Theme.language, date) : note
    property string pickerTitle
    property string confirmLabel
    property string cancelLabel
    property string prevLabel
    property string nextLabel
    signal picked(date day)
    spacing: Theme.px(4)
    EButton {
        objectName: "start-date-pick"
        kind: E.Secondary; size: E.Sm; icon: "calendar"
        text: s.shownLabel
        onClicked: cal.open()
    }
    EText { objectName: "start-date-note"; visible: s.shownNote !== ""; text: s.shownNote; role: "small"; wrapMode: Text.Wrap; Layout.maximumWidth: Theme.px(480) }
    ECalendar {
        id: cal
        objectName: "start-date-calendar"
        title: s.pickerTitle
        initial: s.date
        confirmLabel: s.confirmLabel
        cancelLabel: s.cancelLabel
        prevLabel: s.prevLabel
        nextLabel: s.nextLabel
        onConfirmed: (day) => s.picked(day)
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The restore start date: a button with the chosen day (or the prompt) and a note.
// Pressing it opens the calendar; a confirmed day is reported by picked(date).
ColumnLayout {
    id: s
    property var date: null
    property string label          // "From <day>" with a date, else the prompt
    property string note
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
        text: s.label
        onClicked: cal.open()
    }
    EText { visible: s.note !== ""; text: s.note; role: "small"; wrapMode: Text.Wrap; Layout.maximumWidth: Theme.px(480) }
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

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvo.Design

// The calendar dialog of the start date: days from the chain's first day to today.
EDialog {
    id: c
    property var initial: null
    property string confirmLabel
    property string cancelLabel
    property string prevLabel
    property string nextLabel
    property date _day: DesignText.clampDay(initial ? initial : DesignText.today())
    property int _year: _day.getFullYear()
    property int _month: _day.getMonth()
    signal confirmed(date day)
    onAboutToShow: { _day = DesignText.clampDay(initial ? initial : DesignText.today()); _year = _day.getFullYear(); _month = _day.getMonth() }
    maxWidth: 360
    function _step(n) {
        let m = _month + n, y = _year
        if (m < 0) { m = 11; --y } else if (m > 11) { m = 0; ++y }
        const first = DesignText.firstDay(), last = DesignText.today()
        const ym = y * 12 + m
        if (ym < first.getFullYear() * 12 + first.getMonth() || ym > last.getFullYear() * 12 + last.getMonth()) return
        _year = y; _month = m
    }
    body: ColumnLayout {
        spacing: Theme.px(8)
        RowLayout {
            Layout.fillWidth: true
            EIconButton { icon: "back"; label: c.prevLabel; onClicked: c._step(-1) }
            EText { Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; role: "label"; text: grid.title }
            EIconButton { icon: "back"; rotation: 180; label: c.nextLabel; onClicked: c._step(1) }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: grid.locale
            delegate: EText { text: shortName; role: "caption"; horizontalAlignment: Text.AlignHCenter; required property string shortName }
        }
        MonthGrid {
            id: grid
            Layout.fillWidth: true
            year: c._year
            month: c._month
            delegate: Rectangle {
                required property var model
                readonly property bool allowed: model.date >= DesignText.firstDay() && model.date <= DesignText.today()
                readonly property bool chosen: model.date.getTime() === c._day.getTime()
                implicitHeight: Theme.px(32)
                radius: Theme.px(6)
                color: chosen ? Theme.accent : "transparent"
                opacity: model.month === grid.month ? (allowed ? 1 : 0.35) : 0.2
                EText { anchors.centerIn: parent; text: model.day; color: parent.chosen ? Theme.onAccent : Theme.text; Accessible.ignored: true }
                Accessible.role: Accessible.Button
                Accessible.name: model.date.toLocaleDateString(grid.locale, Locale.LongFormat)
                MouseArea { anchors.fill: parent; enabled: parent.allowed && model.month === grid.month; onClicked: c._day = model.date }
            }
        }
    }
    actions: [
        EButton { kind: E.Primary; size: E.Sm; text: c.confirmLabel; onClicked: { c.confirmed(c._day); c.close() } },
        EButton { kind: E.Ghost; size: E.Sm; text: c.cancelLabel; onClicked: c.close() }
    ]
}

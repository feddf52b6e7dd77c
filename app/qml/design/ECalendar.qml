import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvo.Design

// The calendar dialog of the start date: days from the chain's first day to today.
// The keyboard drives it like the mouse: the arrows move the day (left and
// right by one, up and down by a week), Page Up and Page Down by a month,
// Home and End to the month's first and last day; Enter or Space picks the
// day. Moves stop at the first and the last day offered.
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
    // The window's language writes the month, the weekdays and the first day
    // of the week, whatever the system's locale.
    readonly property var _locale: Qt.locale(Theme.language !== "" ? Theme.language : "en")
    signal confirmed(date day)
    onAboutToShow: _show(DesignText.clampDay(initial ? initial : DesignText.today()))
    // After the dialog has taken the focus into its own scope.
    onOpened: Qt.callLater(() => days.forceActiveFocus())
    maxWidth: 360
    // The day chosen, and its month shown.
    function _show(day) {
        _day = day
        _year = day.getFullYear()
        _month = day.getMonth()
    }
    function _step(n) {
        let m = _month + n, y = _year
        if (m < 0) { m = 11; --y } else if (m > 11) { m = 0; ++y }
        const first = DesignText.firstDay(), last = DesignText.today()
        const ym = y * 12 + m
        if (ym < first.getFullYear() * 12 + first.getMonth() || ym > last.getFullYear() * 12 + last.getMonth()) return
        _year = y; _month = m
    }
    function _moveDays(n) {
        _show(DesignText.clampDay(new Date(_day.getFullYear(), _day.getMonth(), _day.getDate() + n)))
    }
    // The same day of another month, or that month's last day when it is shorter.
    function _moveMonths(n) {
        const y = _day.getFullYear(), m = _day.getMonth() + n
        const length = new Date(y, m + 1, 0).getDate()
        _show(DesignText.clampDay(new Date(y, m, Math.min(_day.getDate(), length))))
    }
    function _pick() {
        c.confirmed(c._day)
        c.close()
    }
    function _sameDay(a, y, m, d) { return a.getFullYear() === y && a.getMonth() === m && a.getDate() === d }
    body: ColumnLayout {
        spacing: Theme.px(8)
        RowLayout {
            Layout.fillWidth: true
            EIconButton { icon: "back"; label: c.prevLabel; onClicked: c._step(-1) }
            EText { objectName: "calendar-month"; Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; role: "label"; text: DesignText.monthTitle(Theme.language, grid.year, grid.month) }
            EIconButton { icon: "back"; rotation: 180; label: c.nextLabel; onClicked: c._step(1) }
        }
        DayOfWeekRow {
            objectName: "calendar-weekdays"
            Layout.fillWidth: true
            locale: c._locale
            delegate: EText {
                required property string shortName
                required property int index
                objectName: "calendar-weekday-" + index
                text: shortName; role: "caption"; horizontalAlignment: Text.AlignHCenter
            }
        }
        // The days take the keyboard as one stop in the tab order; the day
        // chosen carries the focus ring while they have it.
        FocusScope {
            id: days
            objectName: "calendar-days"
            Layout.fillWidth: true
            implicitHeight: grid.height
            activeFocusOnTab: true
            Accessible.role: Accessible.Table
            Accessible.name: DesignText.dayName(Theme.language, c._day)
            Accessible.focusable: true
            Keys.onPressed: (event) => {
                switch (event.key) {
                case Qt.Key_Left: c._moveDays(-1); break
                case Qt.Key_Right: c._moveDays(1); break
                case Qt.Key_Up: c._moveDays(-7); break
                case Qt.Key_Down: c._moveDays(7); break
                case Qt.Key_PageUp: c._moveMonths(-1); break
                case Qt.Key_PageDown: c._moveMonths(1); break
                case Qt.Key_Home: c._moveDays(1 - c._day.getDate()); break
                case Qt.Key_End: c._moveDays(new Date(c._day.getFullYear(), c._day.getMonth() + 1, 0).getDate() - c._day.getDate()); break
                case Qt.Key_Return:
                case Qt.Key_Enter:
                case Qt.Key_Space: c._pick(); break
                default: return
                }
                event.accepted = true
            }
            // The grid sizes its cells from its own size (six weeks of seven
            // days): with only a width, its height followed the cells' and
            // every cell came out empty, the days drawn over each other.
            MonthGrid {
                id: grid
                readonly property int cellHeight: Theme.px(32)
                width: parent.width
                height: 6 * cellHeight + 5 * spacing
                year: c._year
                month: c._month
                locale: c._locale
                delegate: Rectangle {
                    required property var model
                    readonly property bool allowed: model.date >= DesignText.firstDay() && model.date <= DesignText.today()
                    readonly property bool chosen: c._sameDay(c._day, model.year, model.month, model.day)
                    objectName: "calendar-day-" + model.year + "-" + String(model.month + 1).padStart(2, "0") + "-" + String(model.day).padStart(2, "0")
                    radius: Theme.px(6)
                    color: chosen ? Theme.accent : "transparent"
                    opacity: model.month === grid.month ? (allowed ? 1 : 0.35) : 0.2
                    EText { anchors.centerIn: parent; text: model.day; color: parent.chosen ? Theme.onAccent : Theme.text; Accessible.ignored: true }
                    FocusRing { visible: parent.chosen && days.activeFocus; radius_: Theme.px(6) }
                    Accessible.role: Accessible.Button
                    Accessible.name: DesignText.dayName(Theme.language, model.date)
                    Accessible.checkable: true
                    Accessible.checked: chosen
                    MouseArea {
                        anchors.fill: parent
                        enabled: parent.allowed && model.month === grid.month
                        onClicked: { c._day = model.date; days.forceActiveFocus() }
                    }
                }
            }
        }
    }
    actions: [
        EButton { kind: E.Primary; size: E.Sm; text: c.confirmLabel; onClicked: c._pick() },
        EButton { kind: E.Ghost; size: E.Sm; text: c.cancelLabel; onClicked: c.close() }
    ]
}

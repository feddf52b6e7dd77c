import QtQuick
import Korvo.Design

// One navigation entry: icon and label, selected with the track fill.
FocusScope {
    id: n
    property string icon
    property string label
    property bool selected: false
    /// A count shown at the entry's end (at its icon's corner when compact); none at 0.
    property int badge: 0
    signal tapped()
    implicitWidth: Theme.px(200)
    implicitHeight: Theme.px(36)
    activeFocusOnTab: true
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: n.tapped()
    Keys.onPressed: (e) => { if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { n.tapped(); e.accepted = true } }
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        color: n.selected ? Theme.track : ma.containsMouse ? Theme.hover : "transparent"
        FocusRing { visible: n.activeFocus }
    }
    Row {
        x: Theme.px(12)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.px(10)
        EIcon { visible: n.icon !== ""; name: n.icon; size: 18; color: n.selected ? Theme.gold : Theme.textDim; anchors.verticalCenter: parent.verticalCenter }
        EText { text: n.label; lineHeight: 1; font.weight: n.selected ? 600 : 500; color: n.selected ? Theme.text : Theme.textDim; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
    }
    Rectangle {
        objectName: "navBadge"
        visible: n.badge > 0
        readonly property bool corner: n.label === ""
        x: corner ? Theme.px(12 + 12) : n.width - width - Theme.px(10)
        y: corner ? Theme.px(4) : (n.height - height) / 2
        height: Theme.px(corner ? 14 : 18)
        width: Math.max(height, count.implicitWidth + Theme.px(10))
        radius: height / 2
        color: Theme.gold
        EText {
            id: count
            anchors.centerIn: parent
            text: n.badge > 99 ? "99+" : String(n.badge)
            role: "badge"
            font.weight: 600
            color: Theme.onAccent
            Accessible.ignored: true
        }
    }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; onClicked: n.tapped() }
}

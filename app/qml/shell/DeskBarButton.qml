import QtQuick
import Korvo.Design

// A title-bar button that a menu hangs from: a rounded box around its
// content, washed while hovered, pressed or while its menu is open. A click
// or Enter/Space runs `tapped`; its tooltip shows only while the menu is closed.
FocusScope {
    id: b
    property string label
    property string tooltip
    property bool open: false
    property real barHeight: 30
    property real insetStart: 6
    property real insetEnd: 6
    default property alias content: holder.data
    readonly property bool hovered: ma.containsMouse
    signal tapped()
    implicitWidth: holder.childrenRect.width + Theme.px(insetStart) + Theme.px(insetEnd)
    implicitHeight: Theme.px(barHeight)
    width: implicitWidth
    height: implicitHeight
    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: b.tapped()
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { b.tapped(); e.accepted = true }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        color: (b.open || ma.pressed) ? Theme.pressed : ma.containsMouse ? Theme.hover : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.dur(120) } }
        FocusRing { visible: b.activeFocus }
    }
    Item {
        id: holder
        x: Theme.px(b.insetStart)
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
        Accessible.ignored: true
    }
    MouseArea {
        id: ma
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: b.tapped()
    }
    ETip { visible: ma.containsMouse && !b.open && b.tooltip !== ""; text: b.tooltip }
}

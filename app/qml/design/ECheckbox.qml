import QtQuick
import Korvo.Design

// A checkbox that asks for the negation of its value through toggled().
FocusScope {
    id: c
    property bool value: false
    property string label
    signal toggled(bool value)
    implicitWidth: Theme.px(20) + Theme.px(12) + txt.implicitWidth
    implicitHeight: Math.max(Theme.px(20), txt.implicitHeight)
    activeFocusOnTab: true
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: value
    Accessible.name: label
    Accessible.onToggleAction: c.toggled(!c.value)
    Accessible.onPressAction: c.toggled(!c.value)
    // The activate keys: Space, and Enter as on a switch.
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { c.toggled(!c.value); e.accepted = true }
    }
    Rectangle {
        id: box
        y: 1
        width: Theme.px(20); height: width; radius: Theme.px(4)
        color: c.value ? Theme.accent : Theme.raised
        border.color: c.value ? Theme.accent : Theme.controlBorder
        EIcon { anchors.centerIn: parent; visible: c.value; name: "check"; size: 16; color: Theme.onAccent }
        FocusRing { visible: c.activeFocus; radius_: Theme.px(4) }
    }
    EText { id: txt; x: box.width + Theme.px(12); width: c.width - x; text: c.label; wrapMode: Text.Wrap; Accessible.ignored: true }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: { c.forceActiveFocus(); c.toggled(!c.value) } }
}

import QtQuick
import Korvo.Design

// A square icon button with a tooltip; its label names it for assistive technology.
FocusScope {
    id: b
    property string icon
    property string label
    property int size: E.Sm
    property color color: Theme.textDim
    property alias hovered: ma.containsMouse
    property bool tabStop: true
    /// Shown pressed in: the switch it stands for is on.
    property bool selected: false
    /// A passing message shown as the tooltip, hover or not (a copy's outcome).
    property string flash
    signal clicked()
    implicitWidth: Theme.px(size === E.Md ? 44 : size === E.Sm ? 36 : 28)
    implicitHeight: implicitWidth
    activeFocusOnTab: enabled && tabStop
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: selected
    Accessible.checked: selected
    Accessible.onPressAction: if (enabled) b.clicked()
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { b.clicked(); e.accepted = true }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        color: ma.pressed ? Theme.pressed : b.selected ? Theme.goldFaint : (ma.containsMouse || b.activeFocus) ? Theme.hover : "transparent"
        border.width: b.selected ? 1 : 0
        border.color: Theme.alpha(Theme.accent, 0.5)
        FocusRing { visible: b.activeFocus }
    }
    EIcon { anchors.centerIn: parent; name: b.icon; size: b.size === E.Inline ? 16 : 20; color: b.selected ? Theme.accent : b.color }
    MouseArea {
        id: ma
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: b.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
        onClicked: if (b.enabled) b.clicked()
    }
    ETip { visible: b.flash !== "" || (ma.containsMouse && b.label !== ""); text: b.flash !== "" ? b.flash : b.label; delay: b.flash !== "" ? 0 : 600 }
}

import QtQuick
import Korvo.Design

// A switch that never changes its own value: it asks for the negation through
// toggled(); without a handler (interactive false) it is disabled.
FocusScope {
    id: s
    property bool value: false
    property bool interactive: true
    property string label
    property string accessibleLabel
    signal toggled(bool value)
    implicitWidth: track.width + (label !== "" ? Theme.px(12) + txt.implicitWidth : 0)
    implicitHeight: Math.max(track.height, txt.implicitHeight)
    activeFocusOnTab: interactive
    opacity: interactive ? 1 : 0.4
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: value
    Accessible.name: label !== "" ? label : accessibleLabel
    Accessible.onToggleAction: if (interactive) s.toggled(!s.value)
    Accessible.onPressAction: if (interactive) s.toggled(!s.value)
    Keys.onPressed: (e) => {
        if (interactive && (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter)) { s.toggled(!s.value); e.accepted = true }
    }
    Rectangle {
        id: track
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.px(40); height: Theme.px(24); radius: Theme.px(12)
        color: s.value ? Theme.accent : Theme.track
        border.color: s.value ? Theme.accent : Theme.controlBorder
        Behavior on color { ColorAnimation { duration: Theme.dur(200) } }
        Rectangle {
            width: Theme.px(16); height: width; radius: width / 2
            anchors.verticalCenter: parent.verticalCenter
            x: s.value ? parent.width - width - Theme.px(3) - 1 : Theme.px(3) + 1
            color: s.value ? Theme.onAccent : Theme.textDim
            Behavior on x { NumberAnimation { duration: Theme.dur(200); easing.type: Easing.OutCubic } }
        }
        FocusRing { visible: s.activeFocus; radius_: Theme.px(12) }
    }
    EText { id: txt; visible: s.label !== ""; x: track.width + Theme.px(12); anchors.verticalCenter: parent.verticalCenter; text: s.label; Accessible.ignored: true }
    MouseArea {
        anchors.fill: parent
        cursorShape: s.interactive ? Qt.PointingHandCursor : Qt.ForbiddenCursor
        onClicked: if (s.interactive) { s.forceActiveFocus(); s.toggled(!s.value) }
    }
}

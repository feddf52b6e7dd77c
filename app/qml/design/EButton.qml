import QtQuick
import Korvo.Design

// A push button: kind primary, primarySoft, secondary, ghost or danger; size sm, md or inline.
// Without a handler of clicked (enabled false) it is disabled.
FocusScope {
    id: b
    property string text
    property string icon
    property int kind: E.Primary
    property int size: E.Md
    property bool busy: false
    property alias hovered: ma.containsMouse
    signal clicked()
    readonly property int _h: Theme.px(size === E.Md ? 44 : size === E.Sm ? 36 : 28)
    readonly property color _fill: kind === E.Primary ? Theme.accent
        : kind === E.PrimarySoft ? Theme.goldSoft
        : kind === E.Danger ? Theme.riskSoft
        : kind === E.Secondary ? Theme.raised : "transparent"
    readonly property color _ink: kind === E.Primary ? Theme.onAccent
        : kind === E.Danger ? Theme.risk
        : kind === E.PrimarySoft ? Theme.gold : Theme.text
    implicitHeight: _h
    implicitWidth: row.implicitWidth + Theme.px(size === E.Inline ? 20 : 32)
    activeFocusOnTab: enabled
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled && !busy) b.clicked()
    Keys.onPressed: (e) => {
        if ((e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter)
                && !(e.modifiers & Qt.ControlModifier) && !busy) { b.clicked(); e.accepted = true }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        color: b._fill
        border.width: b.kind === E.Secondary ? 1 : 0
        border.color: Theme.lineStrong
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: ma.pressed ? Theme.pressed : ma.containsMouse ? Theme.hover : "transparent"
        }
        FocusRing { visible: b.activeFocus }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.px(8)
        // The spinner is made only while the button is busy.
        Loader {
            active: b.busy
            visible: active
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: ESpinner { size: 16 }
        }
        EIcon { visible: b.icon !== "" && !b.busy; name: b.icon; size: 16; color: b._ink; anchors.verticalCenter: parent.verticalCenter }
        EText { text: b.text; role: "label"; color: b._ink; visible: text !== ""; anchors.verticalCenter: parent.verticalCenter }
    }
    MouseArea {
        id: ma
        anchors.fill: parent
        hoverEnabled: true
        enabled: b.enabled
        cursorShape: b.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
        onClicked: if (!b.busy) { b.forceActiveFocus(); b.clicked() }
    }
}

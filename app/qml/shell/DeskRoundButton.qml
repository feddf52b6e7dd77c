import QtQuick
import Korvo.Design

// A round window button: a glyph in a 26 circle washed while hovered or
// pressed, and an orange badge dot when `badge` is set. Leaving the button
// before release clears the press and runs nothing.
Item {
    id: b
    property string label
    property string glyph: "close"
    property bool dim: false
    property bool badge: false
    property bool hovered: false
    property bool pressed: false
    signal activated()
    implicitWidth: Theme.px(26)
    implicitHeight: Theme.px(26)
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: b.activated()
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: b.pressed ? Theme.alpha(Theme.text, 0.16) : b.hovered ? Theme.alpha(Theme.text, 0.10) : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.dur(120) } }
    }
    EDraw {
        anchors.centerIn: parent
        width: Theme.px(16); height: width
        kind: "win-" + b.glyph
        stroke: 1.5
        color: b.dim ? Theme.textFaint : Theme.text
    }
    Rectangle {
        visible: b.badge
        width: Theme.px(7) + 4; height: width; radius: width / 2
        x: b.width + 1 - width
        y: -1
        color: Theme.warn
        border.width: 2
        border.color: Theme.background
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: b.hovered = true
        onExited: { b.hovered = false; b.pressed = false }
        onPressed: b.pressed = true
        onCanceled: b.pressed = false
        onReleased: {
            const run = b.pressed && containsMouse
            b.pressed = false
            if (run) b.activated()
        }
    }
    ETip { visible: b.hovered && b.label !== ""; text: b.label }
}

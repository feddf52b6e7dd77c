import QtQuick
import Korvo.Design

// A bordered, rounded panel that stacks its children at full width.
Rectangle {
    id: hb
    default property alias content: stack.data
    implicitHeight: stack.implicitHeight
    radius: Theme.px(8)
    color: Theme.surface
    border.color: Theme.line
    border.width: 1
    clip: true
    Column {
        id: stack
        width: hb.width
    }
}

import QtQuick
import Korvo.Design

// A one-pixel line with space above and below.
Item {
    property real space: 0
    implicitWidth: Theme.px(100)
    implicitHeight: 2 * Theme.px(space) + 1
    Rectangle { y: Theme.px(parent.space); width: parent.width; height: 1; color: Theme.line }
}

import QtQuick
import Korvo.Design

// A line between groups of menu entries.
Item {
    width: parent ? parent.width : 0
    height: 1 + 2 * Theme.px(6)
    Accessible.ignored: true
    Rectangle {
        anchors { left: parent.left; right: parent.right; leftMargin: Theme.px(4); rightMargin: Theme.px(4); verticalCenter: parent.verticalCenter }
        height: 1
        color: Theme.line
    }
}

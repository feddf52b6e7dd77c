import QtQuick
import Korvo.Design

// A 2-pixel accent outline just outside its parent while shown.
Rectangle {
    property real radius_: 8
    anchors.fill: parent
    anchors.margins: -2
    radius: radius_ + 2
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    z: 10
    objectName: "focus-ring"
}

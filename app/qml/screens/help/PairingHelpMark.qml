import QtQuick
import Korvo.Design

// The picture of the help's pairing section: the verified mark in a ticked
// frame, centred in a box of `artWidth` design pixels and 96/160 of it high.
Item {
    id: m
    property real artWidth: 120
    width: Theme.px(artWidth)
    height: Math.round(width * 96 / 160)
    Accessible.ignored: true
    ETicked {
        anchors.centerIn: parent
        width: Math.round(m.width * 0.45)
        height: width
        EIcon {
            anchors.centerIn: parent
            name: "check-circle"
            size: m.artWidth * 0.24
            color: Theme.accent
        }
    }
}

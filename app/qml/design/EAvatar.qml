import QtQuick
import Korvo.Design

// A contact's initials in a bordered square; decorative.
Rectangle {
    id: a
    property string name
    property real size: 32
    width: Theme.px(size)
    height: width
    radius: Theme.px(8)
    color: "transparent"
    border.color: Theme.lineStrong
    Accessible.ignored: true
    Text {
        anchors.centerIn: parent
        text: DesignText.initials(a.name)
        font.family: Theme.display; font.weight: 600
        font.pixelSize: 0.4 * a.width
        color: Theme.gold
        Accessible.ignored: true
    }
}

import QtQuick
import Korvo.Design

// The other side of a pairing: the avatar of its name (a question mark without one), or
// a framed icon. Screen readers skip it.
Item {
    id: a
    property string name
    property real size: 48
    property string icon
    implicitWidth: Theme.px(size)
    implicitHeight: Theme.px(size)
    Accessible.ignored: true
    EAvatar {
        anchors.fill: parent
        visible: a.icon === ""
        name: a.name
        size: a.size
        EIcon {
            anchors.centerIn: parent
            visible: a.name.trim() === ""
            name: "help"
            size: 0.45 * a.size
            color: Theme.gold
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: a.icon !== ""
        radius: Theme.px(8)
        color: "transparent"
        border.color: Theme.line
        border.width: Theme.px(1)
        EIcon { anchors.centerIn: parent; name: a.icon; size: a.size / 2; color: Theme.textDim }
    }
}

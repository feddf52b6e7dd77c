import QtQuick
import Korvo.Design

// A confirmations ring; the owner passes the label for assistive technology.
Item {
    id: r
    property int done: 0
    property int needed: 10
    property real size: 22
    property bool cancelled: false
    property string label
    readonly property bool complete: done >= needed
    width: Theme.px(size)
    height: width
    Accessible.role: Accessible.ProgressBar
    Accessible.name: label
    EDraw {
        anchors.fill: parent
        kind: "ring"
        fraction: r.cancelled ? 1 : r.needed > 0 ? Math.min(r.done / r.needed, 1) : 1
        color: r.cancelled ? Theme.textFaint : r.complete ? Theme.ok : Theme.info
        color2: Theme.lineStrong
    }
    EIcon { anchors.centerIn: parent; visible: r.complete && !r.cancelled; width: 0.6 * r.width; height: width; name: "check"; color: Theme.ok }
    Text {
        anchors.centerIn: parent
        visible: !r.complete && !r.cancelled && r.size >= 18
        text: r.done
        font.family: Theme.mono; font.weight: 600
        font.pixelSize: 0.42 * r.width
        color: Theme.text
        Accessible.ignored: true
    }
}

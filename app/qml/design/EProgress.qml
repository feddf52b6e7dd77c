import QtQuick
import Korvo.Design

// A linear bar; value below 0 means indeterminate.
Rectangle {
    id: p
    property real value: -1
    property string label
    implicitWidth: Theme.px(200)
    implicitHeight: Theme.px(4)
    radius: 2
    color: Theme.track
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: label
    Rectangle {
        id: bar
        height: parent.height
        radius: 2
        color: Theme.info
        width: p.value >= 0 ? parent.width * Math.min(1, p.value) : parent.width * 0.3
        SequentialAnimation on x {
            running: p.value < 0 && !Theme.reducedMotion && p.visible
            loops: Animation.Infinite
            NumberAnimation { from: -bar.width; to: p.width; duration: 1400 }
        }
    }
}

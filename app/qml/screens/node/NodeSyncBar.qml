import QtQuick
import Korvo.Design
import Korvo.L10n

// A thin sync progress bar: filled to its value, moving while the value is
// not known (a still bar at 35 % when animations are off).
Rectangle {
    id: bar
    /// A fraction from 0 to 1; below 0 for "not known".
    property real value: -1
    implicitHeight: Theme.px(6)
    radius: Theme.px(3)
    color: Theme.track
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: L10n.deskSetLnodeSyncProgress()
    Accessible.description: value >= 0 ? Math.floor(value * 100) + "%" : ""
    Rectangle {
        id: fill
        height: parent.height
        radius: parent.radius
        color: Theme.info
        opacity: bar.value < 0 && Theme.reducedMotion ? 0.35 : 1
        width: bar.value >= 0 ? parent.width * Math.min(1, bar.value)
             : Theme.reducedMotion ? parent.width : parent.width * 0.3
        SequentialAnimation on x {
            running: bar.value < 0 && !Theme.reducedMotion && bar.visible
            loops: Animation.Infinite
            NumberAnimation { from: -fill.width; to: bar.width; duration: 1400 }
        }
    }
}

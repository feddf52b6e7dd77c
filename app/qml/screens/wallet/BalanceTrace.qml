import QtQuick
import Korvo.Design

// The decorative heartbeat line under the big amount, as wide as its owner
// makes it; it glides to a new width unless motion is reduced.
HeartbeatPainter {
    objectName: "balance-trace"
    implicitHeight: Theme.px(26)
    color: Theme.accent
    unit: Theme.sc(1)
    Accessible.ignored: true
    Behavior on width {
        enabled: !Theme.reducedMotion
        NumberAnimation { duration: 240; easing.type: Easing.OutCubic }
    }
}

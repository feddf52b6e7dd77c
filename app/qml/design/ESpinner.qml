import QtQuick
import Korvo.Design

// A circular busy indicator in the accent colour; still under reduced motion.
Item {
    id: s
    property real size: 16
    property color color: Theme.accent
    width: Theme.px(size)
    height: Theme.px(size)
    Accessible.role: Accessible.Animation
    Accessible.ignored: true
    EDraw {
        id: arc
        anchors.fill: parent
        kind: "ring"
        fraction: 0.7
        color: s.color
        color2: "transparent"
        RotationAnimation on rotation {
            running: !Theme.reducedMotion && s.visible
            from: 0; to: 360; duration: 900
            loops: Animation.Infinite
        }
    }
}

import QtQuick
import Korvo.Design

// The brand mark, 281 x 324 in its design box; decorative.
EDraw {
    property real markHeight: 24
    property color tint: "transparent"
    kind: "mark"
    height: Theme.px(markHeight)
    width: Math.round(height * 281 / 324)
    color: tint.a > 0 ? tint : Theme.accent
    color2: tint.a > 0 ? tint : (Theme.dark ? Theme.goldDeep : Theme.accent)
    Accessible.ignored: true
}

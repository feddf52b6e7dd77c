import QtQuick
import Korvo.Design

// The wordmark: the product name over the variant word, both end-aligned, or
// both centred where the wordmark stands alone in a centred column.
Column {
    id: w
    property real size: 16
    property string name
    property string variant
    property string accessibleLabel
    property bool centred: false
    readonly property real _sub: Math.max(0.5 * size, 9)
    spacing: 0.12 * size * Theme.scale
    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleLabel !== "" ? accessibleLabel : name + " " + variant
    Text {
        x: w.centred ? (w.width - width) / 2 : w.width - width
        text: w.name
        font.family: Theme.display; font.weight: 600
        font.pixelSize: Theme.fs(w.size); font.letterSpacing: -0.02 * w.size * Theme.scale
        lineHeight: 1.1
        color: Theme.accent
        Accessible.ignored: true
    }
    Text {
        // The letter spacing also follows the last letter: centred, the word's
        // ink is set off by half of it.
        x: w.centred ? (w.width - width + font.letterSpacing) / 2 : w.width - width
        text: w.variant.toUpperCase()
        font.family: Theme.display; font.weight: 600
        font.pixelSize: Theme.fs(w._sub); font.letterSpacing: 0.14 * w._sub * Theme.scale
        lineHeight: 1.1
        color: Theme.textDim
        Accessible.ignored: true
    }
}

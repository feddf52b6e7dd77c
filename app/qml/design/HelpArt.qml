import QtQuick
import Korvo.Design

// A help picture in the theme's colours, 96/160 as high as wide; decorative.
EHelpArt {
    property real artWidth: 320
    width: Theme.px(artWidth)
    height: Math.round(width * 96 / 160)
    dim: Theme.textDim
    accent: Theme.accent
    panel: Theme.surface
    Accessible.ignored: true
}

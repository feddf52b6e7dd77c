pragma Singleton
import QtQuick
import Korvo.Design

// The theme as views bind to it: the properties of DeskTheme, and its functions
// wrapped so that a binding that calls one depends on the scale, the palette or
// the motion setting it reads.
QtObject {
    readonly property int percent: DeskTheme.percent
    readonly property real scale: DeskTheme.scale
    readonly property bool dark: DeskTheme.dark
    readonly property bool reducedMotion: DeskTheme.reducedMotion
    // The window's language; the faces below follow it.
    readonly property string language: DeskTheme.language
    readonly property string display: DeskTheme.display
    readonly property string mono: DeskTheme.mono
    readonly property string body: DeskTheme.body
    // The display face with tabular figures, for amounts and counts.
    readonly property string figures: DeskTheme.figures
    readonly property color background: DeskTheme.background
    readonly property color surface: DeskTheme.surface
    readonly property color raised: DeskTheme.raised
    readonly property color track: DeskTheme.track
    readonly property color dialog: DeskTheme.dialog
    readonly property color line: DeskTheme.line
    readonly property color lineStrong: DeskTheme.lineStrong
    readonly property color controlBorder: DeskTheme.controlBorder
    readonly property color text: DeskTheme.text
    readonly property color textDim: DeskTheme.textDim
    readonly property color textFaint: DeskTheme.textFaint
    readonly property color accent: DeskTheme.accent
    readonly property color gold: DeskTheme.gold
    readonly property color goldDeep: DeskTheme.goldDeep
    readonly property color goldFaint: DeskTheme.goldFaint
    readonly property color accentGlow: DeskTheme.accentGlow
    // A binding on a property named on<Name> beside a property <name> is taken for
    // a handler and leaves the colour black, so this one is an alias of a holder.
    readonly property alias onAccent: _ink.value
    readonly property color ok: DeskTheme.ok
    readonly property color warn: DeskTheme.warn
    readonly property color risk: DeskTheme.risk
    readonly property color info: DeskTheme.info
    readonly property color okSoft: DeskTheme.okSoft
    readonly property color warnSoft: DeskTheme.warnSoft
    readonly property color riskSoft: DeskTheme.riskSoft
    readonly property color infoSoft: DeskTheme.infoSoft
    readonly property color goldSoft: DeskTheme.goldSoft
    readonly property color gridLine: DeskTheme.gridLine
    readonly property color hover: DeskTheme.hover
    readonly property color pressed: DeskTheme.pressed
    readonly property color scrim: DeskTheme.scrim
    readonly property color qrInk: DeskTheme.qrInk
    readonly property color qrMark: DeskTheme.qrMark
    readonly property color white: DeskTheme.white

    property QtObject _ink: QtObject { id: _ink; readonly property color value: DeskTheme.onAccent }

    // The text styles (EText's roles), one table for every text: size in
    // design units, weight, line height, colour and whether the face is
    // drawn tighter. The mono style takes its text's own size. The colours come
    // from DeskTheme, as the properties above do.
    readonly property var textStyles: ({
        body: [14, 400, 1.5, DeskTheme.text, false],
        bodyDim: [14, 400, 1.5, DeskTheme.textDim, false],
        small: [13, 400, 1.45, DeskTheme.textDim, false],
        label: [14, 600, 1.3, DeskTheme.text, false],
        caption: [12, 400, 1.4, DeskTheme.textFaint, false],
        lead: [16, 400, 1.5, DeskTheme.textDim, false],
        h1: [28, 600, 1.2, DeskTheme.text, true],
        h2: [22, 600, 1.2, DeskTheme.text, true],
        h3: [18, 600, 1.2, DeskTheme.text, true],
        display: [44, 600, 1.05, DeskTheme.text, true],
        badge: [11, 500, 1.2, DeskTheme.textDim, false],
        mono: [13, 400, 1.5, DeskTheme.text, false]
    })

    function px(v) { return DeskTheme.scale, DeskTheme.px(v) }
    function sc(v) { return DeskTheme.scale, DeskTheme.sc(v) }
    function fs(v) { return DeskTheme.scale, DeskTheme.fs(v) }
    function dur(ms) { return DeskTheme.reducedMotion, DeskTheme.dur(ms) }
    function toneStrong(t) { return DeskTheme.dark, DeskTheme.toneStrong(t) }
    function toneSoft(t) { return DeskTheme.dark, DeskTheme.toneSoft(t) }
    function stateColor(s) { return DeskTheme.dark, DeskTheme.stateColor(s) }
    function alpha(c, o) { return DeskTheme.alpha(c, o) }
}

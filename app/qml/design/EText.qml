import QtQuick
import Korvo.Design

// A text in one of the theme's styles: body, bodyDim, small, label, caption,
// lead, h1, h2, h3, display, mono, badge. Tabular figures (every digit one
// width) for amounts and counts that change in place; the mono face has them.
Text {
    id: t
    property string role: "body"
    property bool tabular: role === "badge"
    property real monoSize: 13
    // A size in design units in place of the style's (0: the style's own).
    property real fontSize: 0
    readonly property var _r: Theme.textStyles[role] !== undefined ? Theme.textStyles[role] : Theme.textStyles.body
    color: _r[3]
    font.family: role === "mono" ? Theme.mono : tabular ? Theme.figures : Theme.display
    readonly property real _size: fontSize > 0 ? fontSize : role === "mono" ? monoSize : _r[0]
    font.pixelSize: Theme.fs(_size)
    font.weight: _r[1]
    font.letterSpacing: _r[4] ? (role === "display" ? -0.03 * _size * Theme.scale : -0.022 * _size * Theme.scale) : 0
    lineHeight: _r[2]
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    // An empty line (a reserved hint line, an absent note) is not announced.
    Accessible.ignored: text === ""
}

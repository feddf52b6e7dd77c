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
    readonly property var _s: ({
        body: [14, 400, 1.5, Theme.text, false],
        bodyDim: [14, 400, 1.5, Theme.textDim, false],
        small: [13, 400, 1.45, Theme.textDim, false],
        label: [14, 600, 1.3, Theme.text, false],
        caption: [12, 400, 1.4, Theme.textFaint, false],
        lead: [16, 400, 1.5, Theme.textDim, false],
        h1: [28, 600, 1.2, Theme.text, true],
        h2: [22, 600, 1.2, Theme.text, true],
        h3: [18, 600, 1.2, Theme.text, true],
        display: [44, 600, 1.05, Theme.text, true],
        badge: [11, 500, 1.2, Theme.textDim, false],
        mono: [t.monoSize, 400, 1.5, Theme.text, false]
    })
    readonly property var _r: _s[role] !== undefined ? _s[role] : _s.body
    color: _r[3]
    font.family: role === "mono" ? Theme.mono : tabular ? Theme.figures : Theme.display
    readonly property real _size: fontSize > 0 ? fontSize : _r[0]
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

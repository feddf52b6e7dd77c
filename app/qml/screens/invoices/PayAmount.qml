import QtQuick
import Korvo.Design

// An amount to pay: a minus sign (not read out) and the amount with its unit.
Row {
    id: a
    property string amount
    property real size: 14
    /// What a reader of the window finds: the amount as shown, without its sign.
    readonly property string text: amount
    // A typographic minus, the same in every language.
    readonly property string _minus: "\u2212"
    spacing: Theme.px(2)
    Accessible.role: Accessible.StaticText
    Accessible.name: amount
    EText {
        text: a._minus
        role: "mono"
        monoSize: a.size
        font.weight: Font.Medium
        color: Theme.text
        Accessible.ignored: true
    }
    EText {
        text: a.amount
        role: "mono"
        monoSize: a.size
        color: Theme.text
        Accessible.ignored: true
    }
}

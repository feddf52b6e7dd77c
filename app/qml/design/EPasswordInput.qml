import QtQuick
import Korvo.Design

// A password field: bullets until the eye toggle reveals the text.
EInput {
    id: p
    property string revealLabel
    property string hideLabel
    obscured: true
    trailing: EIconButton {
        size: E.Inline
        icon: p.revealed ? "eye-off" : "eye"
        label: p.revealed ? p.hideLabel : p.revealLabel
        tabStop: false
        onClicked: p.revealed = !p.revealed
    }
}

import QtQuick
import Korvo.Design

// A password field: bullets until the eye toggle, or Ctrl+Shift+P in the
// field, reveals the text. The eye stays out of Tab's way; its tooltip names
// the key.
EInput {
    id: p
    property string revealLabel
    property string hideLabel
    readonly property string revealKeys: "Ctrl+Shift+P"
    obscured: true
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_P && (e.modifiers & Qt.ControlModifier) && (e.modifiers & Qt.ShiftModifier)) {
            p.revealed = !p.revealed
            e.accepted = true
        }
    }
    trailing: EIconButton {
        objectName: "password-reveal"
        size: E.Inline
        icon: p.revealed ? "eye-off" : "eye"
        label: (p.revealed ? p.hideLabel : p.revealLabel) + " (" + p.revealKeys + ")"
        tabStop: false
        onClicked: p.revealed = !p.revealed
    }
}

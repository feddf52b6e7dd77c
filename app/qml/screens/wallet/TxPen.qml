import QtQuick
import Korvo.Design
import Korvo.L10n

// The label pen: opens a payment's label editor. Unless it is always shown
// it stays transparent until it is hovered or has the keyboard focus; it
// keeps its room, and assistive technology still finds the button.
EIconButton {
    id: p
    property bool hasLabel: false
    property bool alwaysVisible: true
    size: E.Inline
    icon: "edit"
    color: p.hovered || p.activeFocus ? Theme.text : Theme.textDim
    label: p.hasLabel ? L10n.deskTxLabelEdit() : L10n.deskTxLabelAdd()
    opacity: p.alwaysVisible || p.hovered || p.activeFocus ? 1 : 0
}

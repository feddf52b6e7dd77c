import QtQuick
import Korvo.Design
import Korvo.L10n

// "Added by you": a field the user typed by hand, not taken from the chain.
// The tooltip says when and that nobody checked it.
EBadge {
    id: t
    property string tip
    icon: "edit"
    label: L10n.deskTxManualTag()
    accessibleLabel: tip !== "" ? label + ". " + tip : label
    HoverHandler { id: hover }
    ETip {
        visible: hover.hovered && t.tip !== ""
        text: t.tip
    }
}

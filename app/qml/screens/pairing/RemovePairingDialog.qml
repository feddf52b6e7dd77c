import QtQuick
import Korvo.Design
import Korvo.L10n

// Asks before a pairing is ended; only Remove goes on. Closing it otherwise keeps the pairing.
EDialog {
    id: d
    property string name
    signal confirmed()
    objectName: "remove-pairing-dialog"
    tone: E.ToneRisk
    icon: "delete"
    title: L10n.contactRemovePairingTitle(d.name)
    text: L10n.contactRemovePairingBody(d.name)
    closeLabel: L10n.commonClose()
    actions: [
        EButton {
            objectName: "remove-pairing-keep"
            kind: E.Secondary; size: E.Sm
            text: L10n.contactKeep()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "desk-confirm-remove-pairing"
            kind: E.Danger; size: E.Sm; icon: "delete"
            text: L10n.pairRemove()
            Accessible.name: text
            onClicked: { d.close(); d.confirmed() }
        }
    ]
}

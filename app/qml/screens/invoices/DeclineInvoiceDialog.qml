import QtQuick
import Korvo.Design
import Korvo.L10n

// Decline an incoming invoice: its issuer is told; nothing is paid.
EDialog {
    id: d
    property var model
    property string issuer
    objectName: "invoice-decline-dialog"
    icon: "close"
    tone: E.ToneNeutral
    closable: !model.declining
    title: L10n.invoiceDeclineTitle()
    text: L10n.invoiceDeclineBody(issuer)
    closeLabel: L10n.deskKitCloseEsc()
    Connections { target: d.model; function onDeclined() { d.close() } }
    actions: [
        InvButton {
            kind: E.Secondary
            enabled: !d.model.declining
            text: L10n.deskInvIssuerKeep()
            onClicked: d.close()
        },
        InvButton {
            objectName: "invoice-decline-confirm"
            kind: E.Danger
            busy: d.model.declining
            enabled: !d.model.declining
            text: L10n.invoiceDecline()
            onClicked: d.model.decline()
        }
    ]
}

import QtQuick
import Korvo.Design
import Korvo.L10n

// The issuer's question before withdrawing an invoice or cancelling its
// payment: the confirm button runs `confirmed`; any other way out does nothing.
EDialog {
    id: d
    property string requestId
    property string confirmLabel
    signal confirmed(string requestId)
    objectName: "invoice-issuer-ask"
    icon: "warning"
    tone: E.ToneWarn
    closeLabel: L10n.deskKitCloseEsc()
    function ask(id, title_, text_, confirm_) {
        d.requestId = id
        d.title = title_
        d.text = text_
        d.confirmLabel = confirm_
        d.open()
    }
    actions: [
        InvButton {
            objectName: "invoice-issuer-keep"
            kind: E.Secondary
            minWidth: 176
            text: L10n.deskInvIssuerKeep()
            onClicked: d.close()
        },
        InvButton {
            objectName: "invoice-issuer-confirm"
            kind: E.Danger
            minWidth: 176
            text: d.confirmLabel
            onClicked: { d.close(); d.confirmed(d.requestId) }
        }
    ]
}

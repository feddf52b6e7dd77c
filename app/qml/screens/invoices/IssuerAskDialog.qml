import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Wallet

// The issuer's question before withdrawing an invoice or cancelling its
// payment: the confirm button runs `confirmed`; any other way out does nothing.
// Given a help section, the question also leads to the help about cancelling
// (the link closes the question first, unanswered).
EDialog {
    id: d
    property string requestId
    property string confirmLabel
    /// The help block about cancelling that fits the question, or none.
    property string helpSection
    signal confirmed(string requestId)
    objectName: "invoice-issuer-ask"
    icon: "warning"
    tone: E.ToneWarn
    closeLabel: L10n.deskKitCloseEsc()
    function ask(id, title_, text_, confirm_, helpSection_) {
        d.requestId = id
        d.helpSection = helpSection_ ?? ""
        d.title = title_
        d.text = text_
        d.confirmLabel = confirm_
        d.open()
    }
    body: DeskCancelNote {
        objectName: "invoice-issuer-help"
        visible: d.helpSection !== ""
        section: d.helpSection
        dialog: d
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

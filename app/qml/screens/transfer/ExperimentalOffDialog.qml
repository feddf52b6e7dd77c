import QtQuick
import Korvo.Design
import Korvo.L10n

// Pairing (or, with `invoices`, the invoices feature) is switched off: says
// so and offers the settings page that holds the experimental switches.
EDialog {
    id: d
    property bool invoices: false
    /// The keys of the dialog ("<prefix>-dialog") and of its buttons ("<prefix>-close", "<prefix>-open").
    property string keyPrefix: invoices ? "invoices-off" : "pairing-off"
    /// Opens the settings page with the experimental switches.
    signal openAdvanced()
    objectName: keyPrefix + "-dialog"
    icon: invoices ? "receipt" : "people"
    title: invoices ? L10n.expInvoicesOffTitle() : L10n.expPairingOffTitle()
    text: invoices ? L10n.expInvoicesOffBody() : L10n.expPairingOffBody()
    closeLabel: L10n.deskKitCloseEsc()
    actions: [
        EButton {
            objectName: d.keyPrefix + "-close"
            kind: E.Secondary
            text: L10n.commonClose()
            onClicked: d.close()
        },
        EButton {
            objectName: d.keyPrefix + "-open"
            text: L10n.expOpenAdvanced()
            onClicked: {
                d.close()
                d.openAdvanced()
            }
        }
    ]
}

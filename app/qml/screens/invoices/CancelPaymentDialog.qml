import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Wallet

// Cancel a payment made for an invoice: the coins are freed here, while the
// other side may still hold the signed payment.
EDialog {
    id: d
    property var model
    property string invoiceId
    /// Move the freed coins back to this wallet once cancelled.
    property bool sendBack: false
    function ask(id) { invoiceId = id; sendBack = false; model.openCancel(); open() }
    objectName: "invoices-cancel-dialog"
    icon: "close"
    tone: E.ToneWarn
    closable: !model.cancelBusy
    title: L10n.deskInvIssuerCancelTitle()
    text: model.cancelWho(invoiceId)
    closeLabel: L10n.deskKitCloseEsc()
    Connections { target: d.model; function onCancelled() { d.close() } }
    body: ColumnLayout {
        spacing: Theme.px(8)
        ENotice {
            Layout.fillWidth: true
            tone: E.ToneWarn
            text: L10n.deskInvPayerCancelText()
        }
        DeskCancelNote {
            Layout.fillWidth: true
            text: L10n.cancelNoteRequestPaid()
            section: "requests"
            dialog: d
        }
        ColumnLayout {
            visible: !d.model.cancelOnItsWay
            Layout.fillWidth: true
            Layout.topMargin: Theme.px(8)
            spacing: Theme.px(4)
            ECheckbox {
                objectName: "invoices-cancel-send-back"
                Layout.fillWidth: true
                value: d.sendBack
                label: L10n.deskInvPayerSpendToSelf()
                onToggled: (value) => { if (!d.model.cancelBusy) d.sendBack = value }
            }
            EText {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.px(28)
                text: L10n.deskInvPayerSpendToSelfHelp()
                font.pixelSize: Theme.fs(13)
                lineHeight: 1.45
                color: Theme.textDim
                wrapMode: Text.Wrap
            }
        }
        ENotice {
            objectName: "invoices-cancel-error"
            visible: d.model.cancelError !== ""
            Layout.fillWidth: true
            Layout.topMargin: Theme.px(4)
            tone: E.ToneRisk
            title: d.model.cancelError
        }
    }
    actions: [
        InvButton {
            visible: !d.model.cancelOnItsWay
            kind: E.Secondary
            enabled: !d.model.cancelBusy
            text: L10n.deskInvIssuerKeep()
            onClicked: d.close()
        },
        InvButton {
            objectName: "invoices-cancel-confirm"
            visible: !d.model.cancelOnItsWay
            kind: E.Danger
            minWidth: 176
            busy: d.model.cancelBusy
            enabled: !d.model.cancelBusy
            text: L10n.deskInvIssuerCancel()
            onClicked: d.model.cancelPayment(d.invoiceId, d.sendBack)
        },
        InvButton {
            visible: d.model.cancelOnItsWay
            kind: E.Secondary
            text: L10n.commonClose()
            onClicked: d.close()
        }
    ]
}

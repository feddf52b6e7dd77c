import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet
import Korvo.Screens.Invoices

// The invoice a payment belongs to, in the payment's detail: where it
// stands in one sentence, the Invoices page's follow-up actions for it and
// the way to that invoice on the Invoices page. Nothing while the payment
// has no invoice in the book.
Item {
    id: b
    property alias txId: vm.txId
    /// A message for the user; the detail passes it on.
    signal toast(int tone, string title, string text)
    objectName: "tx-invoice-block"
    implicitHeight: vm.shown ? box.implicitHeight : 0
    visible: vm.shown
    TxInvoiceBlockModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => b.toast(tone, title, text)
    }
    CancelPaymentDialog { id: cancelDialog; model: vm }
    IssuerAskDialog {
        id: askDialog
        onConfirmed: (id) => vm.withdrawRequest(id)
    }
    Rectangle {
        id: box
        width: parent.width
        implicitHeight: col.implicitHeight + Theme.px(32)
        radius: Theme.px(8)
        color: "transparent"
        border.color: Theme.line
        ColumnLayout {
            id: col
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            anchors.margins: Theme.px(16)
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                EIcon { name: vm.incoming ? "receipt" : "document"; size: 16; Accessible.ignored: true }
                EText {
                    Layout.fillWidth: true
                    text: L10n.deskInvActBlock()
                    font.pixelSize: Theme.fs(14); font.weight: 600
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                InvStateBadge { objectName: "tx-invoice-badge"; row: vm.badge }
            }
            EText {
                objectName: "tx-invoice-sentence"
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(12)
                text: vm.sentence
                wrapMode: Text.Wrap
            }
            EText {
                objectName: "tx-invoice-help"
                visible: vm.help !== ""
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(8)
                text: vm.help
                font.pixelSize: Theme.fs(13)
                color: Theme.textDim
                wrapMode: Text.Wrap
            }
            EFacts {
                objectName: "tx-invoice-facts"
                visible: vm.incoming
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(12)
                labelWidth: 96
                facts: vm.message === "" ? [{ label: L10n.deskInvActBilledBy(), value: vm.billedBy }]
                                         : [{ label: L10n.deskInvActBilledBy(), value: vm.billedBy },
                                            { label: vm.messageLabel, value: vm.message }]
            }
            Flow {
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(12)
                spacing: Theme.px(8)
                Repeater {
                    model: vm.actions
                    delegate: InvButton {
                        required property string modelData
                        objectName: "tx-invoice-" + modelData
                        size: E.Sm
                        minWidth: modelData === "spendToSelf" ? 176 : 120
                        kind: modelData === "cancel" || modelData === "withdraw" ? E.Danger : E.Primary
                        text: modelData === "retry" ? L10n.deskInvPayerRetry()
                            : modelData === "sendAgain" ? L10n.deskTxSendAgain()
                            : modelData === "cancel" ? L10n.deskInvIssuerCancel()
                            : modelData === "spendToSelf" ? L10n.deskInvPayerSpendToSelf()
                            : modelData === "withdraw" ? L10n.deskInvIssuerWithdraw()
                            : L10n.deskInvIssuerRepost()
                        onClicked: {
                            if (modelData === "retry" || modelData === "sendAgain") vm.retry(vm.targetId)
                            else if (modelData === "cancel") cancelDialog.ask(vm.targetId)
                            else if (modelData === "spendToSelf") vm.spendBack(vm.targetId)
                            else if (modelData === "withdraw")
                                askDialog.ask(vm.targetId, L10n.deskInvIssuerWithdrawTitle(),
                                              L10n.deskInvIssuerWithdrawBody(vm.requestPayer(vm.targetId)),
                                              L10n.deskInvIssuerWithdraw(), "requests")
                            else vm.repostRequest(vm.targetId)
                        }
                    }
                }
                ELink {
                    objectName: "tx-invoice-open"
                    text: L10n.deskInvActOpen()
                    Accessible.name: text
                    onClicked: Desk.nav.go("invoices", vm.targetId)
                }
            }
            DeskCancelNote {
                objectName: "tx-invoice-cancel-note"
                visible: vm.cancelNote !== ""
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(8)
                text: vm.cancelNote
                section: "requests"
            }
        }
    }
}

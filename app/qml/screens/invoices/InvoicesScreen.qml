import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet
import Korvo.Screens.Invoices

// The Invoices page: the invoices paired contacts sent to this wallet, to
// answer, and the payments made for them that need the user. It asks the
// relay for news once after it first shows.
Item {
    id: screen
    property var arg
    objectName: "invoices-screen"
    InvoicesModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        argument: screen.arg ?? null
        onToast: (tone, title, text) => toast.show(tone, title, text)
    }
    Component.onCompleted: Qt.callLater(() => { if (screen.visible) vm.check() })
    CancelPaymentDialog { id: cancelDialog; model: vm }
    IssuerAskDialog {
        id: askDialog
        property string action
        onConfirmed: (id) => action === "withdraw" ? vm.withdrawRequest(id) : vm.cancelRequestPayment(id)
    }
    EPage {
        anchors.fill: parent
        title: L10n.deskInvTitle()
        widthClass: vm.loaded ? E.Full : E.Mid
        scroll: !vm.loaded
        actions: [
            InvButton {
                objectName: "invoices-issue"
                visible: vm.loaded && vm.issueActionShown
                minWidth: 240
                icon: "plus"
                text: L10n.deskInvIssueAction()
                onClicked: Desk.nav.go("invoiceIssue", undefined)
            }
        ]
        ESpinner {
            objectName: "invoices-loading"
            visible: !vm.loaded
            anchors.horizontalCenter: parent.horizontalCenter
            y: Theme.px(40)
            size: 24
        }
        ColumnLayout {
            visible: vm.loaded
            anchors.fill: parent
            spacing: Theme.px(16)
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(16)
                ESegmented {
                    objectName: "invoices-tabs"
                    // One tab alone is no choice: the control shows once the Issue tab exists.
                    visible: vm.issueShown
                    TourTarget.tourId: "invoices-tabs"
                    size: E.Md
                    label: L10n.deskInvTitle()
                    value: vm.tab
                    segments: [
                        vm.payBadge > 0 ? { value: "pay", label: L10n.deskInvTabPay(), count: vm.payBadge }
                                        : { value: "pay", label: L10n.deskInvTabPay() },
                        vm.issueBadge > 0 ? { value: "issue", label: L10n.deskInvTabIssue(), count: vm.issueBadge }
                                          : { value: "issue", label: L10n.deskInvTabIssue() }
                    ]
                    onChosen: (v) => vm.chooseTab(v)
                }
                ELink {
                    objectName: "invoices-how"
                    text: L10n.deskInvHowItWorks()
                    Accessible.name: text
                    onClicked: Desk.nav.go("settingsHelp", { topic: "invoices", section: "", anchor: "", index: -1 })
                }
                Item { Layout.fillWidth: true }
                RowLayout {
                    objectName: "invoices-check"
                    spacing: Theme.px(8)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: vm.checkText
                    ESpinner { visible: vm.checking; size: 16 }
                    EText { text: vm.checkText; role: "small"; color: Theme.textDim; Accessible.ignored: true }
                }
            }
            ENotice {
                objectName: "invoices-check-failed"
                visible: vm.checkFailed
                Layout.fillWidth: true
                tone: E.ToneRisk
                icon: "warning"
                title: L10n.deskInvCheckFailedTitle()
                text: L10n.deskInvCheckFailedBody()
            }
            PayTab {
                visible: vm.tab === "pay"
                Layout.fillWidth: true
                Layout.fillHeight: true
                model_: vm
                onCancel: (id) => cancelDialog.ask(id)
            }
            IssueTab {
                visible: vm.tab === "issue"
                Layout.fillWidth: true
                Layout.fillHeight: true
                model_: vm
                onWithdraw: (id) => {
                    askDialog.action = "withdraw"
                    askDialog.ask(id, L10n.deskInvIssuerWithdrawTitle(), L10n.deskInvIssuerWithdrawBody(vm.requestPayer(id)),
                                  L10n.deskInvIssuerWithdraw(), "requests")
                }
                onCancelPayment: (id) => {
                    askDialog.action = "cancel"
                    askDialog.ask(id, L10n.deskInvIssuerCancelTitle(), L10n.deskInvIssuerCancelBody(vm.requestPayer(id)),
                                  L10n.deskInvIssuerCancel())
                }
            }
        }
    }
    WalletToast { id: toast }
}

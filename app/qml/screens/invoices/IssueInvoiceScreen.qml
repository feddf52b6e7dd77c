import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet
import Korvo.Screens.Transfer
import Korvo.Screens.Invoices

// The page that issues an invoice: to a verified paired contact over the
// relay, or as a file for anyone. A sent invoice leads to the Issue tab; a
// made file turns the page into its result with the saved file.
Item {
    id: screen
    property var arg
    readonly property string unit: "MURA"
    objectName: "invoice-issue-screen"
    IssueInvoiceModel {
        id: vm
        objectName: "invoice-issue-model"
        controller: Desk.controller
        texts: L10n.catalogue
        argument: screen.arg ?? null
        onToast: (tone, title, text) => toast.show(tone, title, text)
        onSent: (name, id) => {
            Desk.toast(L10n.reqSent(name), E.ToneOk)
            // The Issue tab, on the invoice just sent.
            Desk.nav.go("invoices", id)
        }
        onSaveAsked: screen.askSave()
    }
    function askSave() {
        saver.currentFolder = vm.startFolder
        saver.selectedFile = vm.startFolder + "/" + vm.fileName
        saver.choose()
    }
    DeskFileChooser {
        id: saver
        objectName: "invoice-issue-chooser"
        title: L10n.deskInvActBlock()
        fileMode: 2
        nameFilters: ["*.tx"]
        homeFolder: Desk.homeFolder
        homeLabel: L10n.fileChooserHome()
        upLabel: L10n.fileChooserUp()
        pathLabel: L10n.fileChooserPath()
        openLabel: L10n.fileChooserOpen()
        saveLabel: L10n.commonSave()
        cancelLabel: L10n.commonCancel()
        portal: typeof DeskFilePortal === "undefined" ? null : DeskFilePortal
        onAccepted: vm.writeTo(selectedFile)
    }
    EPage {
        id: page
        anchors.fill: parent
        title: L10n.reqNewTitle()
        widthClass: E.Mid
        scroll: true
        backLabel: L10n.deskInvPayerBack()
        Component.onCompleted: page.onBack = function() { Desk.nav.back() }
        EPanel {
            objectName: "invoice-issue-form"
            visible: !vm.made
            width: parent ? parent.width : 0
            ColumnLayout {
                width: parent ? parent.width : 0
                spacing: Theme.px(16)
                EText { Layout.fillWidth: true; text: vm.lead; wrapMode: Text.WordWrap; color: Theme.textDim }
                ENotice {
                    objectName: "invoice-issue-relay-down"
                    visible: vm.relayDownShown
                    Layout.fillWidth: true
                    tone: E.ToneRisk
                    icon: "warning"
                    text: L10n.deskInvIssuerRelayDown()
                }
                EField {
                    Layout.preferredWidth: Theme.px(336)
                    label: L10n.reqNewTo()
                    hint: vm.payerHint
                    error: vm.payerError
                    ESelect {
                        objectName: "invoice-issue-payer"
                        label: L10n.reqNewTo()
                        items: vm.payerItems
                        value: vm.payerValue
                        error: vm.payerError !== ""
                        onPicked: (v) => vm.pick(v)
                    }
                }
                EField {
                    Layout.fillWidth: true
                    label: L10n.deskInvIssuerAmount()
                    hint: L10n.deskInvIssuerAmountHelp()
                    error: vm.amountError
                    RowLayout {
                        width: parent ? parent.width : 0
                        spacing: Theme.px(8)
                        EInput {
                            id: amountInput
                            objectName: "invoice-issue-amount"
                            Layout.preferredWidth: Theme.px(240)
                            placeholder: Number(0).toLocaleString(Qt.locale(L10n.localeName), "f", 2)
                            label: L10n.deskInvIssuerAmount()
                            error: vm.amountError !== ""
                            onTextChanged: if (text !== vm.amount) vm.amount = text
                            Connections { target: vm; function onChanged() { if (vm.amount === "" && amountInput.text !== "") amountInput.text = "" } }
                        }
                        EText { role: "mono"; color: Theme.textDim; text: screen.unit; Accessible.ignored: true }
                        Item { Layout.fillWidth: true }
                    }
                }
                EField {
                    Layout.fillWidth: true
                    label: L10n.deskInvIssuerMessage()
                    optional: true
                    optionalText: L10n.deskKitOptional()
                    hint: vm.messageCount
                    error: vm.messageError
                    EInput {
                        id: messageInput
                        objectName: "invoice-issue-message"
                        lines: 3
                        label: L10n.deskInvIssuerMessage()
                        error: vm.messageError !== ""
                        onTextChanged: if (text !== vm.message) vm.message = text
                        Connections { target: vm; function onChanged() { if (vm.message === "" && messageInput.text !== "") messageInput.text = "" } }
                    }
                }
                RowLayout {
                    spacing: Theme.px(8)
                    EIcon { name: "hourglass"; size: Theme.px(16); color: Theme.textDim; Accessible.ignored: true }
                    EText { objectName: "invoice-issue-expiry"; text: vm.expiryText; role: "small"; color: Theme.textDim }
                }
                ENotice {
                    objectName: "invoice-issue-error"
                    visible: vm.error !== ""
                    Layout.fillWidth: true
                    tone: E.ToneRisk
                    icon: "warning"
                    text: vm.error
                }
                InvButton {
                    objectName: vm.fileChoice ? "desk-request-save-file" : "invoice-issue-send"
                    minWidth: 176
                    size: E.Md
                    kind: E.Primary
                    busy: vm.busy
                    enabled: vm.fileChoice ? !vm.busy : vm.canSend
                    icon: vm.fileChoice ? "document" : "receipt"
                    text: vm.fileChoice ? L10n.reqSaveFile() : L10n.reqNewSend()
                    onClicked: vm.fileChoice ? vm.saveFile() : vm.send()
                }
            }
        }
        ResultPanel {
            objectName: "desk-request-file-done"
            visible: vm.made
            width: parent ? parent.width : 0
            heading: L10n.reqFileSaved()
            text: L10n.reqFileLead()
            glyph: "document"
            FileChip {
                visible: vm.savedPath !== ""
                Layout.fillWidth: true
                keyPrefix: "invoice-issue-file"
                path: vm.savedPath
                onFolderNotOpened: (p) => Desk.toast(L10n.deskSetLnodeFolderNotOpened() + "\n" + p, E.ToneWarn)
            }
            actions: [
                InvButton {
                    objectName: "invoice-issue-save-again"
                    visible: vm.savedPath === ""
                    minWidth: 176
                    kind: E.Primary
                    icon: "document"
                    text: L10n.reqSaveFile()
                    onClicked: screen.askSave()
                },
                InvButton {
                    objectName: "invoice-issue-another"
                    minWidth: 176
                    kind: vm.savedPath === "" ? E.Secondary : E.Primary
                    icon: "receipt"
                    text: L10n.deskInvIssuerAnother()
                    onClicked: vm.another()
                }
            ]
        }
    }
    WalletToast { id: toast }
}

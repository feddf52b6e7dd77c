import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer
import Korvo.Screens.Wallet

// The sender, method and private note of a payment a scan found, typed by
// hand for the user's own records; the sender may be taken from a contact.
EDialog {
    id: d
    property alias txId: vm.txId
    /// A message for the user; the screen that holds the detail shows it.
    signal toast(int tone, string title, string text)
    objectName: "tx-details-dialog"
    maxWidth: 560
    icon: "edit"
    closable: !vm.busy
    dismissible: !vm.busy
    title: vm.title
    text: L10n.deskTxDetailsTip()
    /// Opens the dialog with the payment's details as they are now.
    function openFor(id) { vm.txId = -1; vm.txId = id; open() }
    TxDetailsModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => d.toast(tone, title, text)
        onDone: d.close()
    }
    // A contact chosen while the dialog is still shown gives the sender.
    ContactPickerDialog {
        id: picker
        onPicked: (contactId) => { if (d.visible) vm.useContact(contactId) }
    }
    body: ColumnLayout {
        spacing: Theme.px(16)
        EField {
            Layout.fillWidth: true
            label: L10n.deskTxFactMethod()
            Flickable {
                Layout.fillWidth: true
                implicitHeight: methods.implicitHeight
                contentWidth: methods.implicitWidth
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ESegmented {
                    id: methods
                    objectName: "tx-details-method"
                    label: L10n.deskTxFactMethod()
                    segments: vm.methods
                    value: vm.via
                    onChosen: (value) => vm.via = value
                }
            }
        }
        EField {
            Layout.fillWidth: true
            label: L10n.deskTxDetailsFrom()
            error: vm.badSender ? L10n.deskTxDetailsFromBad() : ""
            extra: EInfoHint { text: L10n.deskTxDetailsFromTip() }
            EInput {
                objectName: "tx-details-sender"
                Layout.fillWidth: true
                enabled: !vm.busy
                error: vm.badSender
                placeholder: L10n.deskTxDetailsFromHint()
                text: vm.sender
                onTextChanged: vm.sender = text
                onAccepted: vm.save()
                trailing: EButton {
                    objectName: "tx-details-pick"
                    kind: E.Ghost; size: E.Inline; icon: "people"
                    text: L10n.deskSendPickTitle()
                    Accessible.name: text
                    enabled: !vm.busy
                    onClicked: picker.open()
                }
            }
        }
        EField {
            Layout.fillWidth: true
            label: L10n.deskTxDetailsNote()
            EInput {
                id: noteInput
                objectName: "tx-details-note"
                Layout.fillWidth: true
                lines: 3
                enabled: !vm.busy
                text: vm.note
                // Beyond the limit the typed text goes back to what the model kept.
                onTextChanged: { vm.note = text; if (text !== vm.note) text = vm.note }
            }
        }
    }
    actions: [
        EButton {
            objectName: "tx-details-cancel"
            text: L10n.commonCancel()
            kind: E.Secondary
            size: E.Sm
            enabled: !vm.busy
            onClicked: d.close()
        },
        EButton {
            objectName: "tx-details-save"
            text: L10n.commonSave()
            size: E.Sm
            busy: vm.busy
            enabled: !vm.busy
            onClicked: vm.save()
        }
    ]
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// Deletes the wallet open now, after its password and the word that the
// recovery phrase is written down. Cannot be dismissed while it runs.
EDialog {
    id: d
    objectName: "delete-wallet-dialog"
    maxWidth: 480
    icon: "delete"
    tone: E.ToneRisk
    closable: !vm.busy
    dismissible: !vm.busy
    title: L10n.deskSetDlgDeleteTitle()
    text: L10n.deskSetDlgDeleteDesc()
    closeLabel: L10n.commonClose()
    onAboutToShow: { passwordInput.text = ""; vm.clear() }
    onOpened: passwordInput.forceActiveFocus()
    onClosed: { passwordInput.text = ""; vm.clear() }
    DeleteWalletModel {
        id: vm
        controller: Desk.controller
        nav: Desk.nav
        texts: L10n.catalogue
        onCloseRequested: d.close()
        onNotice: (tone, title, text) => Desk.toast(text === "" ? title : title + "\n" + text,
                                                    tone === "ok" ? E.ToneOk : E.ToneWarn)
    }
    body: ColumnLayout {
        spacing: Theme.px(12)
        EField {
            Layout.fillWidth: true
            label: L10n.deskSetDlgPassword()
            error: vm.errorText
            EPasswordInput {
                id: passwordInput
                objectName: "delete-wallet-password"
                width: parent ? parent.width : 0
                enabled: !vm.busy
                label: L10n.deskSetDlgPassword()
                error: vm.errorText !== ""
                revealLabel: L10n.deskOnbPasswordShow()
                hideLabel: L10n.deskOnbPasswordHide()
                onTextChanged: vm.password = text
                onAccepted: vm.deleteWallet()
            }
        }
        ECheckbox {
            objectName: "delete-wallet-phrase-written"
            enabled: !vm.busy
            value: vm.phraseWritten
            label: L10n.deskSetDlgPhraseWritten()
            onToggled: (v) => vm.phraseWritten = v
        }
    }
    actions: [
        EButton {
            objectName: "delete-wallet-cancel"
            kind: E.Ghost; size: E.Sm
            enabled: !vm.busy
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "delete-wallet-delete"
            kind: E.Danger; size: E.Sm; icon: "delete"
            enabled: vm.ready
            busy: vm.busy
            text: L10n.deskSetDlgDeleteWallet()
            Accessible.name: text
            onClicked: vm.deleteWallet()
        }
    ]
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// Settings › This wallet: the label, the files, the setup assistant and
// the security rows of the wallet open now.
Item {
    id: screen
    /// "autoLockOpen" shows the auto-lock choices open (help pictures).
    property var arg
    objectName: "settings-account-screen"
    SettingsAccountModel {
        id: vm
        controller: Desk.controller
        nav: Desk.nav
        texts: L10n.catalogue
        onLabelFilled: labelInput.text = vm.label
        onNotice: (tone, title, text) => Desk.toast(text === "" ? title : title + "\n" + text,
                                                    tone === "ok" ? E.ToneOk : tone === "risk" ? E.ToneRisk : E.ToneWarn)
    }
    Component.onCompleted: if (vm.label !== "") labelInput.text = vm.label

    SettingsFrame {
        anchors.fill: parent
        route: "settingsAccount"
        loading: vm.loading
        ColumnLayout {
            width: parent.width
            spacing: Theme.px(24)
            ESetGroup {
                Layout.fillWidth: true
                title: L10n.deskSetFrameThisWallet()
                ESetRow {
                    title: L10n.deskSetAcctLabel()
                    hint: L10n.deskSetAcctLabelHint()
                    control: EInput {
                        id: labelInput
                        objectName: "settings-account-label"
                        implicitWidth: Theme.px(260)
                        placeholder: vm.name
                        label: L10n.deskSetAcctLabel()
                        editFilter: (before, after) => after.text.length > 32 ? before : after
                        onAccepted: vm.saveLabel(text)
                        trailing: EIconButton {
                            objectName: "settings-account-save-label"
                            size: E.Inline
                            icon: "check"
                            label: L10n.deskSetAcctSaveLabel()
                            onClicked: vm.saveLabel(labelInput.text)
                        }
                    }
                }
                ESetRow {
                    visible: vm.devices
                    objectName: "settings-devices"
                    title: L10n.expLinkedDevices()
                    text: vm.devicesLine
                    hint: L10n.expLinkedDevicesHint()
                    hintTitle: L10n.expLinkedDevices()
                    below: EBadge { label: L10n.advExperimental(); tone: E.ToneNeutral; accessibleLabel: L10n.advExperimental() }
                    control: EButton {
                        objectName: "settings-devices-open"
                        kind: E.Secondary; size: E.Sm; icon: "monitor"
                        text: L10n.deskSetAcctDevicesOpen()
                        Accessible.name: L10n.expLinkedDevices()
                        onClicked: vm.openDevices()
                    }
                }
            }
            BackupGroup {
                Layout.fillWidth: true
                demo: screen.arg === "busy" ? "busy" : undefined
            }
            ESetGroup {
                Layout.fillWidth: true
                title: L10n.deskSetAcctFiles()
                SettingsFolderRow {
                    objectName: "settings-account-wallet-folder"
                    title: L10n.deskSetAcctWalletFolder()
                    path: vm.walletFolder
                    onOpenRequested: (p) => vm.openFolder(p)
                }
                SettingsFolderRow {
                    objectName: "settings-account-app-files"
                    title: L10n.deskSetAcctAppFiles()
                    hint: L10n.deskSetAcctAppFilesHint()
                    path: vm.appFolder
                    onOpenRequested: (p) => vm.openFolder(p)
                }
                ESetRow {
                    title: L10n.deskSetAcctSetup()
                    hint: L10n.deskSetAcctSetupHint()
                    control: EButton {
                        objectName: "settings-account-run-setup"
                        kind: E.Secondary; size: E.Sm
                        text: L10n.deskSetAcctRunSetup()
                        Accessible.name: text
                        onClicked: vm.runSetup()
                    }
                }
            }
            SettingsBox {
                Layout.fillWidth: true
                title: L10n.deskSetAcctSecurity()
                ESetRow {
                    title: L10n.settingsAutoLock()
                    hint: L10n.deskSetAcctAutoLockHint()
                    control: ESelect {
                        objectName: "auto-lock-minutes"
                        size: E.Sm
                        label: L10n.settingsAutoLock()
                        items: vm.autoLockItems
                        value: vm.autoLock
                        autoOpen: screen.arg === "autoLockOpen"
                        onPicked: (v) => vm.pickAutoLock(v)
                    }
                }
                SettingsBoxLine { visible: vm.remembered }
                ESetRow {
                    visible: vm.remembered
                    objectName: "settings-account-remembered"
                    title: L10n.deskSetAcctRemembered()
                    hint: L10n.deskSetAcctRememberedHint(L10n.deskOnbUnlockWho())
                    control: EButton {
                        objectName: "settings-account-forget"
                        kind: E.Secondary; size: E.Sm; icon: "lock"
                        text: L10n.deskSetAcctForget()
                        Accessible.name: text
                        onClicked: vm.forget()
                    }
                }
                SettingsBoxLine {}
                ESetRow {
                    title: L10n.deskSetAcctPassword()
                    hint: L10n.deskSetAcctPasswordHint()
                    control: EButton {
                        objectName: "settings-account-change-password"
                        kind: E.Secondary; size: E.Sm; icon: "lock"
                        text: L10n.deskSetAcctChangePassword()
                        Accessible.name: text
                        onClicked: passwordDialog.open()
                    }
                }
                SettingsBoxLine {}
                ESetRow {
                    title: L10n.deskSetDlgDeleteWallet()
                    hint: L10n.deskSetAcctDeleteHint()
                    control: EButton {
                        objectName: "settings-account-delete"
                        kind: E.Danger; size: E.Sm; icon: "delete"
                        text: L10n.deskSetLnodeDelete()
                        Accessible.name: L10n.deskSetDlgDeleteWallet()
                        onClicked: deleteDialog.open()
                    }
                }
            }
        }
    }
    ChangePasswordDialog { id: passwordDialog }
    DeleteWalletDialog { id: deleteDialog }
}

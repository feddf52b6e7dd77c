import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Onboarding
import Korvo.Screens.Settings

// Settings › All wallets: the wallets on this computer's list, those
// removed from it whose files are still here, and the ways to add one.
Item {
    id: screen
    property var arg
    objectName: "settings-wallets-screen"
    SettingsWalletsModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onNotice: (tone, title, text) => Desk.toast(text === "" ? title : title + "\n" + text,
                                                    tone === "ok" ? E.ToneOk : tone === "risk" ? E.ToneRisk : E.ToneWarn)
    }
    RemoveWalletModel {
        id: removal
        controller: Desk.controller
        nav: Desk.nav
        texts: L10n.catalogue
        onNotice: (title, text) => Desk.toast(text === "" ? title : title + "\n" + text, E.ToneOk)
        onRemoved: vm.findRemoved()
    }

    SettingsFrame {
        anchors.fill: parent
        route: "settingsWallets"
        loading: vm.loading
        ColumnLayout {
            id: page
            width: parent.width
            spacing: Theme.px(24)
            SettingsBox {
                Layout.fillWidth: true
                objectName: "settings-wallets-list"
                title: L10n.deskSetFrameAllWallets()
                Repeater {
                    model: vm.wallets
                    Column {
                        required property var modelData
                        required property int index
                        SettingsBoxLine { visible: index > 0; width: parent.width }
                        SettingsWalletLine {
                            objectName: "settings-wallet-" + modelData.id
                            width: parent.width
                            wallet: modelData
                            onShowFolder: vm.openFolder(modelData.folder)
                            onRemove: { removal.walletId = modelData.id; removeDialog.open() }
                        }
                    }
                }
            }
            SettingsBox {
                visible: vm.removed.length > 0
                Layout.fillWidth: true
                objectName: "settings-wallets-removed"
                title: L10n.deskSetWalletsRemovedGroup()
                Repeater {
                    model: vm.removed
                    Column {
                        required property var modelData
                        required property int index
                        SettingsBoxLine { visible: index > 0; width: parent.width }
                        ESetRow {
                        objectName: "settings-removed-" + modelData.id
                        width: parent.width
                        title: modelData.name
                        text: modelData.shortFolder
                        control: EButton {
                            objectName: "settings-add-back-" + modelData.id
                            kind: E.Secondary; size: E.Sm
                            enabled: vm.addingBack === ""
                            busy: vm.addingBack === modelData.id
                            text: L10n.deskSetWalletsAddBack()
                            Accessible.name: text + ": " + modelData.name
                            onClicked: vm.addBack(modelData.id)
                        }
                        }
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.px(12)
                ESectionHead { Layout.fillWidth: true; title: L10n.deskSetWalletsAddWallet() }
                GridLayout {
                    id: cards
                    Layout.fillWidth: true
                    readonly property bool _row: page.width <= 0 || page.width >= Theme.px(600)
                    columns: _row ? 3 : 1
                    columnSpacing: Theme.px(12)
                    rowSpacing: Theme.px(12)
                    EChoiceCard {
                        objectName: "settings-wallets-create"
                        Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredWidth: 1
                        icon: "plus"
                        title: L10n.deskSetWalletsCreate()
                        text: L10n.deskSetWalletsCreateText()
                        onChosen: Desk.nav.go("create")
                    }
                    EChoiceCard {
                        objectName: "settings-wallets-import"
                        Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredWidth: 1
                        icon: "document"
                        title: L10n.deskSetWalletsImport()
                        text: L10n.deskSetWalletsImportText()
                        onChosen: welcome.importWarningSeen ? Desk.nav.go("importWallets") : importWarning.open()
                    }
                    EChoiceCard {
                        objectName: "settings-wallets-restore"
                        Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredWidth: 1
                        icon: "refresh"
                        title: L10n.deskSetWalletsRestore()
                        text: L10n.deskSetWalletsRestoreText()
                        onChosen: Desk.nav.go("restore")
                    }
                }
            }
        }
    }
    // The import warning comes first unless it was accepted before.
    WelcomeModel { id: welcome; controller: Desk.controller; nav: Desk.nav }
    ImportWarningDialog {
        id: importWarning
        onAccepted: {
            welcome.acceptImportWarning()
            Desk.nav.go("importWallets")
        }
    }
    RemoveWalletDialog {
        id: removeDialog
        model: removal
    }
}

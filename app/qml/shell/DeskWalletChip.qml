import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// The open wallet's chip: its name with an avatar; its menu lists the
// wallets on this computer (choosing another locks and opens the unlock
// page with it picked), adds a wallet and opens the wallet settings.
DeskBarMenu {
    id: chip
    property bool dim: false
    /// The room the chip may take; it shrinks by cutting the name.
    property real room: Theme.px(400)
    readonly property var views: DeskHost.views
    readonly property string name: views.chipName
    objectName: "bar-wallet"
    menuWidth: 260
    barHeight: 30
    insetStart: 5
    insetEnd: 8
    label: L10n.deskShellOpenWalletSettingsNamed(name)
    tooltip: L10n.deskShellSwitchWallet()

    Row {
        spacing: Theme.px(8)
        EAvatar { name: chip.name; size: 21; anchors.verticalCenter: parent.verticalCenter }
        EText {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, Theme.px(240), chip.room - Theme.px(5 + 21 + 8 + 8 + 16 + 8)))
            elide: Text.ElideRight
            text: chip.name
            font.pixelSize: Theme.fs(14)
            font.weight: 500
            lineHeight: 1.0
            color: chip.dim ? Theme.textDim : Theme.text
        }
        EIcon { name: "chevron-down"; size: 16; color: Theme.textFaint; anchors.verticalCenter: parent.verticalCenter }
    }

    entries: [
        EText {
            text: L10n.deskBarWalletsHere()
            role: "caption"
            leftPadding: Theme.px(10); topPadding: Theme.px(6); rightPadding: Theme.px(10); bottomPadding: Theme.px(4)
            Accessible.role: Accessible.Heading
        },
        Repeater {
            model: chip.views.chipRows
            delegate: DeskMenuItem {
                required property var modelData
                objectName: "bar-wallet-row-" + modelData.id
                label: modelData.label
                active: modelData.current || !DeskHost.lock.locking
                leading: Component { EAvatar { name: modelData.label; size: 24 } }
                trailing: modelData.current ? checkMark : null
                onChosen: chip.views.chooseWallet(modelData.id)
            }
        },
        DeskMenuDivider {},
        DeskMenuItem {
            objectName: "bar-wallet-add"
            icon: "plus"
            label: L10n.deskOnbWelcomeAdd()
            onChosen: chip.views.go("settingsWallets")
        },
        DeskMenuItem {
            objectName: "bar-wallet-settings"
            icon: "gear"
            label: L10n.deskBarWalletSettings()
            onChosen: chip.views.go("settingsAccount")
        }
    ]
    Component { id: checkMark; EIcon { name: "check"; size: 17; color: Theme.ok } }
}

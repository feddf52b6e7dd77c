import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// One wallet of the list: its tile, name and badges, the short folder path
// (whole in the tooltip), and the folder and remove buttons; the wallet
// open now cannot be removed from here.
Item {
    id: l
    required property var wallet
    signal showFolder()
    signal remove()
    implicitWidth: Theme.px(400)
    implicitHeight: row.implicitHeight + 2 * Theme.px(12)
    Accessible.role: Accessible.Grouping
    Accessible.name: l.wallet.name
    RowLayout {
        id: row
        x: Theme.px(20); width: parent.width - 2 * Theme.px(20)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.px(12)
        EGlyphTile { size: 36; icon: "token" }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.px(2)
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(6)
                EText {
                    Layout.maximumWidth: row.width - Theme.px(200)
                    text: l.wallet.name; font.weight: Font.DemiBold; elide: Text.ElideRight
                }
                EBadge { visible: l.wallet.open; tone: E.ToneOk; label: L10n.deskSetWalletsOpenNow() }
                EBadge { visible: l.wallet.missing; tone: E.ToneRisk; label: L10n.deskSetWalletsFolderMissing() }
                Item { Layout.fillWidth: true }
            }
            EText {
                Layout.fillWidth: true
                role: "mono"; monoSize: 12; tabular: true
                color: Theme.textDim
                elide: Text.ElideRight
                text: l.wallet.shortFolder
                HoverHandler { id: pathHover }
                ETip { visible: pathHover.hovered; text: l.wallet.folder; mono: true }
            }
        }
        EIconButton {
            objectName: "settings-wallet-folder-" + l.wallet.id
            icon: "document"
            label: L10n.deskSetWalletsShowFolder(l.wallet.name)
            onClicked: l.showFolder()
        }
        Item {
            visible: l.wallet.open
            implicitWidth: Theme.px(36); implicitHeight: Theme.px(36)
        }
        EIconButton {
            objectName: "settings-wallet-remove-" + l.wallet.id
            visible: !l.wallet.open
            icon: "delete"
            label: L10n.deskSetWalletsRemove(l.wallet.name)
            onClicked: l.remove()
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// One older wallet in the found and choose lists: its tick (or why it cannot
// be imported), name, folder, last use and size, and whether it is known.
RowLayout {
    id: row
    property var wallet: ({})
    property bool choosing: false
    property string sizeText
    property string dateText
    signal ticked(bool value)
    readonly property bool blocked: (wallet.note || "") !== ""
    readonly property bool known: (wallet.sameAs || "") !== ""
    Layout.fillWidth: true
    spacing: Theme.px(12)
    EIcon { visible: !row.choosing; name: "key"; Layout.alignment: Qt.AlignTop }
    ECheckbox {
        visible: row.choosing && !row.blocked
        objectName: "import-tick-" + row.wallet.id
        Layout.alignment: Qt.AlignTop
        label: row.wallet.name || ""
        value: row.wallet.ticked === true
        Accessible.name: label
        onToggled: (v) => row.ticked(v)
    }
    EIcon {
        visible: row.choosing && row.blocked
        name: "slash"; color: Theme.textFaint; Layout.alignment: Qt.AlignTop
        Accessible.role: Accessible.StaticText
        Accessible.name: L10n.deskOnbImportCannot(row.wallet.name || "")
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.px(2)
        EText { visible: !row.choosing || row.blocked; text: row.wallet.name || ""; font.bold: true; Layout.fillWidth: true; elide: Text.ElideRight }
        EText {
            Layout.fillWidth: true
            text: row.wallet.folder || ""; role: "mono"; monoSize: 12; color: Theme.textDim; elide: Text.ElideMiddle
            HoverHandler { id: folderHover }
            ETip { visible: folderHover.hovered; text: row.wallet.folder || ""; mono: true }
        }
        EText {
            visible: row.choosing
            role: "small"; color: Theme.textDim
            text: (row.dateText !== "" ? L10n.deskOnbImportLastUsed(row.dateText) + " · " : "") + row.sizeText
        }
        EText {
            visible: row.choosing && (row.blocked || row.known)
            Layout.fillWidth: true; wrapMode: Text.Wrap; role: "small"
            color: row.blocked ? Theme.textDim : Theme.warn
            text: row.blocked ? row.wallet.note : L10n.deskOnbImportSecondCopy(row.wallet.sameAs || "")
        }
    }
    EBadge {
        visible: row.known
        Layout.alignment: Qt.AlignTop
        tone: E.ToneWarn
        label: row.wallet.inApp ? L10n.deskOnbImportInApp() : L10n.deskOnbImportSameWallet()
        accessibleLabel: label
    }
}

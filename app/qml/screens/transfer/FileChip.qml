import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Transfer

// One written file: its folder (cut when space runs short) and its name in
// monospace, the whole path as a tooltip, a button that opens its folder
// (when the file is there) and one that copies the path.
Rectangle {
    id: chip
    property string path
    property string keyPrefix: "file"
    readonly property int _cut: Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
    readonly property string folder: _cut >= 0 ? path.substring(0, _cut + 1) : ""
    readonly property string base: _cut >= 0 ? path.substring(_cut + 1) : path
    implicitHeight: Theme.px(44)
    radius: Theme.px(8)
    color: Theme.raised
    border.color: Theme.line
    Accessible.role: Accessible.StaticText
    Accessible.name: path
    /// The desktop did not open the folder: the page shows a toast.
    signal folderNotOpened(string path)
    FileChipModel {
        id: vm
        path: chip.path
        onNotOpened: (p) => chip.folderNotOpened(p)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.px(12)
        anchors.rightMargin: Theme.px(4)
        spacing: Theme.px(8)
        EIcon { name: "document"; size: Theme.px(16); color: Theme.textDim }
        // The folder takes no more room than its text, so the name follows it
        // at once; it is what gives way when the row runs short.
        EText {
            objectName: chip.keyPrefix + "-folder"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)  // a layout gives whole pixels
            role: "mono"
            color: Theme.textDim
            elide: Text.ElideMiddle
            text: chip.folder
        }
        EText {
            objectName: chip.keyPrefix + "-name"
            Layout.maximumWidth: chip.width - Theme.px(vm.exists ? 220 : 96)
            role: "mono"
            elide: Text.ElideLeft
            text: chip.base
        }
        Item { Layout.fillWidth: true }
        EButton {
            objectName: chip.keyPrefix + "-open-folder"
            visible: vm.exists
            kind: E.Secondary; size: E.Inline
            icon: "arrow-ne"
            text: L10n.deskSetBackupOpenFolder()
            onClicked: vm.openFolder()
        }
        ECopyButton {
            objectName: chip.keyPrefix + "-copy"
            value: chip.path
            label: L10n.commonCopy()
        }
    }
    HoverHandler { id: hover }
    ETip { visible: hover.hovered; text: chip.path; mono: true }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Contacts

// The page's "more" menu: import contacts from a contacts file, and export
// the book to one (offered while the book holds a contact with a name).
// Each goes through its dialogs: the export asks first and then offers the
// save dialog; the import offers the file chooser, then shows what the file
// would bring, or why it cannot be imported.
Item {
    id: m
    required property ContactsModel vm
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    EIconButton {
        id: button
        objectName: "desk-contacts-more"
        icon: "list"
        label: L10n.deskTxMore()
        selected: menu.visible
        onClicked: menu.visible ? menu.close() : menu.open()
    }
    Popup {
        id: menu
        objectName: "desk-contacts-menu"
        y: button.height + Theme.px(4)
        x: button.width - width
        padding: Theme.px(6)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { color: Theme.raised; border.color: Theme.line; radius: Theme.px(10) }
        contentItem: ColumnLayout {
            spacing: Theme.px(2)
            Accessible.role: Accessible.PopupMenu
            Repeater {
                model: [
                    { key: "desk-contacts-import", icon: "download", text: L10n.contactsImport(), on: true },
                    { key: "desk-contacts-export", icon: "document", text: L10n.contactsExport(), on: m.vm.canExport }
                ]
                delegate: Rectangle {
                    id: item
                    required property var modelData
                    objectName: modelData.key
                    enabled: modelData.on
                    implicitWidth: Math.max(Theme.px(200), line.implicitWidth + Theme.px(24))
                    implicitHeight: Theme.px(40)
                    radius: Theme.px(6)
                    color: (hover.containsMouse || activeFocus) && enabled ? Theme.hover : "transparent"
                    activeFocusOnTab: true
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: modelData.text
                    Accessible.onPressAction: item.run()
                    Keys.onReturnPressed: item.run()
                    function run() {
                        if (!enabled) return
                        menu.close()
                        if (modelData.key === "desk-contacts-import") { chooser.currentFolder = m.vm.startFolder; chooser.choose() }
                        else exportAsk.open()
                    }
                    RowLayout {
                        id: line
                        anchors.fill: parent
                        anchors.leftMargin: Theme.px(12); anchors.rightMargin: Theme.px(12)
                        spacing: Theme.px(10)
                        EIcon { name: item.modelData.icon; size: 16; color: item.enabled ? Theme.textDim : Theme.textFaint }
                        EText {
                            text: item.modelData.text
                            color: item.enabled ? Theme.text : Theme.textFaint
                            Layout.fillWidth: true
                            Accessible.ignored: true
                        }
                    }
                    MouseArea { id: hover; anchors.fill: parent; hoverEnabled: true; onClicked: item.run() }
                }
            }
        }
    }

    EDialog {
        id: exportAsk
        objectName: "contacts-export-dialog"
        maxWidth: 520
        icon: "document"
        title: L10n.contactsExport()
        text: L10n.contactsExportHolds()
        closeLabel: L10n.commonClose()
        actions: [
            EButton {
                objectName: "desk-contacts-export-cancel"
                kind: E.Secondary; size: E.Sm
                text: L10n.commonCancel()
                Accessible.name: text
                onClicked: exportAsk.close()
            },
            EButton {
                objectName: "desk-contacts-export-do"
                size: E.Sm
                text: L10n.deskConExportDo()
                Accessible.name: text
                onClicked: {
                    exportAsk.close()
                    saver.currentFolder = m.vm.startFolder
                    saver.selectedFile = m.vm.startFolder + "/" + m.vm.exportFileName
                    saver.choose()
                }
            }
        ]
    }
    DeskFileChooser {
        id: saver
        objectName: "contacts-export-chooser"
        title: L10n.contactsExport()
        fileMode: 2
        nameFilters: ["*.json"]
        homeFolder: Desk.homeFolder
        homeLabel: L10n.fileChooserHome()
        upLabel: L10n.fileChooserUp()
        pathLabel: L10n.fileChooserPath()
        openLabel: L10n.fileChooserOpen()
        saveLabel: L10n.commonSave()
        cancelLabel: L10n.commonCancel()
        // The desktop's chooser first, where the application registered one.
        portal: typeof DeskFilePortal === "undefined" ? null : DeskFilePortal
        onAccepted: m.vm.exportTo(selectedFile)
    }
    DeskFileChooser {
        id: chooser
        objectName: "contacts-import-chooser"
        title: L10n.contactsImport()
        fileMode: 0
        nameFilters: ["*.json"]
        homeFolder: Desk.homeFolder
        homeLabel: L10n.fileChooserHome()
        upLabel: L10n.fileChooserUp()
        pathLabel: L10n.fileChooserPath()
        openLabel: L10n.fileChooserOpen()
        saveLabel: L10n.commonSave()
        cancelLabel: L10n.commonCancel()
        // The desktop's chooser first, where the application registered one.
        portal: typeof DeskFilePortal === "undefined" ? null : DeskFilePortal
        onAccepted: m.vm.planImport(selectedFile)
    }
    ImportConfirmDialog { id: confirm; vm: m.vm }
    EDialog {
        id: refused
        property string message
        objectName: "contacts-import-failed"
        maxWidth: 520
        icon: "download"
        title: L10n.contactsImport()
        closeLabel: L10n.commonClose()
        body: ENotice {
            objectName: "contacts-import-failed-text"
            tone: E.ToneRisk; icon: "warning"
            title: refused.message
            Accessible.role: Accessible.AlertMessage
            Accessible.name: refused.message
        }
        actions: [
            EButton {
                objectName: "contacts-import-failed-close"
                kind: E.Secondary; size: E.Md
                text: L10n.commonClose()
                Accessible.name: text
                onClicked: refused.close()
            }
        ]
    }
    // The page has a menu on its empty view and one on its list: only the
    // shown one answers.
    Connections {
        target: m.vm
        function onImportPlanned() { if (m.visible) confirm.open() }
        function onImportRefused(text) { if (m.visible) { refused.message = text; refused.open() } }
    }
}

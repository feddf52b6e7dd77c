import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Contacts

// What an import would do, line by line; "Import" goes on and is offered
// only when the file brings anything.
EDialog {
    id: d
    required property ContactsModel vm
    objectName: "contacts-import-confirm"
    maxWidth: 520
    tone: E.ToneNeutral
    icon: "download"
    title: L10n.contactsImportTitle()
    text: d.vm.importHasChanges ? "" : L10n.contactsImportNothing()
    closeLabel: L10n.commonClose()
    /// Import was chosen: the plan is kept for it.
    property bool _going: false
    onClosed: { if (!d._going) d.vm.dropImport(); d._going = false }
    body: ColumnLayout {
        spacing: Theme.px(8)
        Column {
            Layout.fillWidth: true
            spacing: Theme.px(8)
            Repeater {
            model: d.vm.importLines
            delegate: RowLayout {
                required property var modelData
                required property int index
                objectName: "contacts-import-line-" + index
                width: parent ? parent.width : 0
                spacing: Theme.px(8)
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.text
                EIcon {
                    name: modelData.icon === "person-add" ? "plus" : modelData.icon === "address-added" ? "check-circle" : modelData.icon
                    size: 16
                    color: modelData.muted ? Theme.textFaint : Theme.textDim
                }
                EText {
                    text: modelData.text
                    color: modelData.muted ? Theme.textDim : Theme.text
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Accessible.ignored: true
                }
            }
            }
        }
        EText { text: L10n.contactsImportKeeps(); role: "caption"; Accessible.name: text }
    }
    actions: [
        EButton {
            objectName: "desk-contacts-import-cancel"
            kind: E.Secondary; size: E.Sm
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "desk-contacts-import-do"
            size: E.Sm
            enabled: d.vm.importHasChanges
            text: L10n.deskConImportDo()
            Accessible.name: text
            // The dialog goes first; the import's outcome comes as a toast.
            onClicked: { d._going = true; d.close(); d.vm.confirmImport() }
        }
    ]
}

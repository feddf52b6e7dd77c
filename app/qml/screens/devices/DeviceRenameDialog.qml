import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// Renames this device (no id) or the linked one; a blank name changes nothing.
EDialog {
    id: d
    property var model
    property string deviceId
    function ask(id, current) { deviceId = id; field.text = current; title = id === "" ? L10n.deskDevRenameThis() : L10n.deskDevRenameDevice(current); open() }
    function save() {
        if (field.text.trim() !== "") {
            if (deviceId === "") model.renameThis(field.text)
            else model.renameDevice(deviceId, field.text)
        }
        close()
    }
    objectName: "dev-rename-dialog"
    icon: "monitor"
    closeLabel: L10n.commonClose()
    onOpened: field.forceActiveFocus()
    body: EField {
        label: L10n.devicesRename()
        EInput {
            id: field
            objectName: "dev-rename-field"
            width: parent ? parent.width : 0
            label: L10n.devicesRename()
            onAccepted: d.save()
        }
    }
    actions: [
        EButton { text: L10n.commonCancel(); kind: E.Secondary; Accessible.name: L10n.commonCancel(); onClicked: d.close() },
        EButton { objectName: "dev-rename-save"; text: L10n.commonSave(); kind: E.Primary; Accessible.name: L10n.commonSave(); onClicked: d.save() }
    ]
}

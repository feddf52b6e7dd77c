import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// Offers to save a new pairing as a contact: the name (starting with the
// pairing's display name) and, when the pairing has one, its payments address.
EDialog {
    id: d
    // The pairing's display name and payments address.
    property string name
    property string address
    // The trimmed name "Save contact" chose (empty stays empty).
    signal saved(string name)
    objectName: "pair-save-contact-dialog"
    title: L10n.pairSaveContactTitle(d.name)
    closeLabel: L10n.commonClose()
    onOpened: { input.text = d.name; input.forceActiveFocus() }
    body: ColumnLayout {
        spacing: Theme.px(12)
        EField {
            Layout.fillWidth: true
            label: L10n.deskConFieldName()
            EInput { id: input; objectName: "pair-save-contact-name"; Layout.fillWidth: true }
        }
        EField {
            Layout.fillWidth: true
            visible: d.address !== ""
            label: L10n.deskConFieldAddress()
            EMonoText { Layout.fillWidth: true; text: d.address }
        }
    }
    actions: [
        EButton {
            kind: E.Secondary; size: E.Sm
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "pair-save-contact-save"
            kind: E.Primary; size: E.Sm
            // A contact needs a name: an empty one saves nothing.
            enabled: input.text.trim() !== ""
            text: L10n.deskConSave()
            Accessible.name: text
            onClicked: { const n = input.text.trim(); d.close(); d.saved(n) }
        }
    ]
}

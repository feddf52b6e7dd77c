import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Screens.Onboarding
import Korvo.L10n

// The editable heading of the account steps: the wallet's name, or the
// default name, with a pen that opens an inline editor.
Item {
    id: t
    property string name
    property string fallback
    property bool editing: false
    signal renamed(string name)
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(row.implicitHeight, field.implicitHeight)
    RowLayout {
        id: row
        visible: !t.editing
        width: parent.width
        spacing: Theme.px(8)
        EText {
            objectName: "wallet-name-title"
            Layout.fillWidth: true
            text: t.name !== "" ? t.name : t.fallback
            role: "h1"; elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: L10n.deskOnbWalletNameIs(text)
        }
        EIconButton {
            id: pen
            objectName: "wallet-name-pen"
            icon: "edit"
            label: L10n.deskOnbWalletNameEdit()
            onClicked: { t.editing = true; field.text = t.name; field.edit.forceActiveFocus() }
        }
    }
    EInput {
        id: field
        objectName: "wallet-name-field"
        visible: t.editing
        width: parent.width
        label: L10n.deskOnbWalletNameField()
        placeholder: t.fallback
        onAccepted: { t.save(); pen.forceActiveFocus() }
        Keys.onEscapePressed: { t.editing = false; pen.forceActiveFocus() }
        onActiveFocusChanged: if (!activeFocus && t.editing) t.save()
        onTextChanged: if (text.length > 32) text = text.slice(0, 32)
    }
    function save() {
        editing = false
        renamed(field.text.trim())
    }
}

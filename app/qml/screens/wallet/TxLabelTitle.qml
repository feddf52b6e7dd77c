import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The payment's title: its label, else the kind of payment; the pen opens an
// inline field that saves on Enter or when it loses the focus and closes
// without saving on Escape.
RowLayout {
    id: t
    property var vm
    property bool editing: false
    spacing: Theme.px(4)
    function _commit(text) { if (!t.editing) return; t.editing = false; t.vm.saveLabel(text) }
    EText {
        objectName: "tx-label-title"
        visible: !t.editing
        Layout.fillWidth: true
        text: t.vm.row.label || t.vm.fallbackTitle
        role: "h3"; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
        Accessible.role: Accessible.Heading
    }
    EIconButton {
        id: pen
        objectName: "tx-label-pen"
        visible: !t.editing && t.vm.labelEditable
        icon: "plus"
        label: (t.vm.row.label ? L10n.deskTxLabelEdit() : L10n.deskTxLabelHint())
        onClicked: { t.editing = true; field.text = t.vm.row.label || ""; field.forceActiveFocus() }
    }
    EInput {
        id: field
        objectName: "tx-label-field"
        visible: t.editing
        Layout.fillWidth: true
        label: L10n.deskTxLabelField()
        placeholder: L10n.deskTxLabelHint()
        // At most 60 characters: longer input is cut back at once.
        onTextChanged: if (text.length > 60) text = text.substring(0, 60)
        onAccepted: { t._commit(text); pen.forceActiveFocus() }
        onActiveFocusChanged: if (!activeFocus) t._commit(text)
        Keys.onEscapePressed: (e) => { t.editing = false; pen.forceActiveFocus(); e.accepted = true }
    }
}

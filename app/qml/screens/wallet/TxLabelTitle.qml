import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The payment's title: its label, else the kind of payment; the pen opens an
// inline field that saves on Enter or when it loses the focus and closes
// without saving on Escape. Under a page that already names the kind of
// payment (`showFallback` false) a payment with no label shows an "Add label"
// button in the title's place.
RowLayout {
    id: t
    property var vm
    property bool showFallback: true
    property bool editing: false
    readonly property bool _bare: !t.vm.row.label && !t.showFallback
    spacing: Theme.px(4)
    function _open() { t.editing = true; field.text = t.vm.row.label || ""; field.forceActiveFocus() }
    function _refocus() { if (t._bare) add.forceActiveFocus(); else pen.forceActiveFocus() }
    function _commit(text) { if (!t.editing) return; t.editing = false; t.vm.saveLabel(text) }
    EText {
        objectName: "tx-label-title"
        visible: !t.editing && !t._bare
        Layout.fillWidth: true
        text: t.vm.row.label || t.vm.fallbackTitle
        role: "h3"; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
        Accessible.role: Accessible.Heading
    }
    EIconButton {
        id: pen
        objectName: "tx-label-pen"
        visible: !t.editing && !t._bare && t.vm.labelEditable
        icon: "plus"
        label: (t.vm.row.label ? L10n.deskTxLabelEdit() : L10n.deskTxLabelHint())
        onClicked: t._open()
    }
    EButton {
        id: add
        objectName: "tx-label-add"
        visible: !t.editing && t._bare && t.vm.labelEditable
        kind: E.Ghost; size: E.Sm
        icon: "plus"
        text: L10n.deskTxLabelHint()
        onClicked: t._open()
    }
    Item { visible: add.visible; Layout.fillWidth: true }
    EInput {
        id: field
        objectName: "tx-label-field"
        visible: t.editing
        Layout.fillWidth: true
        label: L10n.deskTxLabelField()
        placeholder: L10n.deskTxLabelHint()
        // At most 60 characters: longer input is cut back at once.
        onTextChanged: if (text.length > 60) text = text.substring(0, 60)
        onAccepted: { t._commit(text); t._refocus() }
        onActiveFocusChanged: if (!activeFocus) t._commit(text)
        Keys.onEscapePressed: (e) => { t.editing = false; t._refocus(); e.accepted = true }
    }
}

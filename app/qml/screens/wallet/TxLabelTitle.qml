import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Wallet

// The payment's title: its label, else the kind of payment, and the label
// pen that opens an inline field in the title's place (the payment's
// "detail" site: one editor is open in the whole application). Under a page
// that already names the kind of payment (`showFallback` false) a payment
// with no label shows no title; the facts bar's label button opens the
// field here.
RowLayout {
    id: t
    property var vm
    property bool showFallback: true
    readonly property string _key: t.vm.row.key || ""
    readonly property bool editing: t._key !== "" && TxLabelEditing.key === t._key && TxLabelEditing.place === "detail"
    readonly property bool _bare: !t.vm.row.label && !t.showFallback
    spacing: Theme.px(4)
    function open() { TxLabelEditing.open(t._key, "detail", t.vm.row.label || "") }
    /// What takes the focus back after Enter or Escape while no title is shown.
    property Item bareFocus: null
    function _refocus() {
        if (!t._bare) pen.forceActiveFocus()
        else if (t.bareFocus) t.bareFocus.forceActiveFocus()
    }
    EText {
        id: title
        objectName: "tx-label-title"
        visible: !t.editing && !t._bare
        Layout.fillWidth: true
        text: t.vm.row.label || t.vm.fallbackTitle
        role: "h3"; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        HoverHandler { id: titleHover }
        ETip { visible: titleHover.hovered && parent.truncated; text: parent.text }
    }
    TxPen {
        id: pen
        objectName: "tx-label-pen"
        visible: !t.editing && !t._bare && t.vm.labelEditable
        Layout.alignment: Qt.AlignVCenter
        hasLabel: (t.vm.row.label || "") !== ""
        onClicked: t.open()
    }
    // A label is the user's own: its tag says so.
    ManualTag {
        objectName: "tx-label-manual"
        visible: !t.editing && !t._bare && (t.vm.row.label || "") !== ""
        Layout.alignment: Qt.AlignVCenter
        tip: t.vm.row.labelTip || ""
    }
    Loader {
        active: t.editing
        visible: active
        Layout.fillWidth: true
        sourceComponent: TxLabelField {
            objectName: "tx-label-field"
            siteKey: t._key
            sitePlace: "detail"
            initial: t.vm.row.label || ""
            onClosedByKey: Qt.callLater(() => t._refocus())
        }
    }
}

import QtQuick
import Korvo.Design

// Where a payment's detail shows the invoice the payment belongs to. The
// block is a part of the invoice screens, loaded by name so that the
// wallet screens do not depend on them; without those screens the slot
// stays empty.
Item {
    id: s
    property var txId
    /// A message for the user; the detail passes it on.
    signal toast(int tone, string title, string text)
    readonly property var _block: Qt.createComponent("qrc:/qt/qml/Korvo/Screens/Invoices/TxInvoiceBlock.qml")
    implicitHeight: loader.item && loader.item.implicitHeight > 0 ? loader.item.implicitHeight + Theme.px(4) : 0
    visible: implicitHeight > 0
    Loader {
        id: loader
        y: Theme.px(4)
        width: s.width
        sourceComponent: s._block && s._block.status === Component.Ready ? s._block : null
        onLoaded: item.txId = Qt.binding(() => s.txId)
    }
    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onToast(tone, title, text) { s.toast(tone, title, text) }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet

// The invoices at a glance: what waits to be paid and how much, the issued
// invoices waiting for their payers, what needs the user, and the way to
// the Invoices screen. No space before the invoice book is there.
EPanel {
    id: card
    objectName: "overview-invoices"
    readonly property alias model: vm
    InvoicesCardModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
    }
    visible: vm.shown
    title: L10n.deskInvTitle()
    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(12)
        Item {
            objectName: "overview-invoices-to-pay"
            Layout.fillWidth: true
            implicitHeight: Math.max(toPayLine.implicitHeight, sumCol.visible ? sumCol.implicitHeight : 0)
            Accessible.role: Accessible.StaticText
            Accessible.name: vm.toPay > 0 ? vm.toPayText + ", " + L10n.deskInvYouPay() + " " + vm.toPaySum : vm.toPayText
            RowLayout {
                id: toPayLine
                anchors.left: parent.left
                anchors.right: sumCol.visible ? sumCol.left : parent.right
                anchors.rightMargin: Theme.px(12)
                spacing: Theme.px(12)
                EIcon { name: "receipt"; color: Theme.textDim; Layout.alignment: Qt.AlignTop }
                EText { Layout.fillWidth: true; text: vm.toPayText; wrapMode: Text.Wrap; Accessible.ignored: true }
            }
            Column {
                id: sumCol
                objectName: "overview-invoices-sum"
                visible: vm.toPay > 0
                anchors.right: parent.right
                EText { anchors.right: parent.right; text: vm.toPaySum; role: "mono"; monoSize: 14; Accessible.ignored: true }
                EText { anchors.right: parent.right; text: L10n.deskInvYouPay(); role: "caption"; Accessible.ignored: true }
            }
        }
        RowLayout {
            objectName: "overview-invoices-waiting"
            Layout.fillWidth: true
            spacing: Theme.px(12)
            EIcon { name: "document"; color: Theme.textDim; Layout.alignment: Qt.AlignTop }
            EText { Layout.fillWidth: true; text: vm.waitingText; wrapMode: Text.Wrap }
        }
        RowLayout {
            objectName: "overview-invoices-attention"
            visible: vm.attention > 0
            Layout.fillWidth: true
            spacing: Theme.px(12)
            EIcon { name: "warning"; color: Theme.warn; Layout.alignment: Qt.AlignTop }
            EText { Layout.fillWidth: true; text: vm.attentionText; color: Theme.warn; wrapMode: Text.Wrap }
        }
        EButton {
            objectName: "overview-invoices-open"
            Layout.topMargin: Theme.px(4)
            kind: vm.review ? E.Primary : E.Secondary
            size: E.Sm
            text: vm.review ? L10n.deskInvActReview() : L10n.deskInvActOpenInvoices()
            Accessible.name: text
            onClicked: Desk.nav.go("invoices", vm.review ? "pay" : undefined)
        }
    }
}

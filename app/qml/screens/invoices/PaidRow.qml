import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// An answered invoice opened by its id: who, its message, its state and amount.
Rectangle {
    id: r
    property var row: ({})
    objectName: "invoices-paid-row"
    implicitHeight: line.implicitHeight + Theme.px(24)
    color: Theme.hover
    Accessible.role: Accessible.ListItem
    Accessible.name: (row.name ?? "") + ", " + (row.word ?? "") + ", " + (row.amount ?? "")
    Accessible.selected: true
    RowLayout {
        id: line
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: Theme.px(20); rightMargin: Theme.px(20) }
        spacing: Theme.px(12)
        EAvatar { name: r.row.name ?? "" }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.px(2)
            EText { Layout.fillWidth: true; text: r.row.name ?? ""; font.weight: Font.DemiBold; elide: Text.ElideRight }
            EText { Layout.fillWidth: true; text: r.row.message ?? ""; elide: Text.ElideRight; color: r.row.noMessage ? Theme.textDim : Theme.text }
        }
        InvStateBadge { row: r.row; Layout.leftMargin: Theme.px(4) }
        PayAmount { amount: r.row.amount ?? ""; Layout.leftMargin: Theme.px(4) }
        InvButton {
            objectName: "invoices-paid-view"
            visible: r.row.txId !== undefined && r.row.txId !== null
            kind: E.Ghost
            text: L10n.deskInvPayerView()
            onClicked: Desk.nav.go("activity", r.row.txId)
        }
    }
}

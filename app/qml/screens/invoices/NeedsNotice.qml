import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet

// A payment made for an invoice that needs the user: what happened to it
// and what can be done (send it again, cancel it, look at it).
Rectangle {
    id: n
    property var row: ({})
    signal cancel(string id)
    signal retry(string id)
    objectName: "invoices-needs-" + (row.id ?? "")
    implicitHeight: notice.implicitHeight + (row.focused ? Theme.px(4) : 0)
    radius: Theme.px(8)
    color: "transparent"
    border.width: row.focused ? Theme.px(2) : 0
    border.color: Theme.accent
    Accessible.selected: row.focused === true
    ENotice {
        id: notice
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: n.row.focused ? Theme.px(2) : 0 }
        tone: n.row.tone ?? E.ToneWarn
        icon: "warning"
        title: n.row.title ?? ""
        text: n.row.text ?? ""
        actionsBelow: true
        ColumnLayout {
            width: parent ? parent.width : 0
            visible: n.row.canCancel === true
            height: visible ? implicitHeight : 0
            DeskCancelNote {
                Layout.fillWidth: true
                text: L10n.cancelNoteRequestPaid()
                section: "requests"
            }
        }
        actions: [
            InvButton {
                objectName: "invoices-retry"
                visible: (n.row.retryLabel ?? "") !== ""
                text: n.row.retryLabel ?? ""
                icon: "refresh"
                onClicked: n.retry(n.row.id)
            },
            InvButton {
                objectName: "invoices-cancel"
                visible: n.row.canCancel === true
                kind: E.Danger
                minWidth: 176
                text: L10n.deskInvIssuerCancel()
                onClicked: n.cancel(n.row.id)
            },
            InvButton {
                objectName: "invoices-view"
                visible: n.row.txId !== undefined && n.row.txId !== null
                kind: E.Ghost
                text: L10n.deskInvPayerView()
                onClicked: Desk.nav.go("activity", n.row.txId)
            }
        ]
    }
}

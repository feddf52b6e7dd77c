import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// An invoice waiting for an answer: who sent it, its message and expiry,
// the amount to pay and the way to its review.
Rectangle {
    id: r
    property var row: ({})
    objectName: "invoices-waiting-" + (row.id ?? "")
    implicitHeight: line.implicitHeight + Theme.px(24)
    color: row.focused ? Theme.hover : "transparent"
    Accessible.role: Accessible.ListItem
    Accessible.name: (row.name ?? "") + ", " + L10n.deskInvYouPay() + " " + (row.amount ?? "")
    Accessible.selected: row.focused === true
    RowLayout {
        id: line
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: Theme.px(20); rightMargin: Theme.px(20) }
        spacing: Theme.px(12)
        EAvatar { name: r.row.name ?? ""; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.px(2)
            RowLayout {
                spacing: Theme.px(4)
                Layout.fillWidth: true
                EText { text: r.row.name ?? ""; font.weight: Font.DemiBold; elide: Text.ElideRight; Layout.minimumWidth: 0; Layout.preferredWidth: implicitWidth }
                TrustBadge {
                    objectName: "invoices-trust"
                    trust: r.row.trust || ({})
                }
                Item { Layout.fillWidth: true }
            }
            EText {
                Layout.fillWidth: true
                text: r.row.message ?? ""
                elide: Text.ElideRight
                color: r.row.noMessage ? Theme.textDim : Theme.text
            }
            EText {
                objectName: "invoices-countdown"
                text: r.row.countdown ?? ""
                role: "small"
                color: r.row.countdownWarns ? Theme.warn : Theme.textDim
                HoverHandler { id: tipHover }
                ETip { visible: tipHover.hovered; text: r.row.expiresTip ?? "" }
            }
        }
        ColumnLayout {
            Layout.leftMargin: Theme.px(4)
            spacing: Theme.px(2)
            EText { Layout.alignment: Qt.AlignRight; text: L10n.deskInvYouPay(); role: "caption" }
            PayAmount { Layout.alignment: Qt.AlignRight; amount: r.row.amount ?? "" }
        }
        InvButton {
            objectName: "invoices-review"
            Layout.leftMargin: Theme.px(4)
            text: L10n.deskInvPayerReview()
            accessibleName: L10n.deskInvPayerReview() + ", " + (r.row.name ?? "")
            onClicked: Desk.nav.go("invoiceReview", r.row.id)
        }
    }
}

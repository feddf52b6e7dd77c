import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Contacts
import Korvo.Screens.Wallet

// One saved contact: the name with its last payment, the actions (Send,
// Edit, Star, Delete), its addresses with their kinds, the note, its
// pairing while pairing can be used, and the latest payments with it.
ColumnLayout {
    id: p
    required property ContactsModel vm
    readonly property var c: vm.detail
    objectName: "contact-detail"
    spacing: Theme.px(14)

    RowLayout {
        spacing: Theme.px(14)
        Layout.fillWidth: true
        EAvatar { name: p.c.name || ""; size: 56 }
        ColumnLayout {
            spacing: Theme.px(4)
            Layout.fillWidth: true
            EText {
                objectName: "contact-detail-name"
                text: p.c.name || ""
                role: "h2"
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Flow {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                TrustBadge {
                    objectName: "contact-detail-trust"
                    visible: p.c.trust !== undefined && (p.c.trust.label || "") !== ""
                    trust: p.c.trust || ({})
                }
                EText {
                    visible: (p.c.lastPayment || "") !== ""
                    text: p.c.lastPayment || ""
                    role: "small"
                    Accessible.name: text
                }
            }
        }
    }
    Flow {
        id: actions
        // Edit, Star and Delete fold into one menu when the row of all the
        // buttons does not fit the pane's width; Send and Pair stay.
        readonly property bool compact: sendButton.implicitWidth + (pairButton.visible ? pairButton.implicitWidth + spacing : 0)
                                        + editButton.implicitWidth + starButton.implicitWidth + deleteButton.implicitWidth
                                        + 3 * spacing > width
        Layout.fillWidth: true
        spacing: Theme.px(8)
        EButton {
            id: sendButton
            objectName: "contact-send"
            kind: E.PrimarySoft; size: E.Sm; icon: "arrow-ne"
            enabled: p.c.canSend === true
            text: L10n.deskConSend()
            Accessible.name: text
            onClicked: Desk.nav.go("send", p.c.id)
        }
        EButton {
            id: pairButton
            objectName: "desk-contact-pair"
            visible: (p.c.pairLabel || "") !== ""
            kind: E.Secondary; size: E.Sm; icon: "people"
            busy: p.c.pairBusy === true
            text: p.c.pairLabel || ""
            Accessible.name: text
            Accessible.description: p.c.pairTip || ""
            onClicked: if (!busy) Desk.nav.go("pair", { contactId: p.c.id })
            ETip { visible: pairButton.hovered; text: p.c.pairTip || "" }
        }
        EButton {
            id: editButton
            objectName: "desk-contact-edit"
            visible: !actions.compact
            kind: E.Secondary; size: E.Sm; icon: "edit"
            text: L10n.deskConEdit()
            Accessible.name: text
            onClicked: p.vm.edit()
        }
        EButton {
            id: starButton
            objectName: "desk-contact-star"
            visible: !actions.compact
            kind: E.Secondary; size: E.Sm; icon: p.c.favourite === true ? "star-filled" : "star"
            enabled: !p.vm.busy
            text: p.c.favourite ? L10n.deskConUnstar() : L10n.deskConStar()
            Accessible.name: p.c.favourite ? L10n.deskConUnstar() : L10n.deskConStar()
            onClicked: p.vm.toggleStar()
        }
        EButton {
            id: deleteButton
            objectName: "desk-contact-delete"
            visible: !actions.compact
            kind: E.Danger; size: E.Sm; icon: "delete"
            enabled: !p.vm.busy
            text: L10n.deskConDelete()
            Accessible.name: text
            onClicked: deleteDialog.open()
        }
        ContactMoreMenu {
            visible: actions.compact
            favourite: p.c.favourite === true
            busy: p.vm.busy
            onEdit: p.vm.edit()
            onStar: p.vm.toggleStar()
            onRemove: deleteDialog.open()
        }
    }

    EText {
        objectName: "contact-send-reason"
        visible: (p.c.sendReason || "") !== ""
        text: p.c.sendReason || ""
        role: "small"; color: Theme.warn; wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.name: text
    }

    EText { text: L10n.contactAddresses(); role: "label"; Accessible.role: Accessible.Heading; Accessible.name: text }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: addrCol.implicitHeight + Theme.px(8)
        radius: Theme.px(8)
        color: Theme.surface
        border.color: Theme.line
        ColumnLayout {
            id: addrCol
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            anchors.margins: Theme.px(4)
            spacing: 0
            RowLayout {
                objectName: "contact-via-pairing"
                visible: p.c.viaPairing === true
                Layout.fillWidth: true
                Layout.margins: Theme.px(10)
                spacing: Theme.px(8)
                EIcon { name: "lock"; color: Theme.textDim; Accessible.ignored: true }
                EText {
                    text: L10n.contactNoAddressPaired()
                    role: "bodyDim"; wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Accessible.name: text
                }
            }
            EText {
                objectName: "contact-no-address"
                visible: p.c.addresses !== undefined && p.c.addresses.length === 0 && p.c.viaPairing !== true
                Layout.fillWidth: true
                Layout.margins: Theme.px(10)
                text: L10n.contactNoAddresses()
                role: "bodyDim"
                Accessible.name: text
            }
            Column {
                Layout.fillWidth: true
                Repeater {
                model: p.c.addresses || []
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "contact-address-" + index
                    x: Theme.px(10)
                    width: parent ? parent.width - Theme.px(20) : 0
                    height: implicitHeight + Theme.px(16)
                    spacing: Theme.px(10)
                    EBadge { label: modelData.word; Layout.alignment: Qt.AlignVCenter }
                    EAddress {
                        Layout.fillWidth: true
                        address: modelData.address
                        copyLabel: modelData.copyTip
                    }
                }
                }
            }
        }
    }

    EText {
        visible: (p.c.note || "") !== ""
        text: L10n.deskConNote(); role: "label"
        Accessible.role: Accessible.Heading; Accessible.name: text
    }
    EText {
        objectName: "contact-detail-note"
        visible: (p.c.note || "") !== ""
        text: p.c.note || ""
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.name: text
    }

    ContactPairingBlock {
        visible: p.c.pairing !== undefined && p.c.pairing.state !== undefined
        contactId: p.c.id || ""
        Layout.fillWidth: true
        // Its toasts show where the page shows its own.
        onToast: (tone, title, text) => p.vm.toast(tone, title, text)
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.px(6)
        EText {
            text: L10n.deskConTxWith(p.c.name || "")
            role: "label"; elide: Text.ElideRight
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading; Accessible.name: text
        }
        EButton {
            objectName: "contact-all-payments"
            visible: p.c.morePayments === true
            kind: E.Ghost; size: E.Sm
            text: L10n.deskConAllTx()
            Accessible.name: text
            onClicked: Desk.nav.go("activity", undefined)
        }
    }
    EText {
        objectName: "contact-no-payments"
        visible: !(p.c.morePayments === true)
        text: L10n.deskConTxNone()
        role: "small"; wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.name: text
    }
    // The latest payments as the overview's recent payments: compact rows
    // in a bordered box, a divider between each two; a row opens the
    // payment in Activity.
    Rectangle {
        objectName: "contact-payments"
        visible: (p.c.payments || []).length > 0
        Layout.fillWidth: true
        implicitHeight: paymentRows.implicitHeight + Theme.px(16)
        radius: Theme.px(12)
        color: Theme.surface
        border.color: Theme.line
        ColumnLayout {
            id: paymentRows
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            anchors.margins: Theme.px(8)
            spacing: 0
            Repeater {
                model: p.c.payments || []
                delegate: ColumnLayout {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 0
                    EDivider { visible: index > 0; Layout.fillWidth: true }
                    TxRowView {
                        objectName: "contact-payment-" + index
                        Layout.fillWidth: true
                        row: modelData
                        stacked: true
                        onActivated: p.vm.openPayment(modelData.key)
                    }
                }
            }
        }
    }

    DeleteContactDialog {
        id: deleteDialog
        name: p.c.name || ""
        body: p.c.deleteText || ""
        onConfirmed: p.vm.deleteSelected()
    }
}

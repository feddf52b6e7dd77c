import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Contacts
import Korvo.Screens.Pairing

// The pairing of a contact in its detail: the notices of the pairing with
// their answers, then "Pairing" with the trust row (verified, paired or keys
// changed, with the check words), the seal and invoices switches and where
// sealed payments go, and Remove pairing. Without a pairing, or when the
// other side removed it, one row with the Pair button.
ColumnLayout {
    id: b
    property string contactId
    readonly property var block: m.block
    signal toast(int tone, string title, string text)
    objectName: "contact-pairing"
    spacing: Theme.px(10)
    ContactPairingModel {
        id: m
        contactId: b.contactId
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => b.toast(tone, title, text)
    }
    readonly property bool _live: b.block.state === "live"
    readonly property var _trust: b.block.trust || ({})
    readonly property var _seal: b.block.seal || ({})
    readonly property var _invoices: b.block.invoices || ({})

    function checkWords(recheck) {
        check.pairingId = m.pairingId
        check.recheck = recheck
        check.open()
    }

    CheckWordsDialog {
        id: check
        onToast: (tone, title, text) => b.toast(tone, title, text)
    }
    RemovePairingDialog {
        id: removeDialog
        name: m.name
        onConfirmed: m.removePairing()
    }

    Column {
        Layout.fillWidth: true
        spacing: Theme.px(8)
        visible: b._live
        Repeater {
            model: b._live ? (b.block.notices || []) : []
            delegate: ENotice {
                id: n
                required property var modelData
                required property int index
                objectName: "contact-pairing-notice-" + index
                width: parent ? parent.width : 0
                tone: modelData.tone
                title: modelData.title
                text: modelData.text
                actionsBelow: true
                Flow {
                    width: parent ? parent.width : 0
                    spacing: Theme.px(8)
                    visible: (n.modelData.actions || []).length > 0
                    Repeater {
                        model: n.modelData.actions || []
                        delegate: EButton {
                            required property var modelData
                            objectName: "contact-pairing-" + modelData.id
                            kind: modelData.primary ? E.Primary : E.Secondary
                            size: E.Sm
                            text: modelData.label
                            Accessible.name: text
                            onClicked: modelData.id === "verify" ? b.checkWords(true) : m.act(modelData.id)
                        }
                    }
                }
            }
        }
    }

    EText {
        text: L10n.contactPairing(); role: "label"
        Accessible.role: Accessible.Heading; Accessible.name: text
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: rows.implicitHeight
        radius: Theme.px(8)
        color: Theme.surface
        border.color: Theme.line
        ColumnLayout {
            id: rows
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            spacing: 0
            // Not paired, or removed by the other side.
            ESetRow {
                objectName: "contact-pairing-title"
                visible: !b._live
                Layout.fillWidth: true
                title: b.block.title || ""
                text: b.block.text || ""
                wrap: true
                control: EButton {
                    objectName: "contact-pair"
                    kind: E.Secondary; size: E.Sm; icon: "people"
                    text: L10n.pairTitle()
                    Accessible.name: text
                    // The pair screen, on behalf of the contact the detail shows.
                    onClicked: Desk.nav.go("pair", { contactId: b.contactId })
                }
            }
            ESetRow {
                objectName: "contact-pairing-trust"
                visible: b._live
                Layout.fillWidth: true
                icon: (b.block.badge || ({})).icon || ""
                title: b._trust.title || ""
                text: b._trust.text || ""
                wrap: true
                control: EButton {
                    objectName: "contact-pairing-check"
                    visible: (b._trust.button || "") !== ""
                    kind: E.Secondary; size: E.Sm
                    text: b._trust.button || ""
                    Accessible.name: text
                    onClicked: b.checkWords(b._trust.recheck === true)
                }
            }
            EDivider { visible: b._live; Layout.fillWidth: true }
            ESetRow {
                objectName: "contact-pairing-seal"
                visible: b._live
                Layout.fillWidth: true
                title: b._seal.title || ""
                text: b._seal.text || ""
                hint: b._seal.info || ""
                hintTitle: b._seal.title || ""
                control: ESwitch {
                    objectName: "contact-pairing-seal-switch"
                    value: b._seal.on === true
                    interactive: b._seal.enabled === true
                    accessibleLabel: L10n.contactSealPayments()
                    onToggled: (on) => m.setSeal(on)
                }
            }
            EDivider { visible: b._live && b._invoices.shown === true; Layout.fillWidth: true }
            ESetRow {
                objectName: "contact-pairing-invoices"
                visible: b._live && b._invoices.shown === true
                Layout.fillWidth: true
                title: b._invoices.title || ""
                text: b._invoices.text || ""
                hint: b._invoices.info || ""
                hintTitle: b._invoices.title || ""
                control: ESwitch {
                    objectName: "contact-pairing-invoices-switch"
                    value: b._invoices.on === true
                    interactive: b._invoices.enabled === true
                    accessibleLabel: L10n.contactAllowInvoices()
                    onToggled: (on) => m.setAllowInvoices(on)
                }
            }
            EDivider { visible: b._live && (b.block.delivery || "") !== ""; Layout.fillWidth: true }
            ESetRow {
                objectName: "contact-pairing-delivery"
                visible: b._live && (b.block.delivery || "") !== ""
                Layout.fillWidth: true
                text: b.block.delivery || ""
            }
        }
    }
    EButton {
        objectName: "contact-pairing-issue"
        // Only to a verified pairing, while invoice actions show.
        visible: b._live && b._trust.recheck === true && b._invoices.shown === true && m.pairingId !== ""
        kind: E.Secondary; size: E.Sm; icon: "receipt"
        text: L10n.deskInvIssueAction()
        Accessible.name: text
        onClicked: Desk.nav.go("invoiceIssue", m.pairingId)
    }
    EButton {
        objectName: "contact-pairing-remove"
        visible: b._live
        enabled: b.block.removeEnabled === true
        kind: E.Danger; size: E.Sm; icon: "delete"
        text: L10n.contactRemovePairing()
        Accessible.name: text
        onClicked: removeDialog.open()
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing

// An invite to answer: who invites, the name they will see, and, when the
// invite offers it, letting them request payments once verified.
EDialog {
    id: d
    required property PairingOpener opener
    // {link, name, expiresAtMs, invoices}, and the contact it is meant for.
    property var invite: ({})
    property string contactId
    property string error
    property bool _allow: false
    objectName: "desk-incoming-dialog"
    maxWidth: 520
    title: L10n.pairIncomingTitle(d.invite.name || "")
    closeLabel: L10n.commonClose()
    onOpened: { d.error = ""; d._allow = false; seenAs.text = d.opener.seenAs; seenAs.forceActiveFocus() }
    Connections {
        target: d.opener
        function onAccepted() { d.close() }
        function onAcceptFailed(text) { d.error = text }
    }
    // The name rule is the opener's: a refused name comes back as `acceptFailed`.
    function pair() {
        d.error = ""
        d.opener.accept(d.invite.link, seenAs.text, d._allow && d.invite.invoices === true, d.contactId)
    }
    body: ColumnLayout {
        spacing: Theme.px(14)
        RowLayout {
            spacing: Theme.px(12)
            PairAvatar { name: d.invite.name || ""; size: 56 }
            ClaimedNameBadge {}
        }
        EText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: L10n.pairIncomingBody(d.invite.name || "") }
        ESetRow {
            Layout.fillWidth: true
            visible: d.invite.invoices === true
            title: L10n.pairIncomingAllowInvoices(d.invite.name || "")
            text: L10n.pairIncomingAllowHintDesktop()
            control: ESwitch {
                objectName: "desk-incoming-allow"
                value: d._allow
                interactive: !d.opener.busy
                accessibleLabel: L10n.pairIncomingAllowInvoices(d.invite.name || "")
                onToggled: (v) => d._allow = v
            }
        }
        EField {
            Layout.fillWidth: true
            label: L10n.pairSeenAs()
            error: d.error
            EInput { id: seenAs; objectName: "desk-incoming-name"; Layout.fillWidth: true; error: d.error !== ""; onAccepted: d.pair() }
        }
    }
    actions: [
        EButton {
            objectName: "desk-incoming-not-now"
            kind: E.Secondary; size: E.Sm
            enabled: !d.opener.busy
            text: L10n.pairNotNow()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "desk-incoming-pair"
            kind: E.Primary; size: E.Sm
            enabled: !d.opener.busy
            text: L10n.pairTitle()
            Accessible.name: text
            onClicked: d.pair()
        }
    ]
}

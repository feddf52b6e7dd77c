import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing

// The check words of a pairing: both wallets show the same four; the user
// says whether they match. "They do not match" asks first, then drops the
// pairing. After "They match" it waits for the other side's answer. The verdict's toast, or the offer to save the pairing as a
// contact, is passed on to the caller.
EDialog {
    id: d
    property string pairingId
    property bool recheck: false
    signal toast(int tone, string title, string text)
    signal offerSave(string pairingId, bool verified)
    // The other side ended the pairing while this side waited.
    signal failed(string failure, string name)
    objectName: "check-words-dialog"
    maxWidth: 520
    title: m.title
    closeLabel: L10n.commonClose()
    CheckWordsModel {
        id: m
        pairingId: d.pairingId
        controller: Desk.controller
        texts: L10n.catalogue
        recheck: d.recheck
        onToast: (tone, title, text) => d.toast(tone, title, text)
        onClosed: d.close()
        onOfferSave: (id, verified) => d.offerSave(id, verified)
        onFailed: (failure, name) => d.failed(failure, name)
    }
    // One dialog per pairing: a second one for the same pairing closes at once.
    onOpened: if (!m.claim()) d.close()

    body: ColumnLayout {
        spacing: Theme.px(16)
        visible: m.known
        RowLayout {
            spacing: Theme.px(12)
            PairAvatar { name: m.name; size: 48 }
            ClaimedNameBadge {}
        }
        EText {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: m.lead
            Accessible.name: text
        }
        WordTiles {
            objectName: "check-words-tiles"
            Layout.fillWidth: true
            size: "check"
            label: L10n.sasWordsLabel()
            words: m.words
        }
        EText {
            objectName: "check-words-waiting"
            Layout.fillWidth: true
            visible: m.waiting
            wrapMode: Text.Wrap
            text: L10n.pendingWaitingConfirm()
            Accessible.name: text
        }
        ESetRow {
            Layout.fillWidth: true
            visible: m.allowRow
            title: L10n.contactAllowInvoices()
            text: L10n.sasAllowAfterMatch()
            control: ESwitch {
                objectName: "check-words-allow"
                value: m.allowInvoices
                interactive: !m.busy
                accessibleLabel: L10n.contactAllowInvoices()
                onToggled: (v) => m.allowInvoices = v
            }
        }
    }
    actions: [
        EButton {
            objectName: "desk-check-skip"
            visible: m.known
            kind: E.Ghost; size: E.Sm
            enabled: !m.busy && !m.waiting
            text: m.skipLabel
            Accessible.name: text
            onClicked: m.answer("skip")
        },
        EButton {
            objectName: "desk-check-no-match"
            visible: m.known
            kind: E.Secondary; size: E.Sm
            enabled: !m.busy && !m.waiting
            text: L10n.sasNoMatch()
            Accessible.name: text
            onClicked: m.answer("mismatch")
        },
        EButton {
            objectName: "desk-check-match"
            visible: m.known
            kind: E.Primary; size: E.Sm
            enabled: !m.busy && !m.waiting
            busy: m.busy || m.waiting
            text: L10n.sasMatch()
            Accessible.name: text
            onClicked: m.answer("match")
        }
    ]

    EDialog {
        id: ask
        objectName: "check-words-no-match-dialog"
        visible: m.confirmingMismatch
        tone: E.ToneRisk
        icon: "warning"
        title: L10n.sasNoMatchTitle()
        text: L10n.sasNoMatchBody()
        closeLabel: L10n.commonClose()
        onClosed: if (m.confirmingMismatch) m.back()
        actions: [
            EButton {
                objectName: "check-words-back"
                kind: E.Secondary; size: E.Sm
                text: L10n.sasBack()
                Accessible.name: text
                onClicked: m.back()
            },
            EButton {
                objectName: "check-words-stop"
                kind: E.Danger; size: E.Sm
                text: L10n.sasStopPairing()
                Accessible.name: text
                onClicked: m.stopPairing()
            }
        ]
    }
}

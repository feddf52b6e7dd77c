import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing

// What follows a pairing text wherever it was brought in: the shared
// opener and the dialogs it leads to (the invite to answer, the finish link
// to send back, this wallet's card shown back, the check words, the
// outcome of a failure; a device-link code goes to the linked devices' own
// dialog). `open` acts on a text; `opened` tells the caller the error to
// show, empty when the pairing went on.
Item {
    id: flow
    readonly property alias opener: o
    signal toast(int tone, string title, string text)
    signal opened(string error)
    function open(text, contactId) { o.open(text, contactId || "") }

    PairingOpener {
        id: o
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => flow.toast(tone, title, text)
        onOpened: (error) => flow.opened(error)
        onDeviceLink: (text) => flow.linkDevice(text)
        onIncoming: (invite, contactId, viaLink) => { incoming.invite = invite; incoming.contactId = contactId; waiting.viaLink = viaLink; incoming.open() }
        // Answered: the wait for the other wallet's finish.
        onAccepted: (id) => { waiting.pairingId = id; waiting.open() }
        onFinishLink: (id, link) => { finish.pairingId = id; finish.name = o.nameOf(id); finish.link = link; finish.open() }
        onCheckWords: (id) => flow.checkWords(id)
        onCardBack: (id, name, link) => { cardBack.pairingId = id; cardBack.name = name; cardBack.link = link; cardBack.open() }
        onOutcome: (failure, name) => { outcome.failure = failure; outcome.name = name; outcome.open() }
    }
    // The devices module builds on this one: its page model and link dialog
    // are made by name and address when a code first comes.
    property var _devices: null
    property var _linkDialog: null
    function linkDevice(text) {
        if (!flow._linkDialog) {
            const c = Qt.createComponent("qrc:/qt/qml/Korvo/Screens/Devices/LinkDeviceDialog.qml")
            if (c.status !== Component.Ready) {
                console.warn("pairing: the device link dialog does not load:", c.errorString())
                return
            }
            flow._devices = Qt.createQmlObject("import Korvo.Screens.Devices; DevicesModel {}", flow, "devices")
            flow._devices.controller = Desk.controller
            flow._devices.texts = L10n.catalogue
            flow._linkDialog = c.createObject(flow, { model: flow._devices })
        }
        flow._linkDialog.openPasted(text)
    }
    function checkWords(id) {
        // The wait and the opener may both end in the same pairing's words: one dialog.
        if (waiting.visible && waiting.pairingId === id) waiting.close()
        if (check.visible && check.pairingId === id) return
        if (check.visible) check.close()
        check.pairingId = id
        check.open()
    }

    IncomingInviteDialog { id: incoming; opener: o }
    PairWaitingDialog {
        id: waiting
        onToast: (tone, title, text) => flow.toast(tone, title, text)
        onFinished: (id) => flow.checkWords(id)
        onFailed: (failure, name) => { if (!outcome.visible) { outcome.failure = failure; outcome.name = name; outcome.open() } }
    }
    FinishLinkDialog {
        id: finish
        onCopyText: (link) => o.copyFinish(link)
        onVerify: (id) => flow.checkWords(id)
        // Closed without "Verify": the hand-off ends here.
        onClosed: if (!check.visible) o.replyFinished(finish.pairingId)
    }
    CardBackDialog {
        id: cardBack
        property string pairingId
        onToast: (tone, title, text) => flow.toast(tone, title, text)
        onClosed: flow.checkWords(cardBack.pairingId)
    }
    CheckWordsDialog {
        id: check
        onToast: (tone, title, text) => flow.toast(tone, title, text)
        onClosed: o.replyFinished(check.pairingId)
        onOfferSave: (id, verified) => { saved.pairingId = id; saved.verified = verified; saved.open() }
        onFailed: (failure, name) => { if (!outcome.visible) { outcome.failure = failure; outcome.name = name; outcome.open() } }
    }
    PairedSaveDialog {
        id: saved
        onToast: (tone, title, text) => flow.toast(tone, title, text)
    }
    OutcomeDialog { id: outcome }
}

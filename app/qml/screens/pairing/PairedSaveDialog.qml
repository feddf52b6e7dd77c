import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing
import Korvo.Screens.Transfer

// After the check words of a pairing no contact holds: offers to put it in
// the contact book, as a new contact, into a contact the user picks, or
// (when one is named like it) into that contact. A pairing that disappears
// meanwhile closes the dialog.
EDialog {
    id: d
    property string pairingId
    // "They match" (verified) or "Skip for now".
    property bool verified: false
    signal toast(int tone, string title, string text)
    objectName: "paired-save-dialog"
    maxWidth: m.suggestionId !== "" ? 680 : 520
    tone: d.verified ? E.ToneOk : E.ToneWarn
    icon: d.verified ? "check-circle" : "lock"
    title: d.verified ? L10n.sasMatchedTitle(m.name) : L10n.sasSkippedTitle(m.name)
    closeLabel: L10n.commonClose()
    PairingSaveModel {
        id: m
        pairingId: d.pairingId
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => d.toast(tone, title, text)
        onSaved: d.close()
        // The dialogs it opened go with it: their save would find no pairing.
        onGoneChanged: if (gone) { saveNew.close(); picker.close(); if (d.visible) d.close() }
    }
    SaveContactDialog {
        id: saveNew
        name: m.contactName
        address: m.address
        onSaved: (name) => { if (name !== "") m.saveNew(name) }
    }
    ContactPickerDialog {
        id: picker
        description: L10n.deskConPickForPairing()
        onPicked: (contactId) => m.attachTo(contactId)
    }

    body: ColumnLayout {
        spacing: Theme.px(12)
        EText {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: d.verified ? L10n.sasMatchedBody(m.name) : L10n.sasSkippedBody(m.name)
            Accessible.name: text
        }
        EText {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            role: "label"
            text: L10n.pairSaveContactTitle(m.name)
            Accessible.name: text
        }
    }
    actions: [
        EButton {
            objectName: "desk-saved-not-now"
            visible: m.suggestionId === ""
            kind: E.Ghost; size: E.Sm
            text: L10n.pairNotNow()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "desk-saved-add-to"
            kind: E.Secondary; size: E.Sm
            enabled: !m.busy
            text: L10n.pairAddToAContact()
            Accessible.name: text
            onClicked: picker.open()
        },
        EButton {
            objectName: "desk-saved-new"
            kind: m.suggestionId === "" ? E.Primary : E.Secondary; size: E.Sm
            enabled: !m.busy
            text: L10n.pairSaveNewContact()
            Accessible.name: text
            onClicked: saveNew.open()
        },
        EButton {
            objectName: "desk-saved-add-to-named"
            visible: m.suggestionId !== ""
            kind: E.Primary; size: E.Sm
            enabled: !m.busy
            busy: m.busy
            text: L10n.pairAddToNamed(m.suggestionName)
            Accessible.name: text
            onClicked: m.attachSuggested()
        }
    ]
}

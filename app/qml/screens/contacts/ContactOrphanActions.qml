import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Contacts
import Korvo.Screens.Pairing
import Korvo.Screens.Transfer

// The ways a paired wallet that no contact holds gets into the contact book
// (the contact named like it, a new contact, a contact the user picks) and
// Remove pairing, which asks first. Used under the contacts page's row of
// such a pairing and, by its file, under Settings › Invoices.
Flow {
    id: a
    property string pairingId
    /// The pairing's label, named by the removal's question.
    property string label
    /// The start of the buttons' keys; the pairing id follows.
    property string keyPrefix: "contact-orphan"
    signal toast(int tone, string title, string text)
    spacing: Theme.px(8)
    ContactPairingModel {
        id: m
        orphanId: a.pairingId
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => a.toast(tone, title, text)
    }
    PairingSaveModel {
        id: save
        pairingId: a.pairingId
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => a.toast(tone, title, text)
    }
    SaveContactDialog {
        id: saveNew
        name: save.contactName
        address: save.address
        onSaved: (name) => { if (name !== "") save.saveNew(name) }
    }
    ContactPickerDialog {
        id: picker
        description: L10n.deskConPickForPairing()
        onPicked: (contactId) => save.attachTo(contactId)
    }
    RemovePairingDialog {
        id: removeDialog
        name: a.label
        onConfirmed: m.removePairing()
    }
    EButton {
        objectName: a.keyPrefix + "-add-to-named-" + a.pairingId
        visible: save.suggestionId !== ""
        kind: E.Primary; size: E.Sm
        enabled: !save.busy && !m.busy
        text: L10n.pairAddToNamed(save.suggestionName)
        Accessible.name: text
        onClicked: save.attachSuggested()
    }
    EButton {
        objectName: a.keyPrefix + "-new-" + a.pairingId
        kind: E.Secondary; size: E.Sm
        enabled: !save.busy && !m.busy
        text: L10n.pairSaveNewContact()
        Accessible.name: text
        onClicked: saveNew.open()
    }
    EButton {
        objectName: a.keyPrefix + "-add-to-" + a.pairingId
        kind: E.Secondary; size: E.Sm
        enabled: !save.busy && !m.busy
        text: L10n.pairAddToAContact()
        Accessible.name: text
        onClicked: picker.open()
    }
    EButton {
        objectName: a.keyPrefix + "-remove-" + a.pairingId
        kind: E.Danger; size: E.Sm
        enabled: !m.busy && !save.busy
        text: L10n.contactRemovePairing()
        Accessible.name: text
        onClicked: removeDialog.open()
    }
}

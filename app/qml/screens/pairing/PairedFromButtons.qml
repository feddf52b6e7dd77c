import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing
import Korvo.Screens.Transfer

// Under a payment that came through a pairing no contact holds: the ways
// into the contact book (the contact named like it, a new contact, a
// contact the user picks). Shows nothing otherwise.
Flow {
    id: f
    property alias txId: m.txId
    signal toast(int tone, string title, string text)
    objectName: "tx-paired-from"
    visible: m.offered
    spacing: Theme.px(8)
    PairingSaveModel {
        id: m
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => f.toast(tone, title, text)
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
    EButton {
        objectName: "tx-paired-add-to-named"
        visible: m.suggestionId !== ""
        kind: E.Primary; size: E.Sm
        enabled: !m.busy
        text: L10n.pairAddToNamed(m.suggestionName)
        Accessible.name: text
        onClicked: m.attachSuggested()
    }
    EButton {
        objectName: "tx-paired-new"
        kind: E.Secondary; size: E.Sm
        enabled: !m.busy
        text: L10n.pairSaveNewContact()
        Accessible.name: text
        onClicked: saveNew.open()
    }
    EButton {
        objectName: "tx-paired-add-to"
        kind: E.Secondary; size: E.Sm
        enabled: !m.busy
        text: L10n.pairAddToAContact()
        Accessible.name: text
        onClicked: picker.open()
    }
}

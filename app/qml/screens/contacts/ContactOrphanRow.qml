import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Contacts
import Korvo.Screens.Pairing
import Korvo.Screens.Transfer

// A paired wallet that no contact holds yet: its initials, its label with
// the compact trust mark of the pairing and "Not in contacts", and Remove
// the ways into the contact book (the contact named like it, a new contact,
// a contact the user picks) and Remove pairing, which asks first.
Rectangle {
    id: r
    // {id, label, badge}
    required property var orphan
    signal toast(int tone, string title, string text)
    objectName: "contact-orphan-" + orphan.id
    implicitHeight: line.implicitHeight + Theme.px(20)
    radius: Theme.px(8)
    color: "transparent"
    ContactPairingModel {
        id: m
        orphanId: r.orphan.id
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => r.toast(tone, title, text)
    }
    PairingSaveModel {
        id: save
        pairingId: r.orphan.id
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => r.toast(tone, title, text)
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
        name: r.orphan.label
        onConfirmed: m.removePairing()
    }
    ColumnLayout {
        id: line
        anchors.left: parent.left; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Theme.px(10); anchors.rightMargin: Theme.px(10)
        spacing: Theme.px(8)
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.px(12)
            EAvatar { name: r.orphan.label; size: 36; Layout.preferredWidth: width; Layout.preferredHeight: height }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.px(2)
                Accessible.role: Accessible.StaticText
                Accessible.name: r.orphan.badge && r.orphan.badge.label ? r.orphan.label + ", " + r.orphan.badge.label : r.orphan.label
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.px(8)
                    EText { text: r.orphan.label; role: "label"; elide: Text.ElideRight; Layout.fillWidth: true; Accessible.ignored: true }
                    TrustBadge { objectName: "contact-orphan-trust"; trust: r.orphan.badge || ({}); Accessible.ignored: true }
                }
                EText { text: L10n.pairNotInContacts(); role: "small"; color: Theme.textDim; Accessible.ignored: true }
            }
        }
        Flow {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(48)
            spacing: Theme.px(8)
            EButton {
                objectName: "contact-orphan-add-to-named-" + r.orphan.id
                visible: save.suggestionId !== ""
                kind: E.Primary; size: E.Sm
                enabled: !save.busy && !m.busy
                text: L10n.pairAddToNamed(save.suggestionName)
                Accessible.name: text
                onClicked: save.attachSuggested()
            }
            EButton {
                objectName: "contact-orphan-new-" + r.orphan.id
                kind: E.Secondary; size: E.Sm
                enabled: !save.busy && !m.busy
                text: L10n.pairSaveNewContact()
                Accessible.name: text
                onClicked: saveNew.open()
            }
            EButton {
                objectName: "contact-orphan-add-to-" + r.orphan.id
                kind: E.Secondary; size: E.Sm
                enabled: !save.busy && !m.busy
                text: L10n.pairAddToAContact()
                Accessible.name: text
                onClicked: picker.open()
            }
            EButton {
                objectName: "contact-orphan-remove-" + r.orphan.id
                kind: E.Danger; size: E.Sm
                enabled: !m.busy && !save.busy
                text: L10n.contactRemovePairing()
                Accessible.name: text
                onClicked: removeDialog.open()
            }
        }
    }
}

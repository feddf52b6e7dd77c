import QtQuick
import Korvo.Design
import Korvo.L10n

// Asks before a contact is deleted; only "Delete contact" goes on.
EDialog {
    id: d
    property string name
    // The body the detail gives: it says when the pairing ends with the contact.
    property string body
    signal confirmed()
    objectName: "delete-contact-dialog"
    tone: E.ToneRisk
    icon: "delete"
    title: L10n.deskConDeleteTitle(d.name)
    text: d.body !== "" ? d.body : L10n.deskConDeleteBody()
    closeLabel: L10n.commonClose()
    actions: [
        EButton {
            objectName: "delete-contact-keep"
            kind: E.Secondary; size: E.Sm
            text: L10n.deskConKeep()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "delete-contact-do"
            kind: E.Danger; size: E.Sm; icon: "delete"
            text: L10n.deskConDeleteAction()
            Accessible.name: text
            onClicked: { d.close(); d.confirmed() }
        }
    ]
}

import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.Screens.Pairing

// Every page of the contacts section hosts one: back at the window, the next
// pairing text on the clipboard is offered, and "Use it" opens it in the
// page's pairing flow (for the page's contact, when it pairs for one).
Item {
    id: look
    required property PairingFlow flow
    property string contactId: ""
    // The page shows this wallet's card: card links are taken too.
    property bool cardOpen: false
    PairingClipWatch {
        id: watch
        controller: Desk.controller
        calm: DeskModalWatch.count === 0
        cardOpen: look.cardOpen
        onOffer: (kind) => { dialog.kind = kind; dialog.name = ""; dialog.open() }
    }
    PairingClipDialog {
        id: dialog
        onAnswered: (use) => {
            if (!use) { watch.decline(); return }
            const link = watch.take()
            if (link !== "") look.flow.open(link, look.contactId)
        }
    }
}

import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing

// The dialogs of the pairing flow open for their screenshots: `arg.dialog`
// "incoming" (an invite that offers invoices) or "finish" (the finish link
// to send back) or "waiting" (the reply of `arg.pairingId` to send back).
Item {
    id: sheet
    property var arg: ({})
    PairingOpener { id: o; controller: Desk.controller; texts: L10n.catalogue }
    IncomingInviteDialog { id: incoming; opener: o }
    FinishLinkDialog { id: finish }
    PairWaitingDialog { id: waiting; viaLink: true }
    onArgChanged: {
        if (sheet.arg.dialog === "incoming") {
            incoming.invite = sheet.arg.invite
            incoming.open()
        } else if (sheet.arg.dialog === "finish") {
            finish.name = "Robin"
            finish.link = sheet.arg.link
            finish.open()
        } else if (sheet.arg.dialog === "waiting") {
            waiting.pairingId = sheet.arg.pairingId
            waiting.open()
        }
    }
}

import QtQuick
import Korvo.Design
import Korvo.Screens.Pairing

// The check-words dialog of `arg.pairingId` open for its screenshot, or with
// `arg.saved` the offer to save that pairing in the contacts that follows it.
Item {
    id: sheet
    property var arg: ({})
    CheckWordsDialog { id: check }
    PairedSaveDialog { id: saved; verified: true }
    onArgChanged: {
        if (!sheet.arg.pairingId) return
        if (sheet.arg.saved) { saved.pairingId = sheet.arg.pairingId; saved.open() }
        else { check.pairingId = sheet.arg.pairingId; check.open() }
    }
}

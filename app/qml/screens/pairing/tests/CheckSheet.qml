import QtQuick
import Korvo.Design
import Korvo.Screens.Pairing

// The check-words dialog of `arg.pairingId` open for its screenshot.
Item {
    id: sheet
    property var arg: ({})
    CheckWordsDialog { id: check }
    onArgChanged: if (sheet.arg.pairingId) { check.pairingId = sheet.arg.pairingId; check.open() }
}

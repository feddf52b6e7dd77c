import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Transfer

// The receiver's step of a payment by file: the sender's transaction goes
// in, the wallet signs it and writes the response.
SlateStepPage {
    objectName: "importtx-screen"
    finalize: false
    title: L10n.deskImpTitle()
    chooseTitle: L10n.deskImpChoose()
    chooseText: L10n.deskImpChooseText()
}

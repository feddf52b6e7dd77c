import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Transfer

// The sender's last step of a payment by file: the response goes in, the
// transaction is finalized and posted.
SlateStepPage {
    objectName: "finalize-screen"
    finalize: true
    title: L10n.deskFinTitle()
    chooseTitle: L10n.deskFinChoose()
    chooseText: L10n.deskFinChooseText()
}

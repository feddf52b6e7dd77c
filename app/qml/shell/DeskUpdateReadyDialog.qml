import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.ShellHost

// Offered once a downloaded update is verified: restart now, or later
// (the notice keeps offering the restart). The window frame makes and
// opens it when the update is ready.
EDialog {
    id: dlg
    objectName: "update-ready"
    icon: "refresh"
    tone: E.ToneGold
    title: L10n.deskUpdReadyTitle()
    text: L10n.deskUpdReadyBody()
    closeLabel: L10n.commonClose()
    actions: [
        EButton {
            objectName: "update-later"
            kind: E.Secondary
            size: E.Sm
            text: L10n.sasLater()
            onClicked: dlg.close()
        },
        EButton {
            objectName: "update-restart"
            size: E.Md
            text: L10n.deskUpdRestartNow()
            onClicked: {
                dlg.close()
                DeskHost.restartToUpdate()
            }
        }
    ]
}

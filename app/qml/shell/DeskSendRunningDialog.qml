import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.ShellHost

// Asked when the application should close while a send runs: close by
// itself once the send has finished, or stay open. The window frame makes
// and opens it at the close guard's question.
EDialog {
    id: dlg
    objectName: "sendRunningDialog"
    property bool answered: false
    icon: "warning"
    tone: E.ToneWarn
    title: L10n.deskBarSendRunningTitle()
    text: L10n.deskBarSendRunningBody()
    closeLabel: L10n.commonClose()
    onOpened: answered = false
    onClosed: if (!answered) DeskHost.closeGuard.answer(null)
    function choose(v) { answered = true; close(); DeskHost.closeGuard.answer(v) }
    actions: [
        EButton {
            objectName: "closeAfterSend"
            kind: E.Secondary
            size: E.Sm
            text: L10n.deskBarCloseAfterSend()
            onClicked: dlg.choose(true)
        },
        EButton {
            objectName: "keepOpen"
            size: E.Md
            text: L10n.deskBarKeepOpen()
            onClicked: dlg.choose(false)
        }
    ]
    Connections {
        target: DeskHost.closeGuard
        function onDismissAsk() { dlg.answered = true; dlg.close() }
    }
}

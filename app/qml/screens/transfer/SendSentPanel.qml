import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// A payment sent or queued: its amount, its place in Activity, another send.
ResultPanel {
    property SendModel vm
    objectName: vm.outcome.queuedName !== "" ? "send-queued" : "send-sent"
    visible: vm.outcome.kind === "sent"
    Layout.fillWidth: true
    Layout.maximumWidth: Theme.px(560)
    glyph: vm.outcome.queuedName !== "" ? "hourglass" : "check"
    heading: vm.outcome.title
    text: vm.outcome.body
    EText {
        objectName: "send-sent-amount"
        font.pixelSize: Theme.px(16)
        font.weight: 600
        text: vm.outcome.text + " MURA"
    }
    actions: [
        EButton {
            objectName: "send-view-tx"
            kind: E.Secondary
            text: L10n.deskSendViewTx()
            onClicked: Desk.nav.go("activity", vm.outcome.txId)
        },
        EButton {
            objectName: "send-new"
            kind: E.Ghost; size: E.Sm
            text: L10n.deskSendNewSend()
            onClicked: vm.newSend()
        }
    ]
}

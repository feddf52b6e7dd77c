import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// A payment by file written: the file, its QR code, and what comes next.
ResultPanel {
    property SendModel vm
    objectName: "send-file-ready"
    visible: vm.outcome.kind === "file"
    Layout.fillWidth: true
    heading: L10n.deskSendFileReadyTitle()
    text: L10n.deskSendFileReadyText()
    FileChip {
        Layout.fillWidth: true
        keyPrefix: "send-file"
        path: vm.outcome.kind === "file" ? vm.outcome.text : ""
        onFolderNotOpened: (p) => Desk.toast(L10n.deskSetLnodeFolderNotOpened() + "\n" + p, E.ToneWarn)
    }
    SlateQrPanel {
        Layout.fillWidth: true
        keyPrefix: "send-file"
        path: vm.outcome.kind === "file" ? vm.outcome.text : ""
    }
    actions: [
        EButton {
            objectName: "send-file-finalize"
            icon: "document"
            text: L10n.deskTxFinalize()
            onClicked: Desk.nav.go("finalize", undefined)
        },
        EButton {
            objectName: "send-file-activity"
            kind: E.Secondary
            text: L10n.deskFinViewActivity()
            onClicked: Desk.nav.go("activity", vm.outcome.txId)
        },
        EButton {
            objectName: "send-file-new"
            kind: E.Ghost; size: E.Sm
            text: L10n.deskSendNewSend()
            onClicked: vm.newSend()
        }
    ]
}

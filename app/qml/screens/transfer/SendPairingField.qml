import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The paired contact standing for the recipient: its name, trust badge
// and what its pairing says now.
EField {
    property SendModel vm
    objectName: "send-to-pairing"
    Layout.fillWidth: true
    visible: vm.method !== "file" && vm.form.pairingShown
    label: L10n.deskSendTo()
    error: vm.recipientError
    Rectangle {
        objectName: "send-picked-pairing"
        width: parent ? parent.width : 0
        implicitHeight: pairingCard.implicitHeight + Theme.px(16)
        radius: Theme.px(8)
        color: "transparent"
        border.color: Theme.line
        ColumnLayout {
            id: pairingCard
            x: Theme.px(8); y: Theme.px(8)
            width: parent.width - Theme.px(16)
            spacing: Theme.px(8)
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(12)
                EAvatar { name: vm.form.pairingName; size: 36; Accessible.ignored: true }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Theme.px(2)
                    RowLayout {
                        spacing: Theme.px(8)
                        EText { objectName: "send-pairing-name"; font.weight: 600; text: vm.form.pairingName }
                        TrustBadge {
                            objectName: "send-pairing-trust"
                            trust: vm.form.pairingTrust
                        }
                    }
                    EText {
                        Layout.fillWidth: true
                        role: "small"
                        color: Theme.textDim
                        wrapMode: Text.Wrap
                        text: L10n.sendRecipientPairing(vm.form.pairingName)
                    }
                }
                EButton {
                    objectName: "send-pairing-clear"
                    kind: E.Ghost; size: E.Sm
                    text: L10n.deskSendClear()
                    onClicked: vm.clearRecipient()
                }
            }
            EDivider { Layout.fillWidth: true; visible: vm.form.pairingReadout !== "" }
            RowLayout {
                objectName: "send-pairing-readout"
                visible: vm.form.pairingReadout !== ""
                Layout.fillWidth: true
                spacing: Theme.px(10)
                EIcon {
                    Layout.alignment: Qt.AlignTop
                    name: vm.form.pairingReadout === "mailbox" ? "lock" : vm.form.pairingReadout === "paused" ? "hourglass" : "warning"
                    size: 16
                    color: vm.form.pairingReadout === "keysChanged" || vm.form.pairingReadout === "noSealed"
                        ? Theme.toneStrong(E.ToneWarn) : Theme.textDim
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Theme.px(2)
                    EText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: vm.form.pairingLine1 }
                    EText {
                        visible: vm.form.pairingLine2 !== ""
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        role: "small"
                        color: Theme.textDim
                        text: vm.form.pairingLine2
                    }
                }
                EButton {
                    objectName: "send-pairing-check"
                    visible: vm.form.pairingReadout === "keysChanged"
                    kind: E.Secondary; size: E.Sm
                    text: L10n.noticeCheckWords()
                    onClicked: Desk.nav.go("pairPending", vm.form.pairingId)
                }
            }
        }
    }
}

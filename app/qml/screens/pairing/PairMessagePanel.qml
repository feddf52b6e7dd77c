import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Pairing

// By message: the invite to copy into any chat, then the wait for the reply
// (which comes back by itself or is pasted), then "Verify".
EPanel {
    id: p
    required property PairScreenModel vm
    objectName: "desk-pair-message-panel"
    title: L10n.pairWayMessage()
    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(14)
        PairSteps { Layout.fillWidth: true; step: p.vm.sent ? 2 : 1 }
        // Before the invite is sent.
        ColumnLayout {
            visible: !p.vm.sent
            Layout.fillWidth: true
            spacing: Theme.px(14)
            EText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: L10n.pairMessageLead() }
            PairNameField { vm: p.vm }
            EField {
                label: L10n.pairExpiresIn()
                ESegmented {
                    objectName: "desk-pair-expiry"
                    label: L10n.pairExpiresIn()
                    value: p.vm.ttlSeconds
                    segments: [
                        { value: 3600, label: L10n.pairExpiry1h() },
                        { value: 86400, label: L10n.pairExpiry24h() },
                        { value: 604800, label: L10n.pairExpiry7d() }
                    ]
                    onChosen: (v) => p.vm.ttlSeconds = v
                }
            }
            ESectionHead { Layout.fillWidth: true; title: L10n.pairWhatTheyReceive() }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: sample.implicitHeight + Theme.px(24)
                radius: Theme.px(8); color: Theme.surface; border.color: Theme.line
                EMonoText { id: sample; x: Theme.px(12); y: Theme.px(12); width: parent.width - Theme.px(24); text: p.vm.sampleMessage }
            }
            EText {
                Layout.fillWidth: true; wrapMode: Text.Wrap; role: "small"; color: Theme.textDim
                text: L10n.pairShareWarning()
            }
            EButton {
                objectName: "desk-pair-copy-invite"
                Layout.alignment: Qt.AlignRight
                kind: E.Primary; icon: "copy"
                text: L10n.pairCopyMessage()
                Accessible.name: text
                onClicked: p.vm.copyInvite()
            }
        }
        // The invite is out, and answered.
        RowLayout {
            visible: p.vm.sent && p.vm.answered
            Layout.fillWidth: true
            spacing: Theme.px(12)
            EText { objectName: "desk-pair-answered"; Layout.fillWidth: true; wrapMode: Text.Wrap; font.weight: 600; text: p.vm.answeredText }
            EButton {
                objectName: "desk-pair-verify-sent"
                kind: E.Primary; size: E.Sm
                text: L10n.noticeCheckWords()
                Accessible.name: text
                onClicked: p.vm.verifySent()
            }
        }
        // The invite is out, waiting for the reply.
        ColumnLayout {
            visible: p.vm.sent && !p.vm.answered
            Layout.fillWidth: true
            spacing: Theme.px(10)
            RowLayout {
                spacing: Theme.px(10)
                ESpinner {}
                EText {
                    font.weight: 600
                    text: L10n.pairAwaitReplyTitle()
                    Accessible.role: Accessible.AlertMessage; Accessible.name: text
                }
            }
            EText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: L10n.pairAwaitReplyBody() }
            EText { objectName: "desk-pair-sent-expiry"; visible: text !== ""; role: "small"; color: Theme.textDim; text: p.vm.sentExpiry }
            EText {
                visible: p.vm.net === "online"
                Layout.fillWidth: true; wrapMode: Text.Wrap; role: "small"; color: Theme.textDim
                text: L10n.pairByItself()
            }
            ENotice {
                Layout.fillWidth: true
                visible: p.vm.net === "online" && p.vm.relayDown !== ""
                tone: E.ToneWarn
                title: L10n.pairRelayUnreachableTitle()
                text: p.vm.relayDown
            }
            Flow {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                EButton {
                    objectName: "desk-pair-paste-reply"
                    kind: E.Primary; size: E.Sm; icon: "document"
                    text: L10n.pairPasteReply()
                    Accessible.name: text
                    onClicked: p.vm.pasteReply()
                }
                EButton {
                    objectName: "desk-pair-copy-again"
                    kind: E.Secondary; size: E.Sm; icon: "copy"
                    text: L10n.pairCopyMessage()
                    Accessible.name: text
                    onClicked: p.vm.copySentAgain()
                }
                EButton {
                    objectName: "desk-pair-cancel-sent"
                    kind: E.Danger; size: E.Sm
                    text: L10n.pairCancelInvite()
                    Accessible.name: text
                    onClicked: p.vm.cancelSent()
                }
            }
        }
    }
}

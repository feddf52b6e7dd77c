import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing

// The invited wallet's wait after it answered: by link, the reply to send
// back in the same chat (step 2 of 4), then the finish link to bring back
// (step 3 of 4); by words, the wait for the other wallet, with the answer
// to send by hand. It ends in the check words or in a failure's outcome.
EDialog {
    id: d
    property string pairingId
    property bool viaLink: false
    signal toast(int tone, string title, string text)
    // The wait is over: the check words of the pairing follow.
    signal finished(string pairingId)
    signal failed(string failure, string name)
    objectName: "desk-wait-dialog"
    maxWidth: d.viaLink ? 560 : 520
    dismissible: false
    title: d.viaLink ? (m.awaitingFinish ? L10n.pairAwaitFinishTitle() : L10n.pairReplyTitle())
                     : (m.reply !== "" ? L10n.pairSendByHand() : L10n.pairWaitingFinish(m.name))
    closeLabel: L10n.commonClose()
    PairWaitingModel {
        id: m
        pairingId: d.pairingId
        viaLink: d.viaLink
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => d.toast(tone, title, text)
        onFinished: (id) => { d.close(); d.finished(id) }
        onFailed: (failure, name) => { d.close(); d.failed(failure, name) }
    }
    onOpened: m.start()
    onClosed: m.stop()

    body: ColumnLayout {
        spacing: Theme.px(12)
        // By link: the reply, then the wait for the finish link.
        PairSteps { visible: d.viaLink; Layout.fillWidth: true; step: m.awaitingFinish ? 3 : 2 }
        EText {
            visible: d.viaLink && !m.awaitingFinish
            Layout.fillWidth: true; wrapMode: Text.Wrap
            text: L10n.pairReplyLead(m.name)
        }
        ESectionHead { visible: d.viaLink && !m.awaitingFinish; Layout.fillWidth: true; title: L10n.pairWhatTheyReceive() }
        Rectangle {
            visible: d.viaLink && !m.awaitingFinish
            Layout.fillWidth: true
            implicitHeight: Math.max(replyText.implicitHeight, Theme.px(24)) + Theme.px(24)
            radius: Theme.px(8); color: Theme.surface; border.color: Theme.line
            ESpinner { visible: m.reply === ""; anchors.centerIn: parent; size: 20 }
            EMonoText {
                id: replyText
                objectName: "desk-reply-text"
                visible: m.reply !== ""
                x: Theme.px(12); y: Theme.px(12); width: parent.width - Theme.px(24)
                text: m.replyMessage
            }
        }
        RowLayout {
            visible: d.viaLink && m.awaitingFinish
            Layout.fillWidth: true
            spacing: Theme.px(10)
            ESpinner { size: 18 }
            EText {
                Layout.fillWidth: true; wrapMode: Text.Wrap
                text: L10n.pairAwaitFinishBody(m.name)
                Accessible.name: text
                Accessible.role: Accessible.StaticText
            }
        }
        EText {
            visible: d.viaLink && m.awaitingFinish && m.net === "online"
            Layout.fillWidth: true; wrapMode: Text.Wrap; role: "small"
            text: L10n.pairByItself()
        }
        ENotice {
            objectName: "desk-wait-found"
            visible: d.viaLink && m.awaitingFinish && m.found
            Layout.fillWidth: true
            tone: E.ToneInfo
            title: L10n.pairClipTitle()
            text: L10n.pairClipFinish()
        }
        RowLayout {
            visible: d.viaLink && m.awaitingFinish && m.found
            spacing: Theme.px(8)
            EButton {
                kind: E.Secondary; size: E.Sm
                text: L10n.pairNotNow()
                Accessible.name: text
                onClicked: m.dismissFound()
            }
            EButton {
                objectName: "desk-wait-use"
                kind: E.Primary; size: E.Sm
                text: L10n.pairClipUse()
                Accessible.name: text
                onClicked: m.useFound()
            }
        }
        // By words: waiting, or the answer to send by hand.
        ESpinner { visible: !d.viaLink && m.reply === ""; Layout.alignment: Qt.AlignHCenter; size: 24 }
        EText {
            visible: !d.viaLink && m.reply === "" && m.net === "online"
            Layout.fillWidth: true; wrapMode: Text.Wrap
            text: L10n.pairWaitingBody()
        }
        ENotice {
            visible: !d.viaLink && m.reply === "" && (m.relayDown || m.net !== "online")
            Layout.fillWidth: true
            tone: m.net === "muraboxOff" ? E.ToneInfo : E.ToneWarn
            title: m.net === "online" ? L10n.pairRelayUnreachableTitle() : ""
            text: m.net === "muraboxOff" ? L10n.pairMuraboxOffNotice()
                : m.net === "offline" ? L10n.pairOfflineHint() : L10n.pairRelayUnreachableBody()
        }
        EText {
            visible: !d.viaLink && m.reply !== ""
            Layout.fillWidth: true; wrapMode: Text.Wrap
            text: L10n.pairByHandLead(m.name)
        }
        ESectionHead { visible: !d.viaLink && m.reply !== ""; Layout.fillWidth: true; title: L10n.pairByHandYourAnswer() }
        EMonoText {
            objectName: "desk-by-hand-text"
            visible: !d.viaLink && m.reply !== ""
            Layout.fillWidth: true
            text: m.reply
        }
        EText {
            visible: !d.viaLink && m.reply !== ""
            Layout.fillWidth: true; wrapMode: Text.Wrap; role: "small"
            text: L10n.pairByHandFooter(m.name)
        }
    }
    actions: [
        EButton {
            objectName: "desk-wait-by-hand"
            visible: !d.viaLink && m.reply === ""
            kind: E.Secondary; size: E.Sm
            text: L10n.pairSendByHand()
            Accessible.name: text
            onClicked: m.byHand()
        },
        EButton {
            objectName: "desk-wait-copy"
            visible: !d.viaLink && m.reply !== ""
            kind: E.Secondary; size: E.Sm; icon: "copy"
            text: L10n.commonCopy()
            Accessible.name: text
            onClicked: m.copyReply()
        },
        EButton {
            objectName: "desk-wait-close"
            kind: d.viaLink ? E.Secondary : E.Primary; size: E.Sm
            text: L10n.commonClose()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "desk-reply-copy"
            visible: d.viaLink
            kind: d.viaLink && m.awaitingFinish ? E.Secondary : E.Primary; size: E.Sm; icon: "copy"
            enabled: m.reply !== ""
            text: L10n.pairCopyMessage()
            Accessible.name: text
            onClicked: m.copyReply()
        },
        EButton {
            objectName: "desk-paste-finish"
            visible: d.viaLink && m.awaitingFinish
            kind: m.found ? E.Secondary : E.Primary; size: E.Sm
            text: L10n.pairPasteFinish()
            Accessible.name: text
            onClicked: m.pasteFinish()
        }
    ]
}

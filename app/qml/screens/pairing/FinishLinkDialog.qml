import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Pairing

// The inviter's last message: the finish link the other wallet needs to
// show the words, then the check words.
EDialog {
    id: d
    property string pairingId
    property string name
    property string link
    property bool _copied: false
    // "Verify" was pressed: the check words follow.
    signal verify(string pairingId)
    signal copyText(string text)
    objectName: "desk-finish-dialog"
    maxWidth: 560
    dismissible: false
    title: L10n.pairFinishTitle()
    closeLabel: L10n.commonClose()
    onOpened: d._copied = false
    body: ColumnLayout {
        spacing: Theme.px(12)
        PairSteps { Layout.fillWidth: true; step: 3 }
        EText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: L10n.pairFinishLead(d.name) }
        ESectionHead { Layout.fillWidth: true; title: L10n.pairWhatTheyReceive() }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: msg.implicitHeight + Theme.px(24)
            radius: Theme.px(8); color: Theme.surface; border.color: Theme.line
            EMonoText { id: msg; objectName: "desk-confirm-back-link"; x: Theme.px(12); y: Theme.px(12); width: parent.width - Theme.px(24); text: L10n.pairFinishMessage(d.link) }
        }
        EText { Layout.fillWidth: true; wrapMode: Text.Wrap; role: "small"; color: Theme.textDim; text: L10n.pairFinishThenCheck() }
    }
    actions: [
        EButton {
            objectName: "desk-confirm-back-check"
            kind: d._copied ? E.Primary : E.Secondary; size: E.Sm
            text: L10n.noticeCheckWords()
            Accessible.name: text
            onClicked: { const id = d.pairingId; d.verify(id); d.close() }
        },
        EButton {
            objectName: "desk-finish-copy"
            kind: d._copied ? E.Secondary : E.Primary; size: E.Sm; icon: "copy"
            text: L10n.pairCopyMessage()
            Accessible.name: text
            onClicked: { d.copyText(d.link); d._copied = true }
        }
    ]
}

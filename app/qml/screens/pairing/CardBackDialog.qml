import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// After pairing in person without a camera: this wallet's own pairing link to
// give the other side. "Copy" keeps the dialog open; "Verify" closes it. The
// caller shows the check words once it is closed, whichever way.
EDialog {
    id: d
    property string name
    property string link
    signal toast(int tone, string title, string text)
    objectName: "pair-card-back-dialog"
    maxWidth: 520
    title: L10n.pairCardBackTitle(d.name)
    closeLabel: L10n.commonClose()
    body: ColumnLayout {
        spacing: Theme.px(12)
        EText {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            role: "body"
            color: Theme.textDim
            text: L10n.pairCardBackBody(d.name)
            Accessible.name: text
        }
        EMonoText {
            objectName: "pair-card-back-link"
            Layout.fillWidth: true
            text: d.link
        }
    }
    actions: [
        EButton {
            objectName: "pair-card-back-copy"
            kind: E.Secondary; size: E.Sm; icon: "copy"
            text: L10n.commonCopy()
            Accessible.name: text
            onClicked: if (DesignText.copy(d.link)) d.toast(E.ToneOk, L10n.pairCopied(), "")
        },
        EButton {
            objectName: "pair-card-back-verify"
            kind: E.Primary; size: E.Sm
            text: L10n.noticeCheckWords()
            Accessible.name: text
            onClicked: d.close()
        }
    ]
}

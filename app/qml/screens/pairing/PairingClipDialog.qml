import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// A pairing link found on the clipboard: use it or not now.
EDialog {
    id: d
    // "invite", "reply", "confirm" or "card".
    property string kind: "invite"
    // The inviter's name, for an invite.
    property string name
    // true for "Use it", false for "Not now"; the close button answers nothing.
    signal answered(bool use)
    objectName: "pair-clip-dialog"
    maxWidth: 480
    title: L10n.pairClipTitle()
    closeLabel: L10n.commonClose()
    onOpened: useIt.forceActiveFocus()
    body: ColumnLayout {
        spacing: Theme.px(8)
        EText {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: d.kind === "reply" ? L10n.pairClipReply()
                : d.kind === "confirm" ? L10n.pairClipFinish()
                : d.kind === "card" ? L10n.pairClipCard()
                : d.name === "" ? L10n.pairClipInviteUnnamed() : L10n.pairClipInvite(d.name)
            Accessible.name: text
        }
        EBadge {
            visible: d.kind === "invite"
            label: L10n.pairNameClaimed()
            icon: "people"
            tone: E.ToneNeutral
            Accessible.name: label
        }
    }
    actions: [
        EButton {
            objectName: "pair-clip-not-now"
            kind: E.Secondary; size: E.Sm
            text: L10n.pairNotNow()
            Accessible.name: text
            onClicked: { d.close(); d.answered(false) }
        },
        EButton {
            id: useIt
            objectName: "pair-clip-use"
            kind: E.Primary; size: E.Sm
            text: L10n.pairClipUse()
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: { d.close(); d.answered(true) }
        }
    ]
}

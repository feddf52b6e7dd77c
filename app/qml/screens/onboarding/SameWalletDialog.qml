import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Screens.Onboarding
import Korvo.L10n

// The phrase belongs to a wallet in the list: open it, set a new password
// for it with this phrase, or cancel.
EDialog {
    id: d
    property var wallet: ({})
    signal chosen(string choice)
    property bool answered: false
    objectName: "same-wallet-dialog"
    title: L10n.deskOnbSameTitle()
    text: L10n.deskOnbSameBody()
    icon: "key"
    closeLabel: L10n.deskOnbCancel()
    onAboutToShow: answered = false
    onClosed: if (!answered) chosen("cancel")
    function answer(c) { answered = true; close(); chosen(c) }
    body: ColumnLayout {
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: info.implicitHeight + 2 * Theme.px(12)
            radius: Theme.px(8); color: Theme.raised; border.color: Theme.line
            Accessible.role: Accessible.Grouping
            Accessible.name: L10n.deskOnbSameWallet()
            RowLayout {
                id: info
                x: Theme.px(12); y: Theme.px(12); width: parent.width - 2 * Theme.px(12)
                spacing: Theme.px(8)
                EIcon { name: "key"; size: 16 }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    EText { objectName: "same-wallet-name"; text: d.wallet.name || ""; role: "label"; Layout.fillWidth: true; elide: Text.ElideRight }
                    EText { text: d.wallet.folder || ""; role: "mono"; color: Theme.textDim; Layout.fillWidth: true; elide: Text.ElideMiddle }
                }
            }
        }
        EText { Layout.topMargin: Theme.px(12); Layout.fillWidth: true; text: L10n.deskOnbSameNote(); role: "small"; wrapMode: Text.Wrap }
    }
    actions: [
        EButton { objectName: "same-wallet-cancel"; kind: E.Ghost; size: E.Sm; text: L10n.deskOnbCancel(); onClicked: d.answer("cancel") },
        EButton { objectName: "same-wallet-new-password"; kind: E.Secondary; text: L10n.deskOnbForgotTitle(); onClicked: d.answer("newPassword") },
        EButton { objectName: "same-wallet-open"; text: L10n.deskOnbSameOpen(); onClicked: d.answer("open") }
    ]
}

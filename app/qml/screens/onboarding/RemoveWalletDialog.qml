import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Onboarding

// Takes a wallet off this computer's list (its files stay) or, for the
// wallet open now, deletes it once its name is typed, its password given
// and the phrase said to be written down. A wallet that is not open offers
// the way to unlock it, since deleting needs it open. While a removal runs
// the dialog cannot be dismissed.
EDialog {
    id: d
    /// The wallet and the removal.
    required property RemoveWalletModel model
    readonly property bool _deleting: d.model.choice === "delete"
    objectName: "remove-wallet-dialog"
    maxWidth: 480
    icon: "delete"
    tone: E.ToneRisk
    closable: !d.model.busy
    dismissible: !d.model.busy
    title: L10n.deskSetDlgRemoveTitle(d.model.name)
    closeLabel: L10n.commonClose()
    onAboutToShow: { nameInput.text = ""; passwordInput.text = ""; d.model.start() }
    onClosed: d.model.finish()
    Connections {
        target: d.model
        function onCloseRequested() { d.close() }
    }
    body: EForm {
        onSubmit: if (d.model.ready) d.model.remove()
        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(12)
            ColumnLayout {
                objectName: "remove-wallet-what"
                Layout.fillWidth: true
                spacing: Theme.px(8)
                Accessible.role: Accessible.Grouping
                Accessible.name: L10n.deskSetDlgRemoveWhat()
                EChoiceCard {
                    objectName: "remove-wallet-from-list"
                    Layout.fillWidth: true
                    icon: "delete"
                    selected: d.model.choice === "list"
                    title: L10n.deskSetDlgRemoveFromList()
                    text: L10n.deskSetDlgRemoveFromListHint(d.model.folder)
                    onChosen: d.model.choose("list")
                }
                EChoiceCard {
                    objectName: "remove-wallet-delete"
                    visible: d.model.isOpen
                    Layout.fillWidth: true
                    icon: "delete"
                    selected: d._deleting
                    title: L10n.deskSetDlgDeleteWallet()
                    text: L10n.deskSetDlgRemoveDeleteHint(d.model.folder)
                    onChosen: d.model.choose("delete")
                }
            }
            EText {
                objectName: "remove-wallet-unlock-hint"
                visible: !d.model.isOpen
                Layout.fillWidth: true
                role: "small"
                wrapMode: Text.Wrap
                text: L10n.deskSetDlgRemoveUnlockHint()
            }
            ELink {
                objectName: "remove-wallet-unlock"
                visible: !d.model.isOpen
                enabled: !d.model.busy
                text: L10n.deskSetDlgRemoveUnlock()
                onClicked: d.model.unlockThis()
            }
            ENotice {
                objectName: "remove-wallet-irreversible"
                visible: d._deleting
                Layout.fillWidth: true
                tone: E.ToneRisk; icon: "warning"
                title: L10n.deskSetDlgRemoveIrreversible()
                text: L10n.deskSetDlgRemoveIrreversibleBody()
            }
            EField {
                visible: d._deleting
                Layout.fillWidth: true
                label: L10n.deskSetDlgRemoveName()
                hint: L10n.deskSetDlgRemoveTypeName(d.model.name)
                error: nameInput.text !== "" && !d.model.nameOk ? L10n.deskSetDlgRemoveNameMismatch() : ""
                EInput {
                    id: nameInput
                    objectName: "remove-wallet-name"
                    width: parent ? parent.width : 0
                    enabled: !d.model.busy
                    label: L10n.deskSetDlgRemoveName()
                    error: text !== "" && !d.model.nameOk
                    onTextChanged: d.model.typedName = text
                }
            }
            EField {
                visible: d._deleting
                Layout.fillWidth: true
                label: L10n.deskSetDlgPassword()
                EPasswordInput {
                    id: passwordInput
                    objectName: "remove-wallet-password"
                    width: parent ? parent.width : 0
                    enabled: !d.model.busy
                    label: L10n.deskSetDlgPassword()
                    revealLabel: L10n.deskOnbPasswordShow()
                    hideLabel: L10n.deskOnbPasswordHide()
                    onTextChanged: d.model.password = text
                }
            }
            ECheckbox {
                objectName: "remove-wallet-phrase-written"
                visible: d._deleting
                enabled: !d.model.busy
                value: d.model.phraseWritten
                label: L10n.deskSetDlgPhraseWritten()
                onToggled: (v) => d.model.phraseWritten = v
            }
            EText {
                objectName: "remove-wallet-error"
                visible: d.model.errorText !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.risk
                text: d.model.errorText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            RowLayout {
                objectName: "remove-wallet-removing"
                visible: d.model.busy
                spacing: Theme.px(8)
                ESpinner {}
                EText { role: "small"; text: L10n.deskSetDlgRemoving() }
            }
        }
    }
    actions: [
        EButton {
            objectName: "remove-wallet-cancel"
            kind: E.Ghost; size: E.Sm
            enabled: !d.model.busy
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "remove-wallet-remove"
            kind: E.Danger; size: E.Sm; icon: "delete"
            enabled: d.model.ready
            busy: d.model.busy
            text: d._deleting ? L10n.deskSetDlgDeleteWallet() : L10n.deskSetDlgRemoveFromList()
            Accessible.name: text
            onClicked: d.model.remove()
        }
    ]
}

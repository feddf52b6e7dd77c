import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Onboarding

// Takes a wallet whose folder is missing off this computer's list; its
// files stay where they were. Deleting the files as well needs the wallet
// unlocked, so the dialog offers the way there. While a removal runs the
// dialog cannot be dismissed.
EDialog {
    id: d
    /// The unlock page's model: the chosen wallet and the removal.
    required property UnlockModel model
    objectName: "remove-wallet-dialog"
    maxWidth: 480
    icon: "delete"
    tone: E.ToneRisk
    closable: !d.model.removing
    dismissible: !d.model.removing
    title: L10n.deskSetDlgRemoveTitle(d.model.selectedName)
    closeLabel: L10n.commonClose()
    onAboutToShow: d.model.clearRemoveError()
    Connections {
        target: d.model
        function onRemoved(name) { d.close() }
        function onRemoveDone() { d.close() }
    }
    body: ColumnLayout {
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
                selected: true
                title: L10n.deskSetDlgRemoveFromList()
                text: L10n.deskSetDlgRemoveFromListHint(d.model.selectedFolder)
            }
        }
        EText {
            objectName: "remove-wallet-unlock-hint"
            Layout.fillWidth: true
            role: "small"
            wrapMode: Text.Wrap
            text: L10n.deskSetDlgRemoveUnlockHint()
        }
        ELink {
            objectName: "remove-wallet-unlock"
            enabled: !d.model.removing
            text: L10n.deskSetDlgRemoveUnlock()
            onClicked: d.model.unlockToDelete()
        }
        EText {
            objectName: "remove-wallet-error"
            visible: d.model.removeError !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.risk
            text: d.model.removeError
            Accessible.role: Accessible.AlertMessage
        }
        RowLayout {
            objectName: "remove-wallet-removing"
            visible: d.model.removing
            spacing: Theme.px(8)
            ESpinner {}
            EText { role: "small"; text: L10n.deskSetDlgRemoving() }
        }
    }
    actions: [
        EButton {
            objectName: "remove-wallet-cancel"
            kind: E.Ghost; size: E.Sm
            enabled: !d.model.removing
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "remove-wallet-remove"
            kind: E.Danger; size: E.Sm; icon: "delete"
            enabled: !d.model.removing && d.model.selectedId !== ""
            busy: d.model.removing
            text: L10n.deskSetDlgRemoveFromList()
            Accessible.name: text
            onClicked: d.model.removeMissing()
        }
    ]
}

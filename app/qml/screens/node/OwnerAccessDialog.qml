import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The owner secret of a node of the user's own: pasted, or read from the
// node's secret file when it runs on this computer; handed to the node
// access, which checks it and keeps it in the desktop keyring. The field is
// emptied when the dialog closes.
EDialog {
    id: d
    property var model: null
    /// Asks for the secret file, starting in `folder`; answers through `model.picked`.
    signal pickRequested(string folder)
    objectName: "owner-access-dialog"
    title: d.model ? d.model.title : ""
    text: L10n.deskOwnDlgWhere()
    icon: "key"
    closable: !(d.model && d.model.busy)
    closeLabel: L10n.commonCancel()
    onAboutToShow: { field.text = ""; field.edit.forceActiveFocus() }
    onClosed: field.text = ""
    Connections {
        target: d.model
        function onFinished() { d.close() }
        function onFill(text) { field.text = text }
    }
    body: ColumnLayout {
        spacing: 0
        ENotice {
            visible: d.model !== null && d.model.plainWarning
            objectName: "owner-access-plain"
            Layout.fillWidth: true
            tone: E.ToneWarn
            title: L10n.deskOwnDlgPlainTitle()
            text: L10n.deskOwnDlgPlainText()
        }
        ECheckbox {
            visible: d.model !== null && d.model.plainWarning
            objectName: "owner-access-plain-again"
            Layout.topMargin: Theme.px(8)
            label: L10n.deskOwnDlgPlainAgain()
            value: d.model ? d.model.dontWarnAgain : false
            onToggled: (on) => d.model.dontWarnAgain = on
        }
        EText {
            Layout.topMargin: d.model && d.model.plainWarning ? Theme.px(16) : 0
            text: L10n.deskOwnDlgPaste()
            font.pixelSize: Theme.px(13); color: Theme.textDim
        }
        EPasswordInput {
            id: field
            objectName: "owner-access-secret"
            Layout.topMargin: Theme.px(4)
            Layout.fillWidth: true
            label: L10n.deskOwnDlgPaste()
            revealLabel: L10n.deskOnbPasswordShow()
            hideLabel: L10n.deskOnbPasswordHide()
            error: d.model !== null && d.model.errorText !== ""
            onTextChanged: if (d.model) d.model.edited()
            onAccepted: if (d.model && !d.model.busy) d.model.add(field.text)
        }
        EText {
            visible: d.model !== null && d.model.fileName !== ""
            Layout.topMargin: Theme.px(4)
            text: d.model ? L10n.deskOwnDlgFileRead(d.model.fileName) : ""
            font.pixelSize: Theme.px(12); color: Theme.textDim
        }
        EText {
            visible: d.model !== null && d.model.errorText !== ""
            objectName: "owner-access-error"
            Layout.topMargin: Theme.px(4)
            Layout.fillWidth: true
            text: d.model ? d.model.errorText : ""
            font.pixelSize: Theme.px(12); color: Theme.risk; wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
        }
        EButton {
            visible: d.model !== null && d.model.offerPick
            objectName: "owner-access-pick"
            Layout.topMargin: Theme.px(12)
            kind: E.Secondary; size: E.Sm
            icon: "document"
            text: L10n.deskOwnDlgPick()
            enabled: !(d.model && d.model.busy)
            onClicked: d.pickRequested(d.model.startFolder)
        }
    }
    actions: [
        EButton {
            objectName: "owner-access-cancel"; kind: E.Secondary; size: E.Sm
            text: L10n.commonCancel()
            enabled: !(d.model && d.model.busy)
            onClicked: d.close()
        },
        EButton {
            objectName: "owner-access-add"; kind: E.Primary; size: E.Sm
            text: L10n.deskSetPeersAdd()
            enabled: d.model !== null && !d.model.busy
            busy: d.model !== null && d.model.busy
            onClicked: d.model.add(field.text)
        }
    ]
}

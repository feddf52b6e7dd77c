import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// Deleting the built-in node's chain data: the button stays off until the
// word "delete" is typed; the node stops and the data goes, or the refusal is
// told and the dialog stays with its input.
EDialog {
    id: d
    property var model: null
    signal toast(string tone, string title, string detail)
    readonly property string word: "delete"
    objectName: "delete-chain-data-dialog"
    title: L10n.deskSetLndDeleteQuestion()
    text: d.model ? d.model.text : ""
    icon: "delete"
    tone: E.ToneRisk
    closable: !(d.model && d.model.busy)
    closeLabel: L10n.commonCancel()
    onAboutToShow: { if (model) model.open(); field.forceActiveFocus() }
    onClosed: if (model) model.close()
    Connections {
        target: d.model
        function onFinished() { d.close() }
        function onToast(tone, title, detail) { d.toast(tone, title, detail) }
    }
    body: ColumnLayout {
        spacing: Theme.px(8)
        EText {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            role: "small"; color: Theme.textDim
            // The word in place of the catalogue's marker, in the monospace style.
            text: d.model ? d.model.before + "<font face=\"" + Theme.mono + "\" color=\"" + Theme.text
                            + "\"><b>" + d.word + "</b></font>" + d.model.after : ""
            Accessible.name: d.model ? d.model.before + d.word + d.model.after : ""
        }
        EInput {
            id: field
            objectName: "delete-chain-data-word"
            Layout.fillWidth: true
            placeholder: d.word
            label: L10n.deskSetLndTypeToConfirmLabel(d.word)
            text: d.model ? d.model.typed : ""
            onTextChanged: if (d.model) d.model.typed = text
            onAccepted: if (d.model && d.model.ok && !d.model.busy) d.model.go()
        }
    }
    actions: [
        EButton {
            objectName: "delete-chain-data-cancel"; kind: E.Ghost; size: E.Sm
            text: L10n.commonCancel()
            onClicked: d.close()
        },
        EButton {
            objectName: "delete-chain-data-go"
            kind: E.Danger; size: E.Sm
            enabled: d.model !== null && d.model.ok && !d.model.busy
            busy: d.model !== null && d.model.busy
            text: L10n.deskSetLndDeleteTitle()
            onClicked: d.model.go()
        }
    ]
}

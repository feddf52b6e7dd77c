import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The recipient field: an address typed or pasted, a contact chosen, and
// the method a typed address switched to.
EField {
    id: field
    property SendModel vm
    /// The hidden edit the clipboard is read through.
    property TextEdit clipboard
    property alias input: toInput
    signal pickContact()
    Layout.fillWidth: true
    visible: vm.method !== "file" && !vm.form.pairingShown
    label: L10n.deskSendTo()
    error: vm.recipientError
    hint: L10n.deskSendToHelp()
    // The method a typed or pasted address switched to, for a few seconds.
    extra: EBadge {
        id: switchTag
        objectName: "send-switch-tag"
        readonly property string way: vm.switchedTo
        property string shown: ""
        onWayChanged: if (way !== "") shown = way
        readonly property bool link: shown === "http" || shown === "tor"
        visible: opacity > 0
        opacity: way !== "" ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: Theme.dur(160); easing.type: switchTag.way !== "" ? Easing.OutCubic : Easing.InCubic }
        }
        icon: link ? "http" : shown === "file" ? "document" : "murabox"
        label: shown === "http" ? L10n.methodDirectHttp() : shown === "tor" ? L10n.methodDirectTor()
            : shown === "file" ? L10n.sendMethodFile() : L10n.methodMurabox()
        live: way !== ""
        accessibleLabel: link ? L10n.deskSendSwitchedDirect()
            : shown === "file" ? L10n.deskSendSwitchedFile() : L10n.deskSendSwitchedMurabox()
    }
    RowLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(8)
        EInput {
            id: toInput
            objectName: "send-recipient"
            Layout.fillWidth: true
            placeholder: L10n.deskSendToHint()
            label: L10n.deskSendToSem()
            error: vm.recipientError !== ""
            onTextChanged: if (text !== vm.recipient) vm.setRecipient(text, false)
            // Enter takes the first suggestion while there are any.
            onAccepted: vm.form.suggestions.length > 0 ? vm.form.useSuggestion(0) : vm.openReview()
        }
        EIconButton {
            objectName: "send-to-clear"
            visible: toInput.text !== ""
            icon: "close"
            label: L10n.deskSendClearTo()
            tabStop: vm.form.suggestions.length === 0
            onClicked: vm.clearRecipient()
        }
        EButton {
            objectName: "send-contacts"
            kind: E.Secondary; size: E.Sm
            icon: "people"
            text: L10n.deskConTitle()
            onClicked: field.pickContact()
        }
        EButton {
            objectName: "send-paste"
            visible: toInput.text === ""
            kind: E.Secondary; size: E.Sm
            text: L10n.commonPaste()
            onClicked: {
                field.clipboard.text = ""
                field.clipboard.paste()
                if (field.clipboard.text === "") return
                // Dialogs the text leads to follow from the model's signals.
                vm.codes.pasteCode(field.clipboard.text)
            }
        }
    }
}

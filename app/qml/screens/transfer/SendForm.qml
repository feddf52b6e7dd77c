import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The send form: method, recipient, amount, message and the send options.
ColumnLayout {
    id: form
    property SendModel vm
    property string unit
    signal pickContact()
    Layout.fillWidth: true
    Layout.alignment: Qt.AlignTop
    spacing: Theme.px(16)
    ESegmented {
        id: methods
        objectName: "send-method"
        TourTarget.tourId: "send-methods"
        visible: vm.outcome.kind !== "file"
        label: L10n.deskSendMethodHeader()
        value: vm.method === "tor" ? "http" : vm.method
        segments: [
            { value: "murabox", label: L10n.sendMethodMurabox(), enabled: vm.network.muraboxEnabled, tooltip: vm.network.muraboxReason },
            { value: "http", label: L10n.sendMethodLink(), enabled: vm.network.linkEnabled, tooltip: vm.network.linkReason }
        ].concat(vm.network.fileOffered ? [{ value: "file", label: L10n.sendMethodFile(), tooltip: vm.network.fileNote }] : [])
        onChosen: function(v) { vm.method = v }
        Accessible.name: label
    }

    // What the chosen method does, in a picture and two lines.
    GridLayout {
        id: methodStrip
        objectName: "send-method-strip"
        visible: vm.outcome.kind !== "file"
        readonly property bool beside: width >= Theme.px(440)
        readonly property string family: vm.method === "tor" ? "http" : vm.method
        Layout.fillWidth: true
        columns: beside ? 2 : 1
        columnSpacing: Theme.px(16)
        rowSpacing: Theme.px(8)
        HeroArt {
            objectName: "send-method-art"
            Layout.preferredWidth: Theme.px(160)
            Layout.preferredHeight: Theme.px(96)
            method: methodStrip.family === "murabox" ? E.Murabox : methodStrip.family === "file" ? E.File : E.Http
            caption: methodStrip.family === "murabox" ? L10n.deskKitHeroCaptionMurabox()
                : methodStrip.family === "file" ? L10n.deskKitHeroCaptionFile() : L10n.deskKitHeroCaptionHttp()
            label: methodStrip.family === "murabox" ? L10n.deskKitHeroLabelMurabox()
                : methodStrip.family === "file" ? L10n.deskKitHeroLabelFile() : L10n.deskKitHeroLabelHttp()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: Theme.px(4)
            EText {
                objectName: "send-method-line1"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.weight: 600
                text: methodStrip.family === "murabox" ? L10n.deskSendMuraboxLine1()
                    : methodStrip.family === "file" ? L10n.deskSendFileLine1() : L10n.deskSendDirectLine1()
            }
            EText {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                role: "small"
                color: Theme.textDim
                text: methodStrip.family === "murabox" ? L10n.deskSendMuraboxLine2()
                    : methodStrip.family === "file" ? L10n.deskSendFileLine2() : L10n.deskSendDirectLine2()
            }
        }
    }
    EDivider { visible: vm.outcome.kind !== "file"; Layout.fillWidth: true }

    // A contact reached only through its pairing stands for the recipient.
    SendPairingField { vm: form.vm }

    SendRecipientField {
        id: recipientField
        vm: form.vm
        clipboard: pasteBuffer
        onPickContact: form.pickContact()
    }
    // The clipboard's text, read through a hidden edit.
    TextEdit { id: pasteBuffer; visible: false; Accessible.ignored: true }

    // Contacts whose name or address holds what is typed.
    SendSuggestions { vm: form.vm }

    // An onion address while Tor is off; HTTP going directly while Tor runs.
    ENotice {
        objectName: "send-needs-tor"
        visible: vm.network.torNote === "needs"
        Layout.fillWidth: true
        tone: E.ToneWarn
        title: L10n.deskSendNeedsTor()
        text: vm.network.torAvailable ? L10n.deskSendNeedsTorText() : L10n.deskSendNoTorBuild()
        actions: [
            EButton {
                objectName: "send-needs-tor-on"
                visible: vm.network.torAvailable
                kind: E.Secondary; size: E.Sm
                busy: vm.network.torSwitching
                enabled: !vm.network.torSwitching
                text: L10n.deskSetHttpTurnOnTor()
                onClicked: vm.network.turnOnTor()
            }
        ]
    }
    EText {
        objectName: "send-http-clearnet"
        visible: vm.network.torNote === "clearnet"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        role: "small"
        color: Theme.textDim
        text: L10n.deskSendHttpClearnet()
    }

    // The contact the recipient belongs to.
    Rectangle {
        objectName: "send-picked"
        visible: vm.form.picked.name !== undefined && vm.method !== "file"
        Layout.fillWidth: true
        implicitHeight: pickedRow.implicitHeight + Theme.px(16)
        radius: Theme.px(8)
        color: "transparent"
        border.color: Theme.line
        RowLayout {
            id: pickedRow
            x: Theme.px(8); y: Theme.px(8)
            width: parent.width - Theme.px(16)
            spacing: Theme.px(12)
            EAvatar { name: vm.form.picked.name !== undefined ? vm.form.picked.name : ""; size: 36; Accessible.ignored: true }
            EAddressLines {
                objectName: "send-picked-lines"
                Layout.fillWidth: true
                title: vm.form.picked.name !== undefined ? vm.form.picked.name : ""
                address: vm.form.picked.address !== undefined ? vm.form.picked.address : ""
                kind: vm.form.picked.kind !== undefined ? vm.form.picked.kind : E.KindNone
            }
            EButton {
                objectName: "send-picked-clear"
                kind: E.Ghost; size: E.Sm
                text: L10n.deskSendClear()
                onClicked: vm.clearRecipient()
            }
        }
    }

    ENotice {
        objectName: "send-code-banner"
        visible: vm.codes.codeBanner
        Layout.fillWidth: true
        tone: E.ToneInfo
        title: L10n.sendRequestTitle()
        text: vm.codes.codeLines.length > 0 ? vm.codes.codeLines.join("\n") : L10n.sendRequestCheck()
        textColor: vm.codes.codeLines.length > 0 ? Theme.toneStrong(E.ToneWarn) : Theme.textDim
        actions: [
            EIconButton {
                objectName: "send-code-dismiss"
                icon: "close"
                label: L10n.sendCodeDismiss()
                onClicked: vm.codes.dismissCode()
            }
        ]
    }

    // What the code's maker wrote about the payee: nobody checks it.
    SendCodeClaims { vm: form.vm }

    SendAmountField {
        id: amountField
        vm: form.vm
        unit: form.unit
    }
    EText {
        objectName: "send-confirming"
        visible: vm.form.confirmingText !== "" && vm.outcome.kind !== "file"
        // Under the amount field's note, as one block with the field.
        Layout.topMargin: -Theme.px(8)
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        role: "small"
        color: Theme.textDim
        text: vm.form.confirmingText
    }

    EField {
        visible: vm.outcome.kind !== "file"
        Layout.fillWidth: true
        label: L10n.deskSendMessage()
        hint: vm.codes.messageHelp
        error: vm.form.messageError
        trailingText: vm.form.messageCounter
        EInput {
            id: messageInput
            objectName: "send-message"
            width: parent ? parent.width : 0
            lines: 3
            label: L10n.deskSendMessage()
            // Typing and pasting stop at the byte limit without
            // touching the text around the caret.
            editFilter: (before, after) => vm.messageEdit(before, after)
            onTextChanged: if (text !== vm.message) vm.message = text
        }
    }

    SendAdvanced {
        visible: vm.outcome.kind !== "file" && vm.plan.advancedShown
        Layout.fillWidth: true
        strategy: vm.plan.strategy
        defaultStrategy: vm.plan.defaultStrategy
        split: vm.plan.split
        sendAll: vm.plan.sendAll
        outputsShown: vm.plan.outputsShown
        subtitle: vm.plan.advancedSubtitle
        onChooseStrategy: function(strategy) { vm.plan.chooseStrategy(strategy) }
        onChooseSplit: function(on) { vm.plan.chooseSplit(on) }
        onOpenOutputs: Desk.nav.go("outputs", undefined)
    }

    // Fields follow the model when it changes them (a code, a finished send).
    Connections {
        target: form.vm
        function onChanged() {
            if (recipientField.input.text !== vm.recipient) recipientField.input.text = vm.recipient
            if (amountField.input.text !== vm.amount) amountField.input.text = vm.amount
            if (messageInput.text !== vm.message) messageInput.text = vm.message
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The send page: method, recipient, amount and message; the one blocking
// notice; the review with the password; the outcome.
Item {
    id: screen
    objectName: "send-screen"
    readonly property string unit: "MURA"
    property var arg
    readonly property alias model: vm
    width: parent ? parent.width : Theme.px(960)
    height: parent ? parent.height : Theme.px(720)

    SendModel {
        id: vm
        controller: Desk.controller
        sending: Desk.sending
        l10n: L10n.catalogue
    }
    // A contact to pay, or the form left unfinished here before.
    Component.onCompleted: vm.start(screen.arg)
    Component.onDestruction: vm.leave()

    // Fields follow the model when it changes them (a code, a finished send).
    Connections {
        target: vm
        function onChanged() {
            if (toInput.text !== vm.recipient) toInput.text = vm.recipient
            if (amountInput.text !== vm.amount) amountInput.text = vm.amount
            if (messageInput.text !== vm.message) messageInput.text = vm.message
            // The consent to plain HTTP comes first; the review dialog then
            // follows the model's review.
            if (vm.needsPlainHttpConsent && !plainHttp.visible) plainHttp.open()
            else if (!vm.needsPlainHttpConsent && plainHttp.visible) plainHttp.close()
            if (vm.reviewShown && !review.opened) review.open()
            else if (!vm.reviewShown && review.opened) review.close()
            // An invite opened from a pairing link waits for the user's answer.
            if (vm.pairingOffered && !pairingOffer.visible) pairingOffer.open()
            else if (!vm.pairingOffered && pairingOffer.visible) pairingOffer.close()
        }
        function onPasswordRejected() { passwordInput.forceActiveFocus() }
        function onSlateRoute(route, text) { Desk.nav.go(route, text) }
        // What a pasted or typed text turned out to be, when the page asks about it.
        function onSlateOffered(text) {
            slateDialog.slate = text
            slateDialog.open()
        }
        function onPairingOffShown() { pairingOffDialog.open() }
        function onPairingCode(link) {
            screen.showCode(link, "people", L10n.scanPairingUnavailable(), L10n.scanPairingTitle())
        }
        function onToast(text, tone) {
            Desk.toast(text, tone === "ok" ? E.ToneOk : tone === "risk" ? E.ToneRisk : E.ToneInfo)
        }
    }


    property Item reviewBar: RowLayout {
        objectName: "send-review-bar"
        spacing: Theme.px(12)
        EText { role: "bodyDim"; text: L10n.deskSendTotal() }
        EText {
            objectName: "send-bar-total"
            Layout.fillWidth: true
            font.weight: 600
            text: vm.totalText !== "" && !vm.overSpendable ? vm.totalText + " " + screen.unit : "—"
        }
        EButton {
            objectName: "send-bar-review"
            text: vm.reviewLabel
            busy: vm.checking
            enabled: vm.canSend && !vm.checking && !vm.reviewing
            onClicked: vm.review()
        }
    }

    EPage {
        backLabel: L10n.deskKitBackAlt()
        anchors.fill: parent
        title: L10n.deskConSend()
        widthClass: E.Mid
        scroll: true
        onBack: function() { Desk.nav.back() }
        chip: TorChip { way: vm.torChipWay; label: vm.torChipLabel }
        // A narrow page: the total and the review button stay at the bottom.
        footer: !body.wide && vm.outcome === "" ? screen.reviewBar : null

        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(16)
            // Alt+Left does not leave a form that holds text.
            Keys.onPressed: (e) => {
                if (e.key === Qt.Key_Left && (e.modifiers & Qt.AltModifier) && vm.outcome !== "file"
                        && (vm.recipient !== "" || vm.amount !== "" || vm.message !== ""))
                    e.accepted = true
            }

            ENotice {
                objectName: "send-failed"
                visible: vm.failureText !== ""
                Layout.fillWidth: true
                tone: E.ToneRisk
                title: L10n.deskSendFailedTitle()
                text: vm.failureText
                actions: [
                    EButton {
                        objectName: vm.failureInActivity ? "send-failed-activity" : "send-failed-review"
                        kind: E.Secondary; size: E.Sm
                        text: vm.failureInActivity ? L10n.deskFinViewActivity() : L10n.deskSendReviewAgain()
                        onClicked: vm.failureInActivity ? Desk.nav.go("activity", undefined) : vm.review()
                    }
                ]
            }

            MuraboxDownNotice {
                id: relayNotice
                standalone: true
                visible: vm.blockKey === "murabox-down" && vm.failureText === "" && relayNotice.model.form !== ""
                Layout.fillWidth: true
            }

            ENotice {
                objectName: "send-action-failed"
                visible: vm.actionFailedTitle !== ""
                Layout.fillWidth: true
                tone: E.ToneRisk
                title: vm.actionFailedTitle
                text: vm.actionFailedText
                actions: [
                    EIconButton {
                        objectName: "send-action-failed-dismiss"
                        icon: "close"
                        label: L10n.sendCodeDismiss()
                        onClicked: vm.dismissActionFailure()
                    }
                ]
            }

            ENotice {
                objectName: vm.blockKey
                visible: vm.blockKey !== "" && vm.blockKey !== "murabox-down" && vm.failureText === "" && vm.outcome === ""
                Layout.fillWidth: true
                tone: vm.blockTone === "risk" ? E.ToneRisk : vm.blockTone === "info" ? E.ToneInfo
                    : vm.blockTone === "neutral" ? E.ToneNeutral : E.ToneWarn
                title: vm.blockTitle
                text: vm.blockText
                actions: [
                    EButton {
                        objectName: "send-turn-on"
                        visible: vm.blockActions.indexOf("turnOn") >= 0
                        kind: E.Secondary; size: E.Sm
                        busy: vm.turningOn
                        enabled: !vm.turningOn
                        text: vm.turnOnLabel
                        onClicked: vm.turnOn()
                    },
                    EButton {
                        objectName: "send-tor-retry"
                        visible: vm.blockActions.indexOf("torRetry") >= 0
                        kind: E.Secondary; size: E.Sm
                        enabled: !vm.torSwitching
                        text: L10n.commonRetry()
                        onClicked: vm.switchTor(true)
                    },
                    EButton {
                        objectName: "send-tor-off"
                        visible: vm.blockActions.indexOf("torOff") >= 0
                        kind: E.Ghost; size: E.Sm
                        enabled: !vm.torSwitching
                        text: L10n.deskRecvTurnTorOff()
                        onClicked: vm.switchTor(false)
                    },
                    EButton {
                        objectName: "send-notice-settings"
                        visible: vm.blockActions.indexOf("settings") >= 0
                        kind: E.Secondary; size: E.Sm
                        text: L10n.deskRecvSettings()
                        onClicked: Desk.nav.go("settingsReceiving", undefined)
                    },
                    EButton {
                        objectName: "send-notice-advanced"
                        visible: vm.blockActions.indexOf("advanced") >= 0
                        kind: E.Secondary; size: E.Sm
                        text: L10n.deskNetOpenAdvanced()
                        onClicked: Desk.nav.go("settingsAdvanced", undefined)
                    },
                    EButton {
                        objectName: "send-notice-node"
                        visible: vm.blockActions.indexOf("nodeSettings") >= 0
                        kind: E.Secondary; size: E.Sm
                        text: L10n.deskOvNodeSettings()
                        onClicked: Desk.nav.go("settingsNode", undefined)
                    }
                ]
            }

            // Outcome panels.
            ResultPanel {
                objectName: vm.queuedName !== "" ? "send-queued" : "send-sent"
                visible: vm.outcome === "sent"
                Layout.fillWidth: true
                Layout.maximumWidth: Theme.px(560)
                glyph: vm.queuedName !== "" ? "hourglass" : "check"
                heading: vm.outcomeTitle
                text: vm.outcomeBody
                EText {
                    objectName: "send-sent-amount"
                    font.pixelSize: Theme.px(16)
                    font.weight: 600
                    text: vm.outcomeText + " MURA"
                }
                actions: [
                    EButton {
                        objectName: "send-view-tx"
                        kind: E.Secondary
                        text: L10n.deskSendViewTx()
                        onClicked: Desk.nav.go("activity", vm.outcomeTxId)
                    },
                    EButton {
                        objectName: "send-new"
                        kind: E.Ghost; size: E.Sm
                        text: L10n.deskSendNewSend()
                        onClicked: vm.newSend()
                    }
                ]
            }
            ResultPanel {
                objectName: "send-file-ready"
                visible: vm.outcome === "file"
                Layout.fillWidth: true
                heading: L10n.deskSendFileReadyTitle()
                text: L10n.deskSendFileReadyText()
                FileChip {
                    Layout.fillWidth: true
                    keyPrefix: "send-file"
                    path: vm.outcome === "file" ? vm.outcomeText : ""
                    onFolderNotOpened: (p) => Desk.toast(L10n.deskSetLnodeFolderNotOpened() + "\n" + p, E.ToneWarn)
                }
                SlateQrPanel {
                    Layout.fillWidth: true
                    keyPrefix: "send-file"
                    path: vm.outcome === "file" ? vm.outcomeText : ""
                }
                actions: [
                    EButton {
                        objectName: "send-file-finalize"
                        icon: "document"
                        text: L10n.deskTxFinalize()
                        onClicked: Desk.nav.go("finalize", undefined)
                    },
                    EButton {
                        objectName: "send-file-activity"
                        kind: E.Secondary
                        text: L10n.deskFinViewActivity()
                        onClicked: Desk.nav.go("activity", vm.outcomeTxId)
                    },
                    EButton {
                        objectName: "send-file-new"
                        kind: E.Ghost; size: E.Sm
                        text: L10n.deskSendNewSend()
                        onClicked: vm.newSend()
                    }
                ]
            }

            // The form and the summary side by side on a wide page, else one
            // above the other; the summary carries the review button.
            GridLayout {
                id: body
                readonly property bool wide: width >= Theme.px(720)
                visible: vm.outcome !== "sent"
                Layout.fillWidth: true
                columns: wide ? 2 : 1
                columnSpacing: Theme.px(24)
                rowSpacing: Theme.px(24)
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: Theme.px(16)
                    ESegmented {
                        id: methods
                        objectName: "send-method"
                        TourTarget.tourId: "send-methods"
                        visible: vm.outcome !== "file"
                        label: L10n.deskSendMethodHeader()
                        value: vm.method === "tor" ? "http" : vm.method
                        segments: [
                            { value: "murabox", label: L10n.sendMethodMurabox(), enabled: vm.muraboxEnabled, tooltip: vm.muraboxReason },
                            { value: "http", label: L10n.sendMethodLink(), enabled: vm.linkEnabled, tooltip: vm.linkReason }
                        ].concat(vm.fileOffered ? [{ value: "file", label: L10n.sendMethodFile(), tooltip: vm.fileNote }] : [])
                        onChosen: function(v) { vm.method = v }
                        Accessible.name: label
                    }

                    // What the chosen method does, in a picture and two lines.
                    GridLayout {
                        id: methodStrip
                        objectName: "send-method-strip"
                        visible: vm.outcome !== "file"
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
                    EDivider { visible: vm.outcome !== "file"; Layout.fillWidth: true }

                    // A contact reached only through its pairing stands for the recipient.
                    EField {
                        objectName: "send-to-pairing"
                        Layout.fillWidth: true
                        visible: vm.method !== "file" && vm.pairingShown
                        label: L10n.deskSendTo()
                        error: vm.recipientError
                        Rectangle {
                            objectName: "send-picked-pairing"
                            width: parent ? parent.width : 0
                            implicitHeight: pairingCard.implicitHeight + Theme.px(16)
                            radius: Theme.px(8)
                            color: "transparent"
                            border.color: Theme.line
                            ColumnLayout {
                                id: pairingCard
                                x: Theme.px(8); y: Theme.px(8)
                                width: parent.width - Theme.px(16)
                                spacing: Theme.px(8)
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: Theme.px(12)
                                    EAvatar { name: vm.pairingName; size: 36; Accessible.ignored: true }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: Theme.px(2)
                                        RowLayout {
                                            spacing: Theme.px(8)
                                            EText { objectName: "send-pairing-name"; font.weight: 600; text: vm.pairingName }
                                            TrustBadge {
                                                objectName: "send-pairing-trust"
                                                trust: vm.pairingTrust
                                            }
                                        }
                                        EText {
                                            Layout.fillWidth: true
                                            role: "small"
                                            color: Theme.textDim
                                            wrapMode: Text.Wrap
                                            text: L10n.sendRecipientPairing(vm.pairingName)
                                        }
                                    }
                                    EButton {
                                        objectName: "send-pairing-clear"
                                        kind: E.Ghost; size: E.Sm
                                        text: L10n.deskSendClear()
                                        onClicked: vm.clearRecipient()
                                    }
                                }
                                EDivider { Layout.fillWidth: true; visible: vm.pairingReadout !== "" }
                                RowLayout {
                                    objectName: "send-pairing-readout"
                                    visible: vm.pairingReadout !== ""
                                    Layout.fillWidth: true
                                    spacing: Theme.px(10)
                                    EIcon {
                                        Layout.alignment: Qt.AlignTop
                                        name: vm.pairingReadout === "mailbox" ? "lock" : vm.pairingReadout === "paused" ? "hourglass" : "warning"
                                        size: 16
                                        color: vm.pairingReadout === "keysChanged" || vm.pairingReadout === "noSealed"
                                            ? Theme.toneStrong(E.ToneWarn) : Theme.textDim
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: Theme.px(2)
                                        EText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: vm.pairingLine1 }
                                        EText {
                                            visible: vm.pairingLine2 !== ""
                                            Layout.fillWidth: true
                                            wrapMode: Text.Wrap
                                            role: "small"
                                            color: Theme.textDim
                                            text: vm.pairingLine2
                                        }
                                    }
                                    EButton {
                                        objectName: "send-pairing-check"
                                        visible: vm.pairingReadout === "keysChanged"
                                        kind: E.Secondary; size: E.Sm
                                        text: L10n.noticeCheckWords()
                                        onClicked: Desk.nav.go("pairPending", vm.pairingId)
                                    }
                                }
                            }
                        }
                    }

                    EField {
                        Layout.fillWidth: true
                        visible: vm.method !== "file" && !vm.pairingShown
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
                                onAccepted: vm.suggestions.length > 0 ? vm.useSuggestion(0) : vm.review()
                            }
                            EIconButton {
                                objectName: "send-to-clear"
                                visible: toInput.text !== ""
                                icon: "close"
                                label: L10n.deskSendClearTo()
                                tabStop: vm.suggestions.length === 0
                                onClicked: vm.clearRecipient()
                            }
                            EButton {
                                objectName: "send-contacts"
                                kind: E.Secondary; size: E.Sm
                                icon: "people"
                                text: L10n.deskConTitle()
                                onClicked: contactPicker.open()
                            }
                            EButton {
                                objectName: "send-paste"
                                visible: toInput.text === ""
                                kind: E.Secondary; size: E.Sm
                                text: L10n.commonPaste()
                                onClicked: {
                                    pasteBuffer.text = ""
                                    pasteBuffer.paste()
                                    if (pasteBuffer.text === "") return
                                    // Dialogs the text leads to follow from the model's signals.
                                    vm.pasteCode(pasteBuffer.text)
                                }
                            }
                        }
                    }
                    // The clipboard's text, read through a hidden edit.
                    TextEdit { id: pasteBuffer; visible: false; Accessible.ignored: true }

                    // Contacts whose name or address holds what is typed.
                    Rectangle {
                        objectName: "send-suggestions"
                        visible: vm.suggestions.length > 0 && vm.method !== "file"
                        Layout.fillWidth: true
                        Layout.maximumWidth: Theme.px(480)
                        implicitHeight: suggestionRows.implicitHeight + Theme.px(8)
                        radius: Theme.px(8)
                        color: Theme.raised
                        border.color: Theme.line
                        Accessible.role: Accessible.List
                        Accessible.name: L10n.deskSendMatching()
                        ColumnLayout {
                            id: suggestionRows
                            x: Theme.px(4); y: Theme.px(4)
                            width: parent.width - Theme.px(8)
                            spacing: 0
                            Repeater {
                                model: vm.suggestions
                                Item {
                                    id: suggestion
                                    required property var modelData
                                    required property int index
                                    objectName: "send-suggestion-" + index
                                    Layout.fillWidth: true
                                    implicitHeight: suggestionLine.implicitHeight + Theme.px(12)
                                    activeFocusOnTab: true
                                    Accessible.role: Accessible.Button
                                    Accessible.name: modelData.name + ", " + modelData.address
                                    Accessible.onPressAction: vm.useSuggestion(index)
                                    Keys.onReturnPressed: vm.useSuggestion(index)
                                    Keys.onSpacePressed: vm.useSuggestion(index)
                                    EDivider { visible: suggestion.index > 0; width: parent.width; anchors.top: parent.top }
                                    Rectangle {
                                        anchors.fill: parent
                                        radius: Theme.px(6)
                                        color: suggestionMouse.containsMouse ? Theme.hover : "transparent"
                                    }
                                    FocusRing { visible: suggestion.activeFocus; radius_: Theme.px(6) }
                                    MouseArea {
                                        id: suggestionMouse
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: vm.useSuggestion(suggestion.index)
                                    }
                                    RowLayout {
                                        id: suggestionLine
                                        anchors.fill: parent
                                        anchors.margins: Theme.px(6)
                                        spacing: Theme.px(8)
                                        EAvatar { name: suggestion.modelData.name; size: 28; Accessible.ignored: true }
                                        EText {
                                            Layout.preferredWidth: Theme.px(120)
                                            elide: Text.ElideRight
                                            text: suggestion.modelData.name
                                            Accessible.ignored: true
                                        }
                                        EKindTag {
                                            visible: !suggestion.modelData.pairing
                                            kind: suggestion.modelData.kind
                                            Accessible.ignored: true
                                        }
                                        EShortAddress {
                                            visible: !suggestion.modelData.pairing
                                            Layout.fillWidth: true
                                            address: suggestion.modelData.address
                                            Accessible.ignored: true
                                        }
                                        PairingOnlyLine {
                                            visible: suggestion.modelData.pairing
                                            Layout.fillWidth: true
                                            name: suggestion.modelData.name
                                            trust: suggestion.modelData.trust
                                        }
                                    }
                                }
                            }
                            EText {
                                objectName: "send-suggestions-count"
                                Layout.fillWidth: true
                                Layout.margins: Theme.px(6)
                                role: "small"
                                color: Theme.textDim
                                text: vm.matchCountText
                            }
                        }
                    }

                    // An onion address while Tor is off; HTTP going directly while Tor runs.
                    ENotice {
                        objectName: "send-needs-tor"
                        visible: vm.torNote === "needs"
                        Layout.fillWidth: true
                        tone: E.ToneWarn
                        title: L10n.deskSendNeedsTor()
                        text: vm.torAvailable ? L10n.deskSendNeedsTorText() : L10n.deskSendNoTorBuild()
                        actions: [
                            EButton {
                                objectName: "send-needs-tor-on"
                                visible: vm.torAvailable
                                kind: E.Secondary; size: E.Sm
                                busy: vm.torSwitching
                                enabled: !vm.torSwitching
                                text: L10n.deskSetHttpTurnOnTor()
                                onClicked: vm.turnOnTor()
                            }
                        ]
                    }
                    EText {
                        objectName: "send-http-clearnet"
                        visible: vm.torNote === "clearnet"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        role: "small"
                        color: Theme.textDim
                        text: L10n.deskSendHttpClearnet()
                    }

                    // The contact the recipient belongs to.
                    Rectangle {
                        objectName: "send-picked"
                        visible: vm.picked.name !== undefined && vm.method !== "file"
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
                            EAvatar { name: vm.picked.name !== undefined ? vm.picked.name : ""; size: 36; Accessible.ignored: true }
                            EAddressLines {
                                objectName: "send-picked-lines"
                                Layout.fillWidth: true
                                title: vm.picked.name !== undefined ? vm.picked.name : ""
                                address: vm.picked.address !== undefined ? vm.picked.address : ""
                                kind: vm.picked.kind !== undefined ? vm.picked.kind : E.KindNone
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
                        visible: vm.codeBanner
                        Layout.fillWidth: true
                        tone: E.ToneInfo
                        title: L10n.sendRequestTitle()
                        text: vm.codeLines.length > 0 ? vm.codeLines.join("\n") : L10n.sendRequestCheck()
                        textColor: vm.codeLines.length > 0 ? Theme.toneStrong(E.ToneWarn) : Theme.textDim
                        actions: [
                            EIconButton {
                                objectName: "send-code-dismiss"
                                icon: "close"
                                label: L10n.sendCodeDismiss()
                                onClicked: vm.dismissCode()
                            }
                        ]
                    }

                    // What the code's maker wrote about the payee: nobody checks it.
                    Rectangle {
                        objectName: "send-code-claims"
                        visible: vm.claimName !== "" || vm.claimNote !== ""
                        Layout.fillWidth: true
                        implicitHeight: claims.implicitHeight + Theme.px(16)
                        color: "transparent"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: [
                            vm.claimName !== "" ? L10n.payeeNameLabel() + ": " + vm.claimName : "",
                            vm.claimNote !== "" ? L10n.payeeNoteLabel() + ": " + vm.claimNote : ""
                        ].filter(t => t !== "").join(". ")
                        Rectangle { width: Theme.px(3); height: parent.height; radius: Theme.px(2); color: Theme.lineStrong }
                        ColumnLayout {
                            id: claims
                            x: Theme.px(16); y: Theme.px(8)
                            width: parent.width - Theme.px(16)
                            spacing: Theme.px(4)
                            RowLayout {
                                visible: vm.claimName !== ""
                                spacing: Theme.px(6)
                                EText { role: "small"; text: L10n.payeeNameLabel(); Accessible.ignored: true }
                                EInfoHint {
                                    title: L10n.payeeUnverifiedTitle()
                                    text: L10n.payeeUnverifiedHint()
                                }
                            }
                            EText {
                                objectName: "send-code-label"
                                visible: vm.claimName !== ""
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: vm.claimName
                                Accessible.ignored: true
                            }
                            EText {
                                visible: vm.claimNote !== ""
                                role: "small"
                                text: L10n.payeeNoteLabel()
                                Accessible.ignored: true
                            }
                            EText {
                                objectName: "send-code-note"
                                visible: vm.claimNote !== ""
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: vm.claimNote
                                Accessible.ignored: true
                            }
                        }
                    }

                    EField {
                        visible: vm.outcome !== "file"
                        Layout.fillWidth: true
                        label: L10n.deskInvIssuerAmount()
                        error: vm.amountError
                        trailingText: vm.feeText !== "" ? L10n.deskSendNetworkFee() + " " + vm.feeText : ""
                        hint: vm.amountHelp !== "" ? vm.amountHelp : vm.availableText
                        RowLayout {
                            width: parent ? parent.width : 0
                            spacing: Theme.px(8)
                            EInput {
                                id: amountInput
                                objectName: "send-amount"
                                Layout.fillWidth: true
                                placeholder: "0"
                                label: L10n.deskSendAmountSem()
                                error: vm.amountError !== ""
                                // Digits, "." and "," only, typed or pasted.
                                editFilter: (before, after) => vm.amountEdit(after)
                                onTextChanged: if (text !== vm.amount) vm.amount = text
                                onAccepted: vm.review()
                            }
                            EText { role: "mono"; color: Theme.textDim; text: screen.unit; Accessible.ignored: true }
                            EButton {
                                objectName: "send-max"
                                kind: E.Secondary; size: E.Sm
                                busy: vm.maxRunning
                                enabled: !vm.maxRunning && Desk.controller.spendable > 0
                                text: L10n.deskSendAllButton()
                                onClicked: vm.sendAllNow()
                            }
                        }
                    }
                    EText {
                        objectName: "send-confirming"
                        visible: vm.confirmingText !== "" && vm.outcome !== "file"
                        // Under the amount field's note, as one block with the field.
                        Layout.topMargin: -Theme.px(8)
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        role: "small"
                        color: Theme.textDim
                        text: vm.confirmingText
                    }

                    EField {
                        visible: vm.outcome !== "file"
                        Layout.fillWidth: true
                        label: L10n.deskSendMessage()
                        hint: vm.messageHelp
                        error: vm.messageError
                        trailingText: vm.messageCounter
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
                        visible: vm.outcome !== "file" && vm.advancedShown
                        Layout.fillWidth: true
                        strategy: vm.strategy
                        defaultStrategy: vm.defaultStrategy
                        split: vm.split
                        sendAll: vm.sendAll
                        outputsShown: vm.outputsShown
                        subtitle: vm.advancedSubtitle
                        onChooseStrategy: function(strategy) { vm.chooseStrategy(strategy) }
                        onChooseSplit: function(on) { vm.chooseSplit(on) }
                        onOpenOutputs: Desk.nav.go("outputs", undefined)
                    }
                }

                // The summary: what the wallet's own estimate says the send costs,
                // what it locks, and what stays spendable meanwhile.
                EPanel {
                    objectName: "send-summary"
                    visible: vm.outcome !== "file"
                    Layout.alignment: Qt.AlignTop
                    Layout.fillWidth: !body.wide
                    Layout.preferredWidth: body.wide ? Theme.px(300) : -1
                    title: L10n.deskSendSummary()
                    ColumnLayout {
                        width: parent ? parent.width : 0
                        spacing: Theme.px(8)
                        SendSummaryLine {
                            key: "send-sum-amount"
                            label: L10n.deskTxFactAmount()
                            value: vm.amountText
                            risk: vm.overSpendable
                        }
                        SendSummaryLine {
                            key: "send-sum-fee"
                            label: L10n.deskSendNetworkFee()
                            value: vm.feeText
                        }
                        RowLayout {
                            objectName: "send-sum-split"
                            visible: vm.splitLine !== ""
                            Layout.fillWidth: true
                            spacing: Theme.px(6)
                            EIcon { name: "split"; size: 14 }
                            EText {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                role: "small"
                                text: vm.splitLine
                            }
                            EInfoHint {
                                title: L10n.deskSendSplitWhyLabel()
                                text: vm.splitWhy
                            }
                        }
                        EDivider { Layout.fillWidth: true }
                        SendSummaryLine {
                            key: "send-sum-total"
                            label: L10n.deskSendTotal()
                            value: vm.overSpendable ? "" : vm.totalText
                            strong: true
                        }
                        SendSummaryLine {
                            key: "send-sum-balance-after"
                            label: L10n.deskSendBalanceAfter()
                            value: vm.balanceAfterText
                            dim: true
                        }
                        SendSummaryLine {
                            key: "send-sum-spendable"
                            label: L10n.deskSendSpendableUntil()
                            value: vm.summaryShown && !vm.overSpendable ? vm.spendableAfterText : ""
                            warning: vm.lockedAll
                        }
                        EText {
                            objectName: "send-sum-lock"
                            visible: vm.lockCaption !== ""
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            role: "small"
                            color: vm.lockedAll ? Theme.toneStrong(E.ToneWarn) : Theme.textDim
                            text: vm.lockCaption
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        EText {
                            objectName: "send-sum-strategy"
                            visible: vm.strategyLine !== ""
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            role: "small"
                            text: vm.strategyLine
                        }
                        EText {
                            objectName: "send-sum-updating"
                            visible: vm.updating
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            role: "small"
                            text: L10n.deskSendUpdating()
                        }
                        EButton {
                            objectName: "send-review"
                            visible: vm.outcome !== "file" && body.wide
                            Layout.fillWidth: true
                            text: vm.reviewLabel
                            busy: vm.checking
                            enabled: vm.canSend && !vm.checking && !vm.reviewing
                            onClicked: vm.review()
                        }
                        EText {
                            objectName: "send-sum-hint"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            role: "small"
                            color: vm.hintRisk ? Theme.risk : Theme.textDim
                            text: vm.hint
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }

    // A pasted transaction file's text: offered to the page that reads it.
    EDialog {
        id: slateDialog
        objectName: "send-slate-dialog"
        property string slate
        icon: "document"
        title: L10n.slateFileTitle()
        text: L10n.scanSlateTextBody()
        closeLabel: L10n.deskKitCloseEsc()
        onClosed: slate = ""
        actions: [
            EButton {
                objectName: "send-slate-cancel"
                kind: E.Secondary
                text: L10n.commonCancel()
                onClicked: slateDialog.close()
            },
            EButton {
                objectName: "send-slate-open"
                text: L10n.sendSlateTextOpen()
                onClicked: {
                    const t = slateDialog.slate
                    slateDialog.close()
                    vm.openSlate(t)
                }
            }
        ]
    }

    // A pasted text the page cannot use, shown with a copy action.
    CodeDialog { id: codeDialog }
    function showCode(text, icon, description, title) {
        codeDialog.show(text, vm.previewOf(text), icon, description, title)
    }

    ContactPickerDialog {
        id: contactPicker
        onPicked: function(contactId) { vm.useContact(contactId) }
    }

    // Pairing with the wallet that sent an invite link: the name it chose
    // (not checked) and the name this wallet is shown under.
    EDialog {
        id: pairingOffer
        objectName: "send-pairing-offer"
        icon: "people"
        title: L10n.pairIncomingTitle(vm.pairingOfferName)
        text: L10n.pairIncomingBody(vm.pairingOfferName)
        closable: !vm.pairingBusy
        closeLabel: L10n.deskKitCloseEsc()
        onAboutToShow: seenAsInput.text = vm.pairingSeenAs
        onClosed: if (vm.pairingOffered) vm.declinePairing()
        body: EField {
            label: L10n.pairSeenAs()
            error: vm.pairingOfferError
            EInput {
                id: seenAsInput
                objectName: "send-pairing-seen-as"
                width: parent ? parent.width : 0
                label: L10n.pairSeenAs()
                error: vm.pairingOfferError !== ""
                enabled: !vm.pairingBusy
                onAccepted: vm.acceptPairing(text)
            }
        }
        actions: [
            EButton {
                objectName: "send-pairing-not-now"
                kind: E.Secondary; size: E.Sm
                enabled: !vm.pairingBusy
                text: L10n.pairNotNow()
                onClicked: vm.declinePairing()
            },
            EButton {
                objectName: "desk-incoming-pair"
                size: E.Sm
                busy: vm.pairingBusy
                text: L10n.pairTitle()
                onClicked: vm.acceptPairing(seenAsInput.text)
            }
        ]
    }

    // A pasted pairing link while pairing is switched off.
    ExperimentalOffDialog {
        id: pairingOffDialog
        keyPrefix: "send-pairing-off"
        onOpenAdvanced: vm.openExperimental()
    }

    PlainHttpDialog {
        id: plainHttp
        title: L10n.deskSendPlainTitle()
        text: L10n.deskSendPlainDesc()
        closeLabel: L10n.deskKitCloseEsc()
        cancelLabel: L10n.commonCancel()
        confirmLabel: L10n.deskSendPlainConfirm()
        onAnswered: (yes) => yes ? vm.acceptPlainHttp() : vm.declinePlainHttp()
    }

    EDialog {
        id: review
        objectName: "send-review-dialog"
        title: L10n.deskSendReviewTitle()
        text: L10n.deskSendReviewDesc()
        closable: !vm.busy
        dismissible: false
        closeLabel: L10n.deskKitCloseEsc()
        onClosed: if (vm.reviewing) vm.cancelReview()
        body: ColumnLayout {
            spacing: Theme.px(12)
            EBadge {
                objectName: "send-review-pasted"
                visible: vm.reviewPasted
                icon: "copy"
                label: L10n.sendOriginPasted()
            }
            EText { objectName: "send-review-amount"; role: "h2"; tabular: true; text: vm.reviewAmount + " MURA" }
            // The recipient: the paired wallet, or the address with its check characters.
            RowLayout {
                objectName: "send-review-recipient"
                visible: vm.reviewTo !== ""
                Layout.fillWidth: true
                spacing: Theme.px(24)
                EText {
                    Layout.preferredWidth: Theme.px(140)
                    Layout.alignment: Qt.AlignTop
                    role: "bodyDim"
                    text: L10n.deskSendReviewTo()
                    Accessible.ignored: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Theme.px(4)
                    EText {
                        objectName: "send-review-name"
                        visible: vm.reviewName !== ""
                        Layout.fillWidth: true
                        font.weight: 600
                        wrapMode: Text.Wrap
                        text: vm.reviewName
                    }
                    EText {
                        objectName: "send-review-host"
                        visible: vm.reviewHost !== ""
                        Layout.fillWidth: true
                        role: "small"
                        wrapMode: Text.Wrap
                        text: vm.reviewHost
                    }
                    EText {
                        objectName: "send-review-pairing"
                        visible: vm.reviewPairingLine !== ""
                        Layout.fillWidth: true
                        role: "small"
                        color: Theme.textDim
                        wrapMode: Text.Wrap
                        text: vm.reviewPairingLine
                    }
                    // The address as plain text for the window tests; shown marked below.
                    Item {
                        objectName: "send-review-to"
                        property string text: vm.reviewTo
                        visible: vm.reviewPairingLine === ""
                        Layout.fillWidth: true
                        implicitHeight: reviewAddress.implicitHeight
                        TextEdit {
                            id: reviewAddress
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            textFormat: TextEdit.RichText
                            font.family: Theme.mono
                            font.pixelSize: Theme.px(13)
                            color: Theme.text
                            selectionColor: Theme.accent
                            readonly property var parts: vm.reviewCheck
                            function esc(t) { return (t || "").replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
                            function mark(t) { return "<span style=\"color:" + Theme.accent + ";font-weight:600\">" + esc(t) + "</span>" }
                            text: parts.marked ? mark(parts.first) + esc(parts.middle) + mark(parts.last) + esc(parts.tail) : esc(parts.first)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: vm.reviewTo
                        }
                    }
                    EText {
                        objectName: "send-review-check"
                        visible: vm.reviewPairingLine === ""
                        Layout.fillWidth: true
                        role: "small"
                        color: Theme.textDim
                        wrapMode: Text.Wrap
                        text: L10n.deskSendCheckChars()
                    }
                }
            }
            Repeater {
                model: [
                    { key: "send-review-via", label: L10n.deskSendFactVia(), value: vm.reviewVia },
                    { key: "send-review-fee", label: L10n.deskSendNetworkFee(), value: vm.reviewFee },
                    { key: "send-review-total", label: L10n.deskSendTotal(), value: vm.reviewTotal },
                    { key: "send-review-locks", label: L10n.deskSendFactLocks(), value: vm.reviewLocks },
                    { key: "send-review-strategy", label: L10n.deskSendFactStrategy(), value: vm.reviewStrategy },
                    { key: "send-review-message", label: L10n.deskSendMessage(), value: vm.reviewMessage }
                ]
                RowLayout {
                    required property var modelData
                    visible: modelData.value !== ""
                    Layout.fillWidth: true
                    spacing: Theme.px(24)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.label + ": " + modelData.value
                    EText {
                        Layout.preferredWidth: Theme.px(140)
                        role: "bodyDim"
                        wrapMode: Text.Wrap
                        text: modelData.label
                        Accessible.ignored: true
                    }
                    EText {
                        objectName: modelData.key
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: modelData.value
                        Accessible.ignored: true
                    }
                    // A code's plain-http address: not encrypted on the way.
                    EBadge {
                        objectName: modelData.key + "-plain-http"
                        visible: modelData.key === "send-review-via" && vm.reviewPlainHttp
                        tone: E.ToneWarn
                        icon: "warning"
                        label: L10n.sendPlainHttpRow()
                    }
                }
            }
            EText {
                objectName: "send-review-note"
                visible: vm.reviewNote !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                role: "small"
                text: vm.reviewNote
            }
            ENotice {
                objectName: "send-queued-notice"
                visible: vm.reviewQueues && !vm.busy
                Layout.fillWidth: true
                tone: E.ToneInfo
                title: L10n.sendQueuedMuraboxOff()
            }
            ENotice {
                objectName: "send-relay-unknown"
                visible: vm.reviewUnknownRelay !== "" && !vm.busy
                Layout.fillWidth: true
                tone: E.ToneWarn
                title: L10n.deskSendRelayUnknownTitle()
                text: vm.reviewUnknownRelay !== "" ? L10n.deskSendRelayUnknownText(vm.reviewUnknownRelay) : ""
            }
            ENotice {
                objectName: "send-fee-changed"
                visible: vm.feeChangedText !== "" && !vm.busy
                Layout.fillWidth: true
                tone: E.ToneWarn
                title: L10n.deskSendFeeChangedTitle()
                text: vm.feeChangedText
            }
            ENotice {
                objectName: "send-unverified"
                visible: vm.needsUnverifiedConsent
                Layout.fillWidth: true
                tone: E.ToneWarn
                title: L10n.sendUnverifiedTitle()
                text: L10n.sendUnverifiedText(vm.reviewTo)
                actions: [
                    EButton {
                        objectName: "send-unverified-accept"
                        kind: E.Secondary; size: E.Sm
                        text: L10n.sendUnverifiedSend()
                        onClicked: vm.acceptUnverified()
                    }
                ]
            }
            EField {
                visible: !vm.busy
                Layout.fillWidth: true
                label: L10n.deskOnbStepPassword()
                hint: vm.passwordError === "" ? L10n.deskSendPasswordHelp() : ""
                EPasswordInput {
                    id: passwordInput
                    objectName: "send-password"
                    width: parent ? parent.width : 0
                    label: L10n.deskOnbStepPassword()
                    error: vm.passwordError !== ""
                    onTextChanged: vm.clearPasswordError()
                    onAccepted: vm.confirm(text)
                }
            }
            // The password's error, announced when it appears.
            RowLayout {
                visible: vm.passwordError !== "" && !vm.busy
                Layout.fillWidth: true
                spacing: Theme.px(6)
                EIcon { name: "error"; size: Theme.px(16); color: Theme.risk; Layout.alignment: Qt.AlignTop }
                EText {
                    objectName: "send-password-error"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    role: "small"
                    color: Theme.risk
                    font.weight: 500
                    text: vm.passwordError
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
            EText {
                visible: vm.busy
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                role: "small"
                text: vm.reviewBusyText
            }
        }
        actions: [
            EButton {
                objectName: "send-review-cancel"
                kind: E.Ghost
                enabled: !vm.busy
                text: L10n.deskSendReviewBack()
                onClicked: vm.cancelReview()
            },
            EButton {
                objectName: "send-confirm"
                busy: vm.busy
                enabled: !vm.busy && passwordInput.text !== "" && !vm.needsUnverifiedConsent
                text: vm.confirmLabel
                onClicked: {
                    const p = passwordInput.text
                    vm.confirm(p)
                }
            }
        ]
    }

}

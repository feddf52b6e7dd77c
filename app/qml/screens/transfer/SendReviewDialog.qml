import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The review: what the send pays, to whom and how, the checks it asks
// for, and the password that confirms it.
EDialog {
    property SendModel vm
    property alias passwordInput: passwordInput
    id: review
    objectName: "send-review-dialog"
    title: L10n.deskSendReviewTitle()
    text: L10n.deskSendReviewDesc()
    closable: !vm.review.busy
    dismissible: false
    closeLabel: L10n.deskKitCloseEsc()
    onClosed: if (vm.review.active) vm.cancelReview()
    // The password is what the review asks for: it has the keys, and the
    // dialog scrolls to it where the window is too short for all of it.
    onOpened: if (passwordInput.visible) passwordInput.forceActiveFocus()
    body: ColumnLayout {
        spacing: Theme.px(12)
        EBadge {
            objectName: "send-review-pasted"
            visible: vm.reviewPasted
            icon: "copy"
            label: L10n.sendOriginPasted()
        }
        EText { objectName: "send-review-amount"; role: "h2"; tabular: true; text: vm.review.amount + " MURA" }
        // The recipient: the paired wallet, or the address with its check characters.
        RowLayout {
            objectName: "send-review-recipient"
            visible: vm.review.to !== ""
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
                    visible: vm.review.name !== ""
                    Layout.fillWidth: true
                    font.weight: 600
                    wrapMode: Text.Wrap
                    text: vm.review.name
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
                    visible: vm.review.pairingLine !== ""
                    Layout.fillWidth: true
                    role: "small"
                    color: Theme.textDim
                    wrapMode: Text.Wrap
                    text: vm.review.pairingLine
                }
                // The address as plain text for the window tests; shown marked below.
                Item {
                    objectName: "send-review-to"
                    property string text: vm.review.to
                    visible: vm.review.pairingLine === ""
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
                        readonly property var parts: vm.review.check
                        function esc(t) { return (t || "").replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
                        function mark(t) { return "<span style=\"color:" + Theme.accent + ";font-weight:600\">" + esc(t) + "</span>" }
                        text: parts.marked ? mark(parts.first) + esc(parts.middle) + mark(parts.last) + esc(parts.tail) : esc(parts.first)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: vm.review.to
                    }
                }
                EText {
                    objectName: "send-review-check"
                    visible: vm.review.pairingLine === ""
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
                { key: "send-review-via", label: L10n.deskSendFactVia(), value: vm.review.via },
                { key: "send-review-fee", label: L10n.deskSendNetworkFee(), value: vm.review.fee },
                { key: "send-review-total", label: L10n.deskSendTotal(), value: vm.review.total },
                { key: "send-review-locks", label: L10n.deskSendFactLocks(), value: vm.plan.reviewLocks },
                { key: "send-review-strategy", label: L10n.deskSendFactStrategy(), value: vm.plan.reviewStrategy },
                { key: "send-review-message", label: L10n.deskSendMessage(), value: vm.review.message }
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
            visible: vm.plan.reviewNote !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            role: "small"
            text: vm.plan.reviewNote
        }
        ENotice {
            objectName: "send-queued-notice"
            visible: vm.review.queues && !vm.review.busy
            Layout.fillWidth: true
            tone: E.ToneInfo
            title: L10n.sendQueuedMuraboxOff()
        }
        ENotice {
            objectName: "send-relay-unknown"
            visible: vm.review.unknownRelay !== "" && !vm.review.busy
            Layout.fillWidth: true
            tone: E.ToneWarn
            title: L10n.deskSendRelayUnknownTitle()
            text: vm.review.unknownRelay !== "" ? L10n.deskSendRelayUnknownText(vm.review.unknownRelay) : ""
        }
        ENotice {
            objectName: "send-fee-changed"
            visible: vm.review.feeChangedText !== "" && !vm.review.busy
            Layout.fillWidth: true
            tone: E.ToneWarn
            title: L10n.deskSendFeeChangedTitle()
            text: vm.review.feeChangedText
        }
        ENotice {
            objectName: "send-unverified"
            visible: vm.review.needsUnverifiedConsent
            Layout.fillWidth: true
            tone: E.ToneWarn
            title: L10n.sendUnverifiedTitle()
            text: L10n.sendUnverifiedText(vm.review.to)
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
            visible: !vm.review.busy
            Layout.fillWidth: true
            label: L10n.deskOnbStepPassword()
            hint: vm.review.passwordError === "" ? L10n.deskSendPasswordHelp() : ""
            EPasswordInput {
                id: passwordInput
                objectName: "send-password"
                width: parent ? parent.width : 0
                label: L10n.deskOnbStepPassword()
                error: vm.review.passwordError !== ""
                revealLabel: L10n.deskOnbPasswordShow()
                hideLabel: L10n.deskOnbPasswordHide()
                onTextChanged: vm.clearPasswordError()
                onAccepted: vm.confirm(text)
            }
        }
        // The password's error, announced when it appears.
        RowLayout {
            visible: vm.review.passwordError !== "" && !vm.review.busy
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
                text: vm.review.passwordError
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
        EText {
            visible: vm.review.busy
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            role: "small"
            text: vm.review.busyText
        }
    }
    actions: [
        EButton {
            objectName: "send-review-cancel"
            kind: E.Ghost
            enabled: !vm.review.busy
            text: L10n.deskSendReviewBack()
            onClicked: vm.cancelReview()
        },
        EButton {
            objectName: "send-confirm"
            busy: vm.review.busy
            enabled: !vm.review.busy && passwordInput.text !== "" && !vm.review.needsUnverifiedConsent
            text: vm.review.confirmLabel
            onClicked: {
                const p = passwordInput.text
                vm.confirm(p)
            }
        }
    ]
}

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
    // A contact to pay, or the form left unfinished here before. The shell
    // hands the argument over once the page is made, so a contact named
    // after that is taken when it comes.
    Component.onCompleted: vm.start(screen.arg)
    onArgChanged: if (typeof screen.arg === "string" && screen.arg !== "") vm.start(screen.arg)
    Component.onDestruction: vm.leave()

    Connections {
        target: vm
        function onChanged() {
            // The consent to plain HTTP comes first; the review dialog then
            // follows the model's review.
            if (vm.review.needsPlainHttpConsent && !plainHttp.visible) plainHttp.open()
            else if (!vm.review.needsPlainHttpConsent && plainHttp.visible) plainHttp.close()
            if (vm.review.shown && !review.opened) review.open()
            else if (!vm.review.shown && review.opened) review.close()
        }
        function onPasswordRejected() { review.passwordInput.forceActiveFocus() }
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
        function onPairingText(text) { screen.openPairingText(text) }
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
            text: vm.plan.totalText !== "" && !vm.plan.overSpendable ? vm.plan.totalText + " " + screen.unit : "—"
        }
        EButton {
            objectName: "send-bar-review"
            text: vm.reviewLabel
            busy: vm.review.checking
            enabled: vm.reviewable && !vm.review.checking && !vm.review.active
            onClicked: vm.openReview()
        }
    }

    EPage {
        backLabel: L10n.deskKitBackAlt()
        anchors.fill: parent
        title: L10n.deskConSend()
        widthClass: E.Mid
        scroll: true
        onBack: function() { Desk.nav.back() }
        chip: TorChip { way: vm.network.torChipWay; label: vm.network.torChipLabel }
        // A narrow page: the total and the review button stay at the bottom.
        footer: !body.wide && vm.outcome.kind === "" ? screen.reviewBar : null

        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(16)
            // Alt+Left does not leave a form that holds text.
            Keys.onPressed: (e) => {
                if (e.key === Qt.Key_Left && (e.modifiers & Qt.AltModifier) && vm.outcome.kind !== "file"
                        && (vm.recipient !== "" || vm.amount !== "" || vm.message !== ""))
                    e.accepted = true
            }

            ENotice {
                objectName: "send-failed"
                visible: vm.outcome.failureKind !== ""
                Layout.fillWidth: true
                tone: E.ToneRisk
                title: L10n.deskSendFailedTitle()
                text: vm.outcome.failureText
                actions: [
                    EButton {
                        objectName: vm.outcome.failureInActivity ? "send-failed-activity" : "send-failed-review"
                        kind: E.Secondary; size: E.Sm
                        text: vm.outcome.failureInActivity ? L10n.deskFinViewActivity() : L10n.deskSendReviewAgain()
                        onClicked: vm.outcome.failureInActivity ? Desk.nav.go("activity", undefined) : vm.openReview()
                    }
                ]
            }

            MuraboxDownNotice {
                id: relayNotice
                standalone: true
                visible: vm.network.blockKey === "murabox-down" && vm.outcome.failureKind === "" && relayNotice.model.form !== ""
                Layout.fillWidth: true
            }

            ENotice {
                objectName: "send-action-failed"
                visible: vm.network.actionFailedTitle !== ""
                Layout.fillWidth: true
                tone: E.ToneRisk
                title: vm.network.actionFailedTitle
                text: vm.network.actionFailedText
                actions: [
                    EIconButton {
                        objectName: "send-action-failed-dismiss"
                        icon: "close"
                        label: L10n.sendCodeDismiss()
                        onClicked: vm.network.dismissActionFailure()
                    }
                ]
            }

            SendBlockNotice { vm: screen.model }

            // Outcome panels.
            SendSentPanel { vm: screen.model }
            SendFilePanel { vm: screen.model }

            // The form and the summary side by side on a wide page, else one
            // above the other; the summary carries the review button.
            GridLayout {
                id: body
                readonly property bool wide: width >= Theme.px(720)
                visible: vm.outcome.kind !== "sent"
                Layout.fillWidth: true
                columns: wide ? 2 : 1
                columnSpacing: Theme.px(24)
                rowSpacing: Theme.px(24)
                SendForm {
                    vm: screen.model
                    unit: screen.unit
                    onPickContact: contactPicker.open()
                }

                // The summary: what the wallet's own estimate says the send costs,
                // what it locks, and what stays spendable meanwhile.
                SendSummaryPanel {
                    vm: screen.model
                    wide: body.wide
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
                    vm.codes.openSlate(t)
                }
            }
        ]
    }

    // A pasted text the page cannot use, shown with a copy action.
    CodeDialog { id: codeDialog }
    function showCode(text, icon, description, title) {
        codeDialog.show(text, vm.codes.previewOf(text), icon, description, title)
    }

    ContactPickerDialog {
        id: contactPicker
        onPicked: function(contactId) { vm.useContact(contactId) }
    }

    // A pairing text goes on in the pairing screens' shared flow (the invite
    // to answer, the words, the outcome; a device-link code to the devices'
    // dialog), made when the first one comes. The pairing module builds on
    // this one, so the flow is made by its address, not imported.
    property var _pairingFlow: null
    function openPairingText(text) {
        if (!screen._pairingFlow) {
            const c = Qt.createComponent("qrc:/qt/qml/Korvo/Screens/Pairing/PairingFlow.qml")
            if (c.status !== Component.Ready) {
                console.warn("send: the pairing flow does not load:", c.errorString())
                return
            }
            const flow = c.createObject(screen)
            flow.toast.connect((tone, title, body) => Desk.toast(body !== "" ? title + " " + body : title, tone))
            flow.opened.connect((error) => { if (error !== "") Desk.toast(error, E.ToneWarn) })
            screen._pairingFlow = flow
        }
        screen._pairingFlow.open(text, "")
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

    SendReviewDialog {
        id: review
        vm: screen.model
    }

}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet

// Sends the spendable outputs to the wallet itself: a split into 2 to 10
// outputs or a consolidate into one. It shows the wallet's estimate first,
// then builds and posts, and offers to post again or cancel when the node
// did not take it.
EDialog {
    id: d
    property bool split: true
    /// The spendable outputs as the opener counted them; a consolidate of
    /// exactly one tells that there is nothing to merge instead of asking.
    property int spendable: -1
    property bool _one: false
    readonly property bool _nothing: _one || (vm.nothingToConsolidate && (vm.phase === SelfSendModel.Choose || vm.phase === SelfSendModel.Failed))
    readonly property bool _running: vm.phase === SelfSendModel.Posting || vm.busy
    /// A message for the user; the outputs screen shows it.
    signal toast(int tone, string title, string text)
    objectName: "self-send-dialog"
    maxWidth: 520
    closable: !_running
    dismissible: false
    icon: d.split ? "plus" : "check"
    title: d.split ? L10n.deskOutSplitDialogTitle() : L10n.deskOutConsDialogTitle()
    text: d._nothing ? "" : vm.phase === SelfSendModel.Posting ? L10n.deskOutPostingDesc()
          : vm.phase === SelfSendModel.Done ? L10n.deskOutDoneDesc()
          : d.split ? L10n.deskOutSplitDesc() : L10n.deskOutConsDesc()
    closeLabel: L10n.commonClose()
    onOpened: {
        d._one = !d.split && d.spendable === 1
        vm.split = d.split
        if (!d._one) vm.start()
    }
    onClosed: vm.close()
    SelfSendModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => d.toast(tone, title, text)
        onFinished: d.close()
    }
    body: ColumnLayout {
        spacing: Theme.px(12)
        readonly property bool nothing: d._nothing
        EText {
            id: nothingText
            objectName: "self-send-nothing"
            visible: parent.nothing
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            // The sentence with its one marked part: what the wallet has.
            readonly property string part: d._one ? L10n.deskOutWhatOne() : L10n.deskOutWhatFewer()
            readonly property var around: L10n.deskOutNothingText("\u0001").split("\u0001")
            readonly property string plain: around.join(part)
            text: around.length === 2 ? DesignText.html(around[0]) + DesignText.span(part, Theme.text, true) + DesignText.html(around[1])
                                      : DesignText.html(plain)
            Accessible.name: plain
        }
        EText {
            objectName: "self-send-summary"
            visible: !parent.nothing && vm.hasEstimate && (vm.phase === SelfSendModel.Choose || vm.phase === SelfSendModel.Posting)
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: vm.summary
        }
        RowLayout {
            visible: d.split && vm.phase === SelfSendModel.Choose
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                EText { text: L10n.deskOutMakeLabel(); role: "label" }
                EText { text: L10n.deskOutMakeRange(); role: "small" }
            }
            EStepper {
                objectName: "self-send-count"
                value: vm.count
                minimum: 2; maximum: 10
                label: L10n.deskOutMakeLabel()
                fewerLabel: L10n.deskOutStepperFewer()
                moreLabel: L10n.deskOutStepperMore()
                onChanged: (v) => vm.count = v
            }
        }
        EFacts {
            visible: !parent.nothing && vm.phase === SelfSendModel.Choose && vm.hasEstimate
            Layout.fillWidth: true
            labelWidth: 120
            facts: (d.split ? [
                { label: L10n.deskOutFactFee(), value: vm.feeText },
                { label: L10n.deskOutFactEach(), value: vm.eachText },
                { label: L10n.deskOutFactLocked(), value: vm.lockedText }
            ] : [
                { label: L10n.deskOutFactFee(), value: vm.feeText },
                { label: L10n.deskOutFactLocked(), value: vm.lockedText }
            ])
        }
        RowLayout {
            visible: vm.phase === SelfSendModel.Choose && !vm.hasEstimate && vm.estimating
            spacing: Theme.px(8)
            ESpinner {}
            EText { text: L10n.deskOutFeeWorking(); role: "bodyDim" }
        }
        ENotice {
            visible: !parent.nothing && vm.phase === SelfSendModel.Choose && !vm.hasEstimate && !vm.estimating && !vm.shortOfFunds
            Layout.fillWidth: true
            tone: E.ToneRisk
            title: L10n.deskOutNoEstimate()
            text: vm.estimateError
        }
        EText {
            objectName: "self-send-too-small"
            visible: vm.phase === SelfSendModel.Choose && vm.tooSmall
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.warn
            text: d.split ? L10n.deskOutEachMin() : L10n.deskOutNotEnoughFee()
            Accessible.role: Accessible.AlertMessage
        }
        RowLayout {
            visible: vm.phase === SelfSendModel.Posting
            spacing: Theme.px(8)
            ESpinner {}
            EText {
                Layout.fillWidth: true; wrapMode: Text.Wrap
                text: d.split ? L10n.deskOutPostingSplit() : L10n.deskOutPostingCons()
                Accessible.role: Accessible.AlertMessage
            }
        }
        ENotice {
            objectName: "self-send-done"
            visible: vm.phase === SelfSendModel.Done
            Layout.fillWidth: true
            tone: E.ToneOk; icon: "check"
            title: d.split ? L10n.deskOutSplitPosted() : L10n.deskOutConsPosted()
            text: vm.doneText
        }
        ENotice {
            objectName: "self-send-not-posted"
            visible: vm.phase === SelfSendModel.NotPosted
            Layout.fillWidth: true
            tone: E.ToneRisk
            title: L10n.deskOutNotPostedTitle()
            text: d.split ? L10n.deskOutNotPostedSplit() : L10n.deskOutNotPostedCons()
        }
        DeskCancelNote {
            objectName: "self-send-cancel-note"
            visible: vm.phase === SelfSendModel.NotPosted
            Layout.fillWidth: true
            text: L10n.cancelNoteNotPosted()
            section: "sending"
            dialog: d
        }
        ENotice {
            objectName: "self-send-failed"
            visible: !parent.nothing && vm.phase === SelfSendModel.Failed
            Layout.fillWidth: true
            tone: E.ToneRisk
            title: L10n.deskOutNotDoneTitle()
            text: L10n.deskOutNotDoneText(vm.goError === "" ? L10n.deskOutSomethingWrong() : vm.goError)
        }
    }
    actions: [
        EButton {
            objectName: "self-send-cancel"
            visible: !d._nothing && vm.phase === SelfSendModel.Choose || vm.phase === SelfSendModel.Failed
            kind: E.Secondary; size: E.Sm
            text: vm.phase === SelfSendModel.Failed ? L10n.commonClose() : L10n.commonCancel()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "self-send-go"
            visible: vm.phase === SelfSendModel.Choose && !d._nothing
            size: E.Sm
            enabled: vm.canGo
            text: d.split ? L10n.deskOutSplitInto(String(vm.count)) : L10n.deskOutConsGo()
            Accessible.name: text
            onClicked: vm.go()
        },
        EButton {
            objectName: "self-send-try-again"
            visible: !d._nothing && vm.phase === SelfSendModel.Failed
            size: E.Sm
            text: L10n.deskOutTryAgain()
            Accessible.name: text
            onClicked: vm.tryAgain()
        },
        EButton {
            objectName: "self-send-cancel-it"
            visible: vm.phase === SelfSendModel.NotPosted
            kind: E.Secondary; size: E.Sm; enabled: !vm.busy
            text: d.split ? L10n.deskOutCancelSplit() : L10n.deskOutCancelCons()
            Accessible.name: text
            onClicked: vm.cancelIt()
        },
        EButton {
            objectName: "self-send-post-again"
            visible: vm.phase === SelfSendModel.NotPosted
            size: E.Sm; enabled: !vm.busy; busy: vm.busy
            text: L10n.deskOutPostAgain()
            Accessible.name: text
            onClicked: vm.postAgain()
        },
        EButton {
            objectName: "self-send-done-button"
            visible: d._nothing || vm.phase === SelfSendModel.Done
            size: E.Sm
            text: L10n.commonDone()
            Accessible.name: text
            onClicked: d.close()
        }
    ]
}

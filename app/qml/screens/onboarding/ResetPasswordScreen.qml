import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Onboarding

// A forgotten password replaced: the wallet's recovery phrase proves the
// wallet is the user's, then the new password is set.
Item {
    id: page
    property var arg
    objectName: "reset-password-screen"
    anchors.fill: parent
    ResetModel { id: vm; arg: page.arg; controller: Desk.controller; nav: Desk.nav; texts: L10n.catalogue }
    readonly property var entry: vm.entry
    readonly property string walletName: vm.walletName !== "" ? vm.walletName : L10n.deskOnbUnlockThisWallet()
    function rail(i) {
        return [{ label: L10n.deskOnbStepPhrase(), done: i > 0, current: i === 0 },
                { label: L10n.deskOnbStepPassword(), done: false, current: i === 1 }]
    }
    function note() {
        if (vm.phraseNote === "otherWallet") return { tone: "risk", text: L10n.deskOnbForgotOtherWallet(page.walletName) }
        if (vm.phraseNote === "text") return { tone: "risk", text: vm.phraseNoteText }
        return null
    }

    DeskStepBack {
        anchors.fill: parent
        visible: vm.step === "words"
        onBack: entry.filled > 0 ? function() {} : function() { vm.toUnlock() }
        EOnbFrame {
            anchors.fill: parent
            side: L10n.deskOnbForgotTitle()
            brandName: L10n.deskOnbBrandName()
            steps: page.rail(0)
            stepCounter: L10n.deskSetupStepSem(1, 2, L10n.deskOnbStepPhrase())
            title: L10n.deskOnbStepPhrase()
            lead: L10n.deskOnbForgotLead(page.walletName)
            actions: [
                EButton { objectName: "reset-back"; kind: E.Ghost; size: E.Sm; icon: "back"; text: L10n.deskSetupBack(); onClicked: vm.toUnlock() },
                EButton { objectName: "reset-paste"; kind: E.Ghost; size: E.Sm; icon: page.width < Theme.px(760) ? "" : "copy"; text: L10n.deskOnbPaste(); onClicked: vm.pasteText(OnbClipboard.text()) },
                EButton { objectName: "reset-clear"; kind: E.Ghost; size: E.Sm; icon: page.width < Theme.px(760) ? "" : "delete"; enabled: entry.filled > 0; text: L10n.deskOnbRestoreClear(); onClicked: entry.clear() },
                EButton { objectName: "reset-password-words"; enabled: entry.checksum === 1 && !vm.busy; busy: vm.busy; text: L10n.deskOnbContinue(); onClicked: vm.toPassword() }
            ]
            ColumnLayout {
                width: parent.width
                spacing: Theme.px(12)
                PhraseGrid { Layout.fillWidth: true; entry: page.entry; onSubmit: vm.toPassword() }
                PhraseStatus {
                    id: line
                    Layout.fillWidth: true
                    readonly property var s: entry.texts.length >= 0 && vm.phraseNote.length >= 0 ? (page.note() || line.judge(entry, vm.nothingToPaste, false)) : null
                    text: s.text; tone: s.tone
                }
            }
        }
    }

    DeskStepBack {
        anchors.fill: parent
        visible: vm.step === "password"
        onBack: function() { vm.backToWords() }
        EOnbFrame {
            anchors.fill: parent
            side: L10n.deskOnbForgotTitle()
            brandName: L10n.deskOnbBrandName()
            steps: page.rail(1)
            stepCounter: L10n.deskSetupStepSem(2, 2, L10n.deskOnbStepPassword())
            title: L10n.deskOnbNewPassword()
            lead: L10n.deskOnbForgotPasswordLead()
            actions: [
                EButton { objectName: "reset-password-back"; kind: E.Ghost; size: E.Sm; icon: "back"; text: L10n.deskSetupBack(); onClicked: vm.backToWords() },
                EButton { objectName: "reset-password-save"; enabled: vm.passwordOk(form.password, form.repeat); text: L10n.deskOnbForgotSet(); onClicked: vm.reset(form.password, form.repeat) }
            ]
            AccountForm {
                id: form
                width: parent.width
                keyPrefix: "reset"
                passwordShort: password !== "" && !vm.passwordOk(password, password)
                repeatDiffers: repeat !== "" && repeat !== password
                onSubmitted: vm.reset(form.password, form.repeat)
            }
        }
    }

    ProgressView {
        anchors.fill: parent
        visible: vm.step === "working" || vm.step === "failed"
        title: vm.error !== "" ? L10n.deskErrPasswordNotChanged() : L10n.deskOnbForgotTitle()
        stages: vm.locking
            ? [{ id: "lock", label: L10n.deskOnbCreateLocking() }, { id: "reset", label: L10n.deskOnbForgotTitle() }]
            : [{ id: "reset", label: L10n.deskOnbForgotTitle() }]
        active: "reset"; failed: "reset"
        error: vm.error
        hasBack: true; hasRetry: true
        onBackRequested: vm.backToPassword()
        onRetryRequested: vm.reset(form.password, form.repeat)
    }

    DeskStepBack {
        anchors.fill: parent
        visible: vm.step === "unverifiable"
        onBack: function() { vm.backToWords() }
        EOnbFrame {
            anchors.fill: parent
            side: L10n.deskOnbForgotTitle()
            brandName: L10n.deskOnbBrandName()
            steps: page.rail(1)
            title: L10n.deskErrPasswordNotChanged()
            actions: [
                EButton { objectName: "reset-unverifiable-back"; kind: E.Ghost; size: E.Sm; icon: "back"; text: L10n.deskSetupBack(); onClicked: vm.backToWords() },
                EButton { objectName: "reset-restore-instead"; enabled: !vm.busy; busy: vm.busy; text: L10n.deskOnbForgotRestoreInstead(); onClicked: vm.restoreInstead() }
            ]
            ENotice {
                objectName: "reset-unverifiable-notice"
                width: parent.width
                tone: E.ToneWarn; icon: "warning"
                title: L10n.deskOnbForgotTitle()
                text: vm.error
            }
        }
    }
}

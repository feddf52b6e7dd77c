import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Onboarding

// Bringing a wallet back from its recovery phrase: the words, then name,
// password and where the first scan starts, then the first setup.
Item {
    id: page
    property var arg
    objectName: "restore-screen"
    anchors.fill: parent
    RestoreModel { id: vm; arg: page.arg; controller: Desk.controller; nav: Desk.nav; texts: L10n.catalogue; onSameWalletChanged: if (vm.sameWallet.id) same.open() }
    readonly property var entry: vm.entry
    readonly property bool okAccount: vm.accountOk(form.password, form.repeat)
    function rail(i) {
        return [{ label: L10n.deskOnbStepPhrase(), done: i > 0, current: i === 0 },
                { label: L10n.deskOnbStepPassword(), done: false, current: i === 1 }]
    }
    DeskStepBack {
        anchors.fill: parent
        visible: vm.step === "words"
        onBack: entry.filled > 0 ? function() {} : null
        EOnbFrame {
            anchors.fill: parent
            side: L10n.deskOnbRestoreSide()
            brandName: L10n.deskOnbBrandName()
            steps: page.rail(0)
            stepCounter: L10n.deskSetupStepSem(1, 2, L10n.deskOnbStepPhrase())
            title: L10n.deskOnbStepPhrase()
            lead: L10n.deskOnbRestoreWordsLead()
            actions: [
                EButton { objectName: "restore-back"; kind: E.Ghost; size: E.Sm; icon: "back"; text: L10n.deskSetupBack(); onClicked: Desk.nav.back() },
                EButton { objectName: "restore-paste"; kind: E.Ghost; size: E.Sm; icon: page.width < Theme.px(760) ? "" : "copy"; text: L10n.deskOnbPaste(); onClicked: vm.pasteText(OnbClipboard.text()) },
                EButton { objectName: "restore-clear"; kind: E.Ghost; size: E.Sm; icon: page.width < Theme.px(760) ? "" : "delete"; enabled: entry.filled > 0; text: L10n.deskOnbRestoreClear(); onClicked: entry.clear() },
                EButton { objectName: "restore-continue"; enabled: entry.complete && !vm.checking; busy: vm.checking; text: L10n.deskOnbContinue(); onClicked: vm.toAccount() }
            ]
            ColumnLayout {
                width: parent.width
                spacing: Theme.px(12)
                RowLayout {
                    Layout.fillWidth: true
                    EText { text: L10n.deskOnbRestoreWords(); role: "label"; Accessible.role: Accessible.Heading; Layout.fillWidth: true }
                    EText {
                        objectName: "restore-filled"
                        text: L10n.deskOnbRestoreFilledOf(entry.filled, entry.length)
                        role: "small"; color: entry.complete ? Theme.ok : Theme.textDim
                    }
                }
                PhraseGrid { Layout.fillWidth: true; entry: page.entry; onSubmit: vm.toAccount() }
                PhraseStatus {
                    id: line
                    Layout.fillWidth: true
                    readonly property var s: entry.texts.length >= 0 && entry.typingLast !== undefined ? line.judge(entry, vm.nothingToPaste, true) : null
                    text: s.text; tone: s.tone
                }
            }
        }
    }

    DeskStepBack {
        anchors.fill: parent
        visible: vm.step === "account"
        onBack: function() { vm.backToWords() }
        EOnbFrame {
            anchors.fill: parent
            side: L10n.deskOnbRestoreSide()
            brandName: L10n.deskOnbBrandName()
            steps: page.rail(1)
            stepCounter: L10n.deskSetupStepSem(2, 2, L10n.deskOnbStepPassword())
            heading: WalletNameTitle { name: vm.name; fallback: vm.defaultName; onRenamed: (n) => vm.name = n }
            lead: L10n.deskOnbRestorePasswordLead()
            actions: [
                EButton { objectName: "restore-account-back"; kind: E.Ghost; size: E.Sm; icon: "back"; text: L10n.deskSetupBack(); onClicked: vm.backToWords() },
                EButton { objectName: "restore-submit"; enabled: page.okAccount; text: L10n.deskOnbRestoreSide(); onClicked: vm.restore(form.password) }
            ]
            ColumnLayout {
                width: parent.width
                spacing: 0
                NetNote { Layout.bottomMargin: visible ? Theme.px(20) : 0; network: vm.network; text: L10n.deskOnbCreateTestNote() }
                AccountForm {
                    id: form
                    Layout.fillWidth: true
                    keyPrefix: "restore"
                    passwordShort: password !== "" && !vm.accountOk(password, password)
                    repeatDiffers: repeat !== "" && repeat !== password
                    onSubmitted: if (page.okAccount) vm.restore(form.password)
                }
                ELink {
                    objectName: "restore-from-link"
                    Layout.topMargin: Theme.px(16)
                    text: vm.startOpen ? L10n.deskOnbRestoreFromHide() : L10n.restoreStartFromLink()
                    onClicked: vm.startOpen = !vm.startOpen
                }
                ColumnLayout {
                    visible: vm.startOpen
                    Layout.topMargin: Theme.px(12); Layout.fillWidth: true
                    spacing: 0
                    EText { text: L10n.restoreStartHeading(); role: "label"; Accessible.role: Accessible.Heading }
                    ESegmented {
                        visible: vm.datesOk
                        objectName: "restore-from-by"
                        label: L10n.restoreStartHeading()
                        Layout.topMargin: Theme.px(8)
                        segments: [{ value: true, label: L10n.restoreStartByDate() }, { value: false, label: L10n.restoreStartByHeight() }]
                        value: vm.byDate
                        onChosen: (v) => vm.byDate = v
                    }
                    EStartDate {
                        visible: vm.byDate && vm.datesOk
                        objectName: "restore-from-date"
                        Layout.topMargin: Theme.px(12)
                        date: vm.startDate.getTime && !isNaN(vm.startDate.getTime()) ? vm.startDate : null
                        label: date ? L10n.deskOnbRestoreFromDate(L10n.dayText(date)) : L10n.deskOnbRestorePickDate()
                        note: vm.dateHeight > 0 ? L10n.deskOnbRestoreDateStart(Number(vm.dateHeight).toLocaleString(Qt.locale(L10n.localeName), "f", 0)) : L10n.restoreDateHint()
                        pickerTitle: L10n.deskOnbRestorePickerTitle()
                        confirmLabel: L10n.deskOnbRestorePickerOk()
                        cancelLabel: L10n.deskOnbCancel()
                        prevLabel: L10n.deskOnbRestorePickerPrev()
                        nextLabel: L10n.deskOnbRestorePickerNext()
                        onPicked: (day) => vm.startDate = day
                    }
                    EField {
                        visible: !(vm.byDate && vm.datesOk)
                        Layout.topMargin: Theme.px(12); Layout.fillWidth: true
                        label: L10n.deskOnbRestoreFromLabel()
                        hint: vm.fromHeightOk ? L10n.deskOnbRestoreFromHelp() : ""
                        error: vm.fromHeightOk ? "" : L10n.deskOnbRestoreFromInvalid()
                        EInput {
                            objectName: "restore-from-height"
                            placeholder: L10n.restoreStartByHeight()
                            label: L10n.deskOnbRestoreFromLabel()
                            error: !vm.fromHeightOk
                            text: vm.heightText
                            onTextChanged: vm.heightText = text
                        }
                    }
                }
            }
        }
    }

    ProgressView {
        anchors.fill: parent
        visible: vm.step === "restoring" || vm.step === "failed"
        title: vm.error !== "" ? L10n.deskOnbRestoreNotRestored() : L10n.deskOnbRestoreRestoring()
        stages: vm.locking
            ? [{ id: "restore", label: L10n.deskOnbRestoreRestoring() }, { id: "lock", label: L10n.deskOnbCreateLocking() }]
            : [{ id: "restore", label: L10n.deskOnbRestoreRestoring() }]
        active: "restore"; failed: "restore"
        error: vm.error
        wait: L10n.deskOnbRestoreWait()
        hasBack: true; hasRetry: true
        onBackRequested: vm.backFromFailure()
        onRetryRequested: vm.restore(form.password)
    }

    SameWalletDialog {
        id: same
        wallet: vm.sameWallet
        onChosen: (c) => vm.sameWalletChosen(c)
    }
}

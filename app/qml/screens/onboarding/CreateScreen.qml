import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Onboarding

// Making a new wallet: name and password, the recovery phrase shown once to
// be written down, then the first setup.
Item {
    id: page
    property var arg
    objectName: "create-screen"
    anchors.fill: parent
    CreateModel { id: vm; controller: Desk.controller; nav: Desk.nav; texts: L10n.catalogue }
    AuthFoot { id: foot }
    readonly property bool okAccount: vm.accountOk(form.password, form.repeat)
    readonly property var rail: [
        { label: L10n.deskOnbStepPassword(), done: vm.step === "phrase" || vm.step === "locking", current: !(vm.step === "phrase" || vm.step === "locking") },
        { label: L10n.deskOnbStepPhrase(), done: false, current: vm.step === "phrase" || vm.step === "locking" }
    ]

    // The account step; its texts stay while the creation runs or fails.
    DeskStepBack {
        anchors.fill: parent
        visible: vm.step === "account"
        onBack: form.password !== "" || form.repeat !== "" ? function() {} : null
        EOnbFrame {
            anchors.fill: parent
            side: L10n.deskOnbCreateSide()
            brandName: L10n.deskOnbBrandName()
            steps: page.rail
            stepCounter: L10n.deskSetupStepSem(1, 2, L10n.deskOnbStepPassword())
            heading: WalletNameTitle {
                name: vm.name
                fallback: vm.defaultName
                onRenamed: (n) => vm.name = n
            }
            lead: L10n.deskOnbCreateLead()
            actions: [
                EButton {
                    objectName: "create-back"; kind: E.Ghost; size: E.Sm; icon: "back"
                    text: L10n.deskSetupBack(); onClicked: Desk.nav.back()
                },
                EButton {
                    objectName: "create-submit"
                    enabled: page.okAccount
                    text: L10n.deskOnbCreateTitle()
                    onClicked: vm.create(form.password)
                }
            ]
            ColumnLayout {
                width: parent.width
                spacing: 0
                NetNote {
                    Layout.bottomMargin: visible ? Theme.px(20) : 0
                    network: vm.network
                    text: L10n.deskOnbCreateTestNote()
                }
                AccountForm {
                    id: form
                    Layout.fillWidth: true
                    keyPrefix: "create"
                    passwordShort: vm.passwordError(password) !== ""
                    repeatDiffers: vm.repeatError(password, repeat) !== ""
                    onSubmitted: if (page.okAccount) vm.create(form.password)
                }
            }
        }
    }

    ProgressView {
        anchors.fill: parent
        visible: vm.step === "creating" || vm.step === "failed" || vm.step === "locking"
        title: vm.step === "locking" ? L10n.deskOnbCreateLocking()
               : vm.error !== "" ? L10n.deskOnbCreateNotCreated() : L10n.deskOnbCreateCreating()
        lead: vm.step === "locking" || vm.network === "mainnet" ? ""
               : L10n.deskOnbCreateTestLead(vm.network === "zevadev" ? "Zevadev" : vm.network === "daridoz" ? "Daridoz" : "Mainnet")
        stages: vm.step === "locking"
            ? [{ id: "lock", label: L10n.deskOnbCreateLocking() }]
            : [{ id: "create", label: L10n.deskOnbCreateStageCreate() },
               { id: "save", label: L10n.deskOnbCreateStageSave() }]
        active: vm.step === "locking" ? "lock" : vm.stage
        failed: vm.stage
        error: vm.error
        wait: vm.step === "locking" ? "" : L10n.deskOnbCreateWait()
        hasBack: true; hasRetry: true
        onBackRequested: vm.backToAccount()
        onRetryRequested: vm.create(form.password)
    }

    // The phrase step cannot be left with Alt+Left.
    DeskStepBack {
        anchors.fill: parent
        visible: vm.step === "phrase"
        onBack: function() {}
        EOnbFrame {
            anchors.fill: parent
            side: L10n.deskOnbCreateSide()
            brandName: L10n.deskOnbBrandName()
            steps: page.rail
            stepCounter: L10n.deskSetupStepSem(2, 2, L10n.deskOnbStepPhrase())
            title: L10n.deskOnbStepPhrase()
            lead: L10n.deskOnbCreatePhraseLead()
            // The box under the words (and with it the QR above it) stays in view.
            follow: vm.revealed ? writtenBox : null
            actions: [
                EText {
                    visible: !vm.revealed
                    text: L10n.deskOnbCreateRevealFirst(); role: "caption"
                    height: Theme.px(44); verticalAlignment: Text.AlignVCenter
                },
                EButton {
                    objectName: "create-continue"
                    enabled: vm.revealed && vm.written
                    busy: vm.finishing
                    text: L10n.deskOnbContinue()
                    onClicked: vm.finish()
                }
            ]
            ColumnLayout {
                width: parent.width
                spacing: 0
                ENotice { Layout.fillWidth: true; tone: E.ToneWarn; icon: "warning"; title: L10n.deskOnbCreateWarn() }
                Item {
                    Layout.topMargin: Theme.px(20)
                    Layout.fillWidth: true
                    implicitHeight: vm.words.length === 0 ? Theme.px(88) : grid.implicitHeight
                    ESpinner { anchors.centerIn: parent; visible: vm.words.length === 0; size: 24 }
                    ESeedGrid {
                        id: grid
                        objectName: "create-phrase-grid"
                        visible: vm.words.length > 0
                        width: parent.width
                        words: vm.words
                        revealed: vm.revealed
                    }
                    Rectangle {
                        visible: vm.words.length > 0 && !vm.revealed
                        anchors.centerIn: parent
                        width: cover.implicitWidth + 2 * Theme.px(24); height: cover.implicitHeight + 2 * Theme.px(20)
                        color: Theme.surface; border.color: Theme.line; radius: Theme.px(8)
                        ColumnLayout {
                            id: cover
                            anchors.centerIn: parent
                            spacing: Theme.px(8)
                            EButton {
                                objectName: "create-reveal"
                                Layout.alignment: Qt.AlignHCenter
                                icon: "eye"; text: L10n.deskOnbCreateReveal()
                                onClicked: vm.revealed = true
                            }
                            EText { text: L10n.deskOnbCreateCheckScreen(); role: "small"; horizontalAlignment: Text.AlignHCenter }
                        }
                    }
                }
                Flow {
                    visible: vm.revealed
                    Layout.topMargin: Theme.px(16); Layout.fillWidth: true
                    spacing: Theme.px(8)
                    EButton { objectName: "create-hide"; kind: E.Ghost; size: E.Sm; icon: "eye-off"; text: L10n.deskOnbCreateHide(); onClicked: vm.hide() }
                    EButton { objectName: "create-copy"; kind: E.Ghost; size: E.Sm; icon: "copy"; text: L10n.deskOnbCopy(); onClicked: copyAsk.open() }
                    EButton {
                        objectName: "create-qr"; kind: E.Ghost; size: E.Sm; icon: "qr"
                        text: vm.qrShown ? L10n.deskOnbCreateHideQr() : L10n.deskOnbCreateShowQr()
                        onClicked: vm.qrShown = !vm.qrShown
                    }
                }
                ENotice {
                    visible: vm.revealed && vm.qrShown
                    Layout.topMargin: Theme.px(16); Layout.fillWidth: true
                    tone: E.ToneRisk; icon: "warning"
                    title: L10n.deskOnbCreateQrWarn(); text: L10n.deskOnbCreateQrWarnText()
                }
                EQr {
                    visible: vm.revealed && vm.qrShown
                    objectName: "create-qr-code"
                    Layout.topMargin: Theme.px(16); Layout.alignment: Qt.AlignHCenter
                    size: 216
                    text: visible ? vm.phraseText() : ""
                    Accessible.role: Accessible.Graphic
                    Accessible.name: L10n.deskOnbCreateQrLabel()
                }
                ECheckbox {
                    id: writtenBox
                    visible: vm.revealed
                    objectName: "create-written"
                    Layout.topMargin: Theme.px(16)
                    label: L10n.deskOnbCreateWritten(vm.words.length)
                    value: vm.written
                    onToggled: (v) => vm.written = v
                }
            }
        }
    }

    EDialog {
        id: copyAsk
        objectName: "create-copy-dialog"
        title: L10n.deskOnbCopyPhraseTitle()
        text: L10n.deskOnbCopyPhraseText()
        icon: "warning"; tone: E.ToneWarn
        closeLabel: L10n.deskOnbCancel()
        actions: [
            EButton { kind: E.Ghost; size: E.Sm; text: L10n.deskOnbCancel(); onClicked: copyAsk.close() },
            EButton {
                objectName: "create-copy-confirm"
                text: L10n.deskOnbCopy()
                onClicked: { copyAsk.close(); if (OnbClipboard.copySecret(vm.phraseText())) copied.open() }
            }
        ]
    }
    EDialog {
        id: copied
        title: L10n.deskOnbPhraseCopied()
        icon: "check"; tone: E.ToneOk
        closeLabel: L10n.deskOnbCancel()
    }
}

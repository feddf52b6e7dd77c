import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Onboarding

// Opening a wallet of this computer with its password, or with the password
// remembered here.
Item {
    id: page
    property var arg
    objectName: "unlock-screen"
    anchors.fill: parent
    // A window of a laptop's height: the card's spacing closes up, so its
    // links stay in the window under an error of two lines.
    readonly property bool compact: page.height < Theme.px(860)
    readonly property real gap: Theme.px(compact ? 10 : 20)
    UnlockModel {
        id: vm
        arg: page.arg
        controller: Desk.controller
        nav: Desk.nav
        texts: L10n.catalogue
        onFocusPassword: (all) => { box.focusInput(); if (all) box.selectAll() }
        onClearRevisionChanged: box.text = ""
        // The window's toast outlives this page: it is read over the page the unlock opens.
        onToast: (tone, key, text) => {
            if (key === "deskOnbUnlockNotRemembered")
                Desk.toast(L10n.deskOnbUnlockNotRemembered() + "\n" + L10n.deskOnbUnlockKeyStore(), E.ToneRisk)
        }
    }
    AuthFoot { id: foot }

    function rowLine(w) {
        if (w.ageUnit === "") return w.shortFolder
        const age = w.ageUnit === "justNow" ? L10n.deskOnbJustNow()
            : w.ageUnit === "minutes" ? L10n.deskOnbMinAgo(w.ageCount)
            : w.ageUnit === "hours" ? L10n.deskOnbHoursAgo(w.ageCount) : L10n.deskOnbDaysAgo(w.ageCount)
        return L10n.deskOnbUnlockOpened(age)
    }
    function errorLine() {
        switch (vm.errorKind) {
        case "text": return vm.errorText
        case "enterPassword": return L10n.deskOnbEnterPassword()
        case "wrong": return L10n.deskOnbUnlockWrong()
        case "rememberedForgotten": return L10n.deskOnbUnlockRememberedForgotten()
        case "rememberedUnavailable": return L10n.deskOnbUnlockRememberedUnavailable()
        }
        return ""
    }
    function noticeLine() {
        if (vm.notice === "deskOnbRestoreDone") return L10n.deskOnbRestoreDone()
        if (vm.notice === "deskOnbPasswordChanged") return L10n.deskOnbPasswordChanged()
        return vm.notice !== "" ? vm.notice : L10n.deskSetupNewWalletAdded()
    }

    EHeroScreen {
        anchors.fill: parent
        visible: vm.stage === "" && vm.failure === ""
        foot: foot.text
        ColumnLayout {
            spacing: 0
            width: Math.min(Theme.px(400), page.width - 2 * Theme.px(24))
            EAuthCard {
                Layout.fillWidth: true
                compact: page.compact
                title: L10n.deskOnbUnlockTitle()
                lead: L10n.deskOnbUnlockLead()
                form: ColumnLayout {
                    spacing: 0
                    ENotice {
                        visible: vm.hasNotice
                        objectName: "unlock-notice"
                        Layout.fillWidth: true; Layout.bottomMargin: page.gap
                        tone: E.ToneOk; icon: "check"
                        title: page.noticeLine()
                        Accessible.role: Accessible.AlertMessage
                    }
                    ENotice {
                        visible: vm.demonstration
                        objectName: "unlock-demo"
                        Layout.fillWidth: true; Layout.bottomMargin: page.gap
                        tone: E.ToneInfo; icon: "info"
                        title: L10n.deskOnbUnlockDemo()
                        text: L10n.deskOnbUnlockDemoText()
                    }
                    ESpinner { visible: !vm.loaded; size: 16; Layout.bottomMargin: page.gap }
                    RowLayout {
                        visible: vm.loaded && vm.wallets.length === 1
                        Layout.fillWidth: true; Layout.bottomMargin: page.gap
                        spacing: Theme.px(8)
                        EIcon { name: "key"; size: 16 }
                        EText { objectName: "unlock-wallet-name"; Layout.fillWidth: true; text: vm.selectedName; role: "label"; elide: Text.ElideRight }
                    }
                    EField {
                        visible: vm.loaded && vm.wallets.length > 1
                        Layout.fillWidth: true; Layout.bottomMargin: page.gap
                        label: L10n.deskOnbSameWallet()
                        // One row per wallet: its name, when it was opened or
                        // where it lives, and a button that copies its folder.
                        ESelect {
                            objectName: "unlock-wallets"
                            width: parent ? parent.width : implicitWidth
                            label: L10n.deskOnbSameWallet()
                            value: vm.selectedId !== "" ? vm.selectedId : (vm.wallets.length > 0 ? vm.wallets[0].id : "")
                            items: vm.wallets.map(w => ({
                                value: w.id, label: w.name, line: page.rowLine(w), middle: w.ageUnit === "",
                                tip: w.folder, copy: w.folder, copyTip: L10n.deskSetAcctCopyPath(w.name) }))
                            onPicked: (v) => vm.select(v)
                        }
                    }
                    EField {
                        Layout.fillWidth: true
                        label: L10n.deskOnbStepPassword()
                        error: page.errorLine()
                        PasswordBox {
                            id: box
                            key: "unlock-password"
                            label: L10n.deskOnbStepPassword()
                            hasError: vm.errorKind !== ""
                            onEdited: vm.typed()
                            onSubmitted: vm.unlock(box.text)
                            Component.onCompleted: box.focusInput()
                        }
                    }
                    ECheckbox {
                        objectName: "unlock-remember"
                        Layout.topMargin: Theme.px(page.compact ? 10 : 16)
                        label: L10n.deskOnbUnlockRemember()
                        value: vm.remember
                        onToggled: (v) => vm.remember = v
                        // Who else can open the wallet once it is remembered.
                        HoverHandler { id: rememberHover }
                        ETip {
                            objectName: "unlock-remember-tip"
                            visible: rememberHover.hovered
                            text: L10n.deskOnbUnlockWho()
                        }
                    }
                    EText {
                        visible: vm.remember
                        Layout.leftMargin: Theme.px(32); Layout.fillWidth: true
                        text: L10n.deskOnbUnlockRememberFor(); role: "caption"; wrapMode: Text.Wrap
                    }
                    // Made only for a wallet whose folder is gone.
                    Loader {
                        active: vm.missing
                        visible: active
                        Layout.topMargin: Theme.px(20); Layout.fillWidth: true
                        sourceComponent: ColumnLayout {
                            spacing: Theme.px(12)
                            ENotice {
                                objectName: "unlock-missing"
                                Layout.fillWidth: true
                                tone: E.ToneRisk; icon: "warning"
                                title: L10n.deskOnbUnlockMissingTitle()
                                text: L10n.deskOnbUnlockMissingText(vm.selectedFolder)
                            }
                            Row {
                                spacing: Theme.px(8)
                                EButton { objectName: "unlock-remove-missing"; kind: E.Danger; size: E.Sm; icon: "delete"; enabled: vm.selectedId !== ""; text: L10n.deskOnbRemove(); Accessible.name: text; onClicked: page.openRemoveDialog() }
                                EButton { objectName: "unlock-missing-retry"; kind: E.PrimarySoft; size: E.Sm; text: L10n.deskOnbTryAgain(); onClicked: vm.tryAgainMissing() }
                            }
                        }
                    }
                    EButton {
                        objectName: "unlock-submit"
                        Layout.topMargin: Theme.px(page.compact ? 16 : 24); Layout.fillWidth: true
                        icon: "key"
                        enabled: !vm.missing
                        text: L10n.deskOnbUnlockButton()
                        onClicked: vm.unlock(box.text)
                    }
                }
                links: [
                    ELink {
                        objectName: "unlock-forgot"
                        visible: vm.selectedId !== "" && !vm.missing
                        text: L10n.deskOnbForgotLink()
                        onClicked: Desk.nav.go("resetPassword", { kind: "resetPassword", walletId: vm.selectedId })
                    },
                    ELink {
                        objectName: "unlock-add"
                        text: L10n.deskOnbWelcomeAdd()
                        onClicked: Desk.nav.go("welcome", "add")
                    }
                ]
            }
        }
    }

    // The unlock's progress, made when an unlock starts.
    Loader {
        anchors.fill: parent
        active: vm.stage !== "" || vm.failure !== ""
        sourceComponent: progressView
    }
    Component {
        id: progressView
        ProgressView {
            title: vm.failure !== "" ? L10n.deskOnbUnlockFailed()
                   : L10n.deskOnbUnlockUnlocking(vm.selectedName !== "" ? vm.selectedName : L10n.deskOnbUnlockThisWallet())
            stages: [
                { id: "check", label: L10n.deskOnbUnlockStageCheck() },
                { id: "wallet", label: L10n.deskOnbUnlockStageWallet() },
                { id: "unlock", label: L10n.deskOnbUnlockStageUnlock() }
            ]
            active: vm.stage
            failed: vm.failedStage
            error: vm.failure
            // The wallet core holds an attempt after wrong passwords back: counted down here.
            note: vm.waitSeconds > 0 ? L10n.deskOnbUnlockHeld(vm.waitSeconds) : L10n.deskOnbUnlockNote()
            hasBack: true; hasRetry: true
            onBackRequested: vm.backToForm()
            onRetryRequested: vm.unlock(box.text)
        }
    }

    // The removal's dialog is made the first time it is asked for.
    property var _removeDialog: null
    function openRemoveDialog() {
        if (!_removeDialog) _removeDialog = removeDialog.createObject(page)
        _removeDialog.open()
    }
    Component {
        id: removeDialog
        RemoveWalletDialog {
            model: RemoveWalletModel {
                controller: Desk.controller
                nav: Desk.nav
                texts: L10n.catalogue
                walletId: vm.selectedId
                mode: "list"
                onRemoved: (removal, name) => { removedToast.show(name); vm.load() }
            }
        }
    }

    // The removal's outcome at the foot of the page, for a few seconds.
    ENotice {
        id: removedToast
        objectName: "unlock-removed-toast"
        function show(name) {
            title = L10n.deskSetDlgRemoveToastList(name)
            visible = true
            removedTimer.restart()
        }
        visible: false
        z: 100
        anchors { bottom: parent.bottom; horizontalCenter: parent.horizontalCenter; bottomMargin: Theme.px(24) }
        width: Math.min(Theme.px(480), page.width - Theme.px(48))
        tone: E.ToneOk; icon: "check"
        text: L10n.deskSetDlgRemoveFilesKept()
        Accessible.role: Accessible.AlertMessage
        Timer { id: removedTimer; interval: 4000; onTriggered: removedToast.visible = false }
    }
}

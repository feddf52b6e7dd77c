import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Onboarding

// The import of wallets older programs left on this computer: find, choose,
// check that no other program has them open, import each with its old
// password, and the report. Old folders are only read.
Item {
    id: page
    property var arg
    objectName: "import-wallets-screen"
    anchors.fill: parent
    ImportWalletsModel {
        id: vm; controller: Desk.controller; nav: Desk.nav; texts: L10n.catalogue
        onAskStop: stopDialog.open()
        // A failed relay choice is told in the window's toast, in the risk tone.
        onToast: (tone, key, text) => Desk.toast(text, tone === "risk" ? E.ToneRisk : E.ToneInfo)
    }
    readonly property var stepLabels: [L10n.deskOnbImportStepFind(), L10n.deskOnbImportStepChoose(), L10n.deskOnbImportStepCheck(),
                                       L10n.deskOnbImportTitle(), L10n.commonDone()]
    readonly property var rail: {
        const r = []
        for (let k = 0; k < stepLabels.length; ++k) r.push({ label: stepLabels[k], done: k < vm.railIndex, current: k === vm.railIndex })
        return r
    }
    readonly property var titles: ({
        find: L10n.deskOnbImportFindingTitle(), found: L10n.deskOnbImportFoundTitle(vm.wallets.length),
        none: L10n.deskOnbImportNoneTitle(), choose: L10n.deskOnbImportChooseTitle(), check: L10n.deskOnbImportCheckTitle(),
        import: L10n.deskOnbImportTitle(), done: L10n.deskOnbImportDoneTitle() })
    readonly property var leads: ({
        find: L10n.deskOnbImportFindingLead(), found: L10n.deskOnbImportFoundLead(), none: L10n.deskOnbImportNoneLead(),
        choose: L10n.deskOnbImportChooseLead(), check: L10n.deskOnbImportCheckLead(), import: L10n.deskOnbImportLead(),
        done: L10n.deskOnbImportDoneLead() })
    readonly property bool importing: vm.step === "import" && vm.currentId !== ""
    readonly property string barNote: {
        if (vm.step === "choose") return L10n.deskOnbImportSelected(vm.chosenCount, vm.wallets.length)
        if (vm.step === "check") return vm.checking ? L10n.deskSetFrameChecking() : vm.inUse ? L10n.deskOnbImportCloseOther() : ""
        if (vm.step === "import") return L10n.deskOnbImportImportedOf(vm.importedCount, vm.toImportCount)
        return ""
    }
    function sizeText(bytes) { return vm.sizeIn(L10n.catalogueNow(), bytes) }
    function dateText(d) {
        if (!d || isNaN(d.getTime())) return ""
        return L10n.dayText(d)
    }
    function errorText() {
        if (vm.errorKey === "deskErrEnterOldPassword") return L10n.deskErrEnterOldPassword()
        if (vm.errorKey === "deskOnbImportNewShort") return L10n.deskOnbImportNewShort(8)
        if (vm.errorKey === "deskOnbImportNewDiffer") return L10n.deskOnbImportNewDiffer()
        return vm.errorIn(L10n.catalogueNow())
    }
    function runImport() {
        vm.importCurrent(oldPw.text, newPw.text, repeatPw.text)
    }
    function primary() {
        if (page.importing) runImport()
        else if (vm.step === "done") vm.next(L10n.deskOnbImportDone(vm.importedCount))
        else vm.next()
    }
    Connections {
        target: vm
        function onChanged() {
            if (vm.currentId !== page.formFor) { page.formFor = vm.currentId; oldPw.text = ""; newPw.text = ""; repeatPw.text = "" }
        }
    }
    property string formFor: ""

    DeskStepBack {
        anchors.fill: parent
        onBack: vm.busy ? function() {} : vm.canBack ? function() { vm.back() } : vm.railIndex === 0 ? null : function() {}

        EOnbFrame {
            id: frame
            anchors.fill: parent
            side: L10n.deskOnbWelcomeImport()
            brandName: L10n.deskOnbBrandName()
            steps: page.rail
            title: page.titles[vm.step] || ""
            lead: page.leads[vm.step] || ""
            actions: [barNoteText, backButton, skipButton, mainButton]

            ColumnLayout {
                width: parent.width
                spacing: Theme.px(12)

                // Finding
                EPanel {
                    visible: vm.step === "find"
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: Theme.px(12)
                        Repeater {
                            model: [{ title: L10n.deskErrOldGui(), line: L10n.deskOnbImportOlderSub(), icon: "key" },
                                    { title: L10n.deskOnbImportMuraProgram(), line: "~/.mura", icon: "monitor" }]
                            RowLayout {
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: Theme.px(12)
                                EIcon { name: modelData.icon }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    EText { text: modelData.title; font.bold: true }
                                    EText { text: modelData.line; role: "small"; color: Theme.textDim }
                                }
                                ESpinner { }
                                EText { text: L10n.deskOnbImportSearching(); role: "small"; color: Theme.textDim }
                            }
                        }
                    }
                }
                EProgress { visible: vm.step === "find"; Layout.fillWidth: true; value: -1; label: L10n.deskOnbImportSearching() }

                // Nothing found
                EText {
                    visible: vm.step === "none"
                    Layout.fillWidth: true; wrapMode: Text.Wrap
                    text: L10n.deskOnbWelcomeOtherApps()
                }

                // The lists of the found and choose steps, by where they were found.
                Repeater {
                    model: vm.step === "found" || vm.step === "choose" ? ["gui", "cli", "picked"] : []
                    ColumnLayout {
                        id: group
                        required property var modelData
                        readonly property var rows: vm.wallets.filter(w => w.group === modelData)
                        visible: rows.length > 0
                        Layout.fillWidth: true
                        spacing: Theme.px(6)
                        EText {
                            text: group.modelData === "gui" ? L10n.deskErrOldGui() : group.modelData === "cli" ? L10n.deskErrOldCli() : L10n.deskErrOldPicked()
                            role: "small"; font.bold: true; color: Theme.textDim; Accessible.role: Accessible.Heading
                        }
                        EPanel {
                            Layout.fillWidth: true
                            insetV: 12
                            ColumnLayout {
                                width: parent.width
                                spacing: Theme.px(10)
                                Repeater {
                                    model: group.rows
                                    ImportWalletRow {
                                        required property var modelData
                                        wallet: modelData; choosing: vm.step === "choose"
                                        sizeText: page.sizeText(modelData.size); dateText: page.dateText(modelData.lastUsed)
                                        onTicked: (v) => vm.setTicked(modelData.id, v)
                                    }
                                }
                            }
                        }
                    }
                }
                ColumnLayout {
                    visible: vm.step === "found" || vm.step === "choose" || vm.step === "none"
                    spacing: Theme.px(6)
                    EButton {
                        visible: vm.pickable
                        objectName: "import-pick"
                        kind: E.Secondary; size: vm.step === "none" ? E.Md : E.Sm; icon: "document"
                        text: L10n.deskOnbWelcomeChooseFolder(); busy: vm.picking; enabled: vm.canPick
                        Accessible.name: text
                        onClicked: vm.pickFolder()
                    }
                    EText { visible: vm.pickMessage !== ""; text: vm.pickMessage; role: "small"; color: Theme.textDim; wrapMode: Text.Wrap; Layout.maximumWidth: Theme.px(480) }
                }
                ELink {
                    visible: vm.step === "none"
                    objectName: "import-restore"
                    text: L10n.deskOnbWelcomeRestore()
                    onClicked: Desk.nav.go("restore")
                }

                EPanel {
                    visible: vm.step === "check" || vm.step === "import" || vm.step === "done"
                    Layout.fillWidth: true
                    insetV: 12
                    ColumnLayout {
                        width: parent.width
                        spacing: Theme.px(14)
                        Repeater {
                            model: vm.step === "check" ? vm.wallets.filter(w => w.ticked)
                                 : vm.step === "import" ? vm.wallets.filter(w => w.state !== "")
                                 : vm.wallets.filter(w => w.state === "imported")
                            ImportProgressRow {
                                required property var modelData
                                wallet: modelData
                                step: vm.step
                                busy: vm.busy
                                onCheckAgain: vm.checkOne(modelData.id)
                                onSkipInUse: vm.skipInUse(modelData.id)
                                onChooseRelay: (keep) => vm.chooseRelay(modelData.walletId, keep)
                            }
                        }
                    }
                }

                // The password form of the wallet being imported.
                ColumnLayout {
                    visible: page.importing
                    Layout.fillWidth: true
                    spacing: Theme.px(8)
                    EField {
                        Layout.fillWidth: true
                        label: L10n.deskOnbImportOldPassword()
                        hint: L10n.deskOnbImportOldHelp(vm.currentName)
                        error: vm.hasError && !vm.shortOld(oldPw.text) ? page.errorText() : ""
                        EPasswordInput {
                            id: oldPw
                            objectName: "old-" + vm.currentId
                            focus: page.importing
                            Accessible.name: L10n.deskOnbImportOldOf(vm.currentName)
                            onTextChanged: vm.clearError()
                            Keys.onReturnPressed: vm.shortOld(oldPw.text) ? newPw.forceActiveFocus() : page.runImport()
                        }
                    }
                    ColumnLayout {
                        visible: vm.shortOld(oldPw.text)
                        Layout.fillWidth: true
                        Layout.topMargin: Theme.px(4)
                        spacing: Theme.px(8)
                        EText { Layout.fillWidth: true; wrapMode: Text.Wrap; role: "small"; text: L10n.deskOnbImportOldShort(8) }
                        EField {
                            Layout.fillWidth: true
                            label: L10n.deskSetDlgPwNew()
                            EPasswordInput {
                                id: newPw; objectName: "import-new-password"; Accessible.name: L10n.deskSetDlgPwNew()
                                onTextChanged: vm.clearError(); Keys.onReturnPressed: repeatPw.forceActiveFocus()
                            }
                        }
                        PasswordHint { Layout.fillWidth: true; catalogue: L10n.catalogue; password: newPw.text }
                        EField {
                            Layout.fillWidth: true
                            label: L10n.deskOnbImportRepeat()
                            error: vm.hasError && vm.shortOld(oldPw.text) ? page.errorText() : ""
                            EPasswordInput {
                                id: repeatPw; objectName: "import-repeat-password"; Accessible.name: L10n.deskOnbImportRepeatNew()
                                onTextChanged: vm.clearError(); Keys.onReturnPressed: page.runImport()
                            }
                        }
                    }
                }
                EText {
                    visible: vm.step === "done"
                    Layout.topMargin: Theme.px(4)
                    Layout.fillWidth: true; wrapMode: Text.Wrap; color: Theme.textDim
                    text: L10n.deskOnbImportUnchanged()
                }
            }
        }
    }
    EButton {
        visible: vm.step !== "done"
        objectName: "import-cancel"
        anchors { right: parent.right; top: parent.top; margins: Theme.px(16) }
        kind: E.Ghost; size: E.Sm; icon: "close"; text: L10n.commonCancel()
        Accessible.name: text
        onClicked: vm.cancel()
    }
    EText {
        id: barNoteText
        visible: page.barNote !== ""
        text: page.barNote; role: "small"; color: Theme.textDim
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    }
    EButton {
        id: backButton
        visible: vm.canBack
        objectName: "import-back"
        kind: E.Secondary; text: L10n.deskSetupBack()
        Accessible.name: text
        onClicked: vm.back()
    }
    EButton {
        id: skipButton
        visible: page.importing
        enabled: !vm.busy
        objectName: "import-skip"
        kind: E.Ghost; size: E.Inline; text: L10n.deskOnbImportSkip()
        Accessible.name: text
        onClicked: vm.skipCurrent()
    }
    EButton {
        id: mainButton
        objectName: "import-next"
        text: page.importing ? L10n.deskOnbImportTitle() : vm.step === "done" ? L10n.deskOnbImportOpen() : L10n.deskOnbContinue()
        enabled: vm.canContinue
        busy: vm.step === "import" && vm.busy
        Accessible.name: text
        onClicked: page.primary()
    }
    EDialog {
        id: stopDialog
        objectName: "import-stop"
        maxWidth: 420
        title: L10n.deskOnbImportStopTitle()
        text: L10n.deskOnbImportStopBody()
        icon: "warning"
        tone: E.ToneWarn
        closeLabel: L10n.deskOnbImportGoBack()
        actions: [
            EButton { objectName: "import-stop-back"; kind: E.Secondary; text: L10n.deskOnbImportGoBack(); Accessible.name: text; onClicked: stopDialog.close() },
            EButton { objectName: "import-stop-confirm"; kind: E.Danger; text: L10n.deskOnbImportStop(); Accessible.name: text
                onClicked: { stopDialog.close(); vm.stopImport() } }
        ]
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet

// The import of a wallet data file: what it brings back and what it needs,
// the choice of file, then what came in. When the file has other details
// for payments the user described, the question of the details opens over
// it: per detail the user keeps their own value or takes the file's, or
// cancels; nothing is merged before.
EDialog {
    id: d
    objectName: "import-history-dialog"
    readonly property alias model: vm
    /// The history was merged.
    signal imported()
    maxWidth: 560
    tone: E.ToneNeutral
    icon: "download"
    closable: vm.reading === ""
    title: L10n.deskSetBackupImportTitle()
    text: L10n.deskSetBackupImportDesc()
    closeLabel: L10n.commonClose()
    onAboutToShow: vm.reset()
    HistoryImportModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onImported: d.imported()
        onConflictsAsked: d._askConflicts()
        onPairingsAsked: pairings.open()
        onSettingsAsked: {
            if (vm.settingsQuestion === "servers") servers.open()
            else if (vm.settingsQuestion === "settings") differing.open()
        }
    }
    // The file's server lists differ from this computer's: take them?
    // Closing the question counts as no.
    EDialog {
        id: servers
        objectName: "import-history-servers"
        maxWidth: 480
        tone: E.ToneNeutral
        icon: "gear"
        title: L10n.deskSetBackupServersTitle()
        text: L10n.deskSetBackupServersBody()
        closeLabel: L10n.commonClose()
        onClosed: vm.answerServers(false)
        actions: [
            EButton {
                objectName: "import-history-servers-keep"
                kind: E.Secondary; size: E.Sm
                text: L10n.deskSetBackupServersKeep()
                Accessible.name: text
                onClicked: { vm.answerServers(false); servers.close() }
            },
            EButton {
                objectName: "import-history-servers-use"
                size: E.Sm
                text: L10n.deskSetBackupServersUse()
                Accessible.name: text
                onClicked: { vm.answerServers(true); servers.close() }
            }
        ]
    }
    // Settings here differ from the file's: take the file's? Closing the
    // question counts as no; the rest of the file is already imported.
    EDialog {
        id: differing
        objectName: "import-history-settings"
        maxWidth: 480
        tone: E.ToneNeutral
        icon: "gear"
        title: L10n.backupSettingsTitle()
        text: L10n.backupSettingsBody(differing._count)
        closeLabel: L10n.commonClose()
        property int _count: 0
        onAboutToShow: differing._count = vm.settingsDiffering
        onClosed: vm.answerSettings(false)
        actions: [
            EButton {
                objectName: "import-history-settings-keep"
                kind: E.Secondary; size: E.Sm
                text: L10n.backupSettingsKeepMine()
                Accessible.name: text
                onClicked: { vm.answerSettings(false); differing.close() }
            },
            EButton {
                objectName: "import-history-settings-use"
                size: E.Sm
                text: L10n.backupSettingsUseBackup()
                Accessible.name: text
                onClicked: { vm.answerSettings(true); differing.close() }
            }
        ]
    }
    // The file's pairings were used on another device: take them here?
    // Closing the question counts as no.
    EDialog {
        id: pairings
        objectName: "import-history-pairings"
        maxWidth: 480
        tone: E.ToneNeutral
        icon: "people"
        title: L10n.restoreUseContactsTitle()
        text: L10n.restoreUseContactsBody(pairings._count)
        closeLabel: L10n.commonClose()
        property int _count: 0
        onAboutToShow: pairings._count = vm.pairingsElsewhere
        onClosed: vm.answerPairings(false)
        actions: [
            EButton {
                objectName: "import-history-pairings-not-now"
                kind: E.Secondary; size: E.Sm
                text: L10n.pairNotNow()
                Accessible.name: text
                onClicked: { vm.answerPairings(false); pairings.close() }
            },
            EButton {
                objectName: "import-history-pairings-use"
                size: E.Sm
                text: L10n.restoreUseHere()
                Accessible.name: text
                onClicked: { vm.answerPairings(true); pairings.close() }
            }
        ]
    }
    // The window's question of differing details, made the first time it is
    // needed; where it cannot be made, the notice below offers "Keep all mine".
    property var _conflictsDialog: null
    function _askConflicts() {
        if (!d._conflictsDialog) {
            const c = Qt.createComponent("qrc:/qt/qml/Korvo/Shell/HistoryConflictsDialog.qml")
            if (c.status !== Component.Ready) return
            d._conflictsDialog = c.createObject(d.parent, { conflicts: vm.conflicts })
            if (!d._conflictsDialog) return
            d._conflictsDialog.answered.connect((choices) => vm.resolve(choices))
        }
        d._conflictsDialog.ask()
    }
    DeskFileChooser {
        id: chooser
        objectName: "import-history-chooser"
        title: L10n.deskSetBackupOpenDialogTitle()
        fileMode: 0
        nameFilters: ["*.vora"]
        homeFolder: Desk.homeFolder
        homeLabel: L10n.fileChooserHome()
        upLabel: L10n.fileChooserUp()
        pathLabel: L10n.fileChooserPath()
        openLabel: L10n.fileChooserOpen()
        saveLabel: L10n.commonSave()
        cancelLabel: L10n.commonCancel()
        // The desktop's chooser first, where the application registered one.
        portal: typeof DeskFilePortal === "undefined" ? null : DeskFilePortal
        onAccepted: vm.openFile(selectedFile)
    }
    readonly property bool _asking: vm.conflictPayments > 0 && vm.reading === ""
    body: ColumnLayout {
        spacing: Theme.px(12)
        ENotice {
            objectName: "import-history-problem"
            visible: vm.problemTitle !== "" && !vm.done
            Layout.fillWidth: true
            tone: E.ToneRisk; icon: "warning"
            title: vm.problemTitle
            text: vm.problemText
        }
        ENotice {
            objectName: "import-history-conflicts"
            visible: d._asking && !vm.done
            Layout.fillWidth: true
            tone: E.ToneWarn
            title: L10n.deskHistConflictTitle()
            text: L10n.deskHistConflictLead(vm.conflictPayments)
        }
        TxFactLines {
            visible: vm.reading === "" && !vm.done && !d._asking
            Layout.fillWidth: true
            labelWidth: 104
            facts: [
                { label: L10n.deskSetBackupBringsBack(), value: L10n.deskSetBackupBringsBackValue() },
                { label: L10n.deskSetBackupNeeds(), value: L10n.deskSetBackupNeedsValue() }
            ]
        }
        RowLayout {
            objectName: "import-history-reading"
            visible: vm.reading !== ""
            spacing: Theme.px(8)
            ESpinner {}
            EText { text: L10n.deskSetBackupReading(vm.reading); role: "bodyDim"; Layout.fillWidth: true; elide: Text.ElideMiddle }
        }
        ENotice {
            objectName: "import-history-done"
            visible: vm.done
            Layout.fillWidth: true
            tone: E.ToneOk; icon: "check-circle"
            title: vm.doneTitle
            text: vm.doneText
            Accessible.role: Accessible.AlertMessage
        }
        EText {
            objectName: "import-history-summary"
            visible: vm.done && vm.summaryText !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: vm.summaryText
        }
        EText {
            objectName: "import-history-replaced"
            visible: vm.done && vm.replacedText !== ""
            Layout.fillWidth: true
            role: "small"
            wrapMode: Text.Wrap
            text: vm.replacedText
        }
    }
    actions: [
        EButton {
            objectName: "import-history-cancel"
            visible: !vm.done
            kind: E.Secondary; size: E.Sm
            enabled: vm.reading === ""
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: { if (d._asking) vm.dropConflicts(); else d.close() }
        },
        EButton {
            objectName: "import-history-keep-mine"
            visible: d._asking && !vm.done
            size: E.Sm
            text: L10n.deskHistConflictKeepAll()
            Accessible.name: text
            onClicked: vm.keepAllMine()
        },
        EButton {
            objectName: "import-history-choose"
            visible: !vm.done && !d._asking
            size: E.Sm; icon: "document"
            busy: vm.reading !== ""; enabled: vm.reading === ""
            text: L10n.deskSetBackupChooseFile()
            Accessible.name: text
            // The chooser opens where the export proposes to save.
            onClicked: { chooser.currentFolder = vm.startFolder; chooser.choose() }
        },
        EButton {
            objectName: "import-history-done-button"
            visible: vm.done
            size: E.Sm
            text: L10n.commonDone()
            Accessible.name: text
            onClicked: d.close()
        }
    ]
}

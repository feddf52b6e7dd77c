import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet

// The export of the wallet data file: what the file holds and what it does
// not, the name it is saved under, the choice of place, then where it went.
// A failed save keeps the form with the reason and "Try again"; closing the
// dialog while it saves does not stop the save.
EDialog {
    id: d
    objectName: "export-history-dialog"
    readonly property alias model: vm
    /// The file was written and recorded.
    signal saved()
    maxWidth: 560
    tone: E.ToneNeutral
    icon: "download"
    title: L10n.deskSetBackupExportTitle()
    text: L10n.deskSetBackupExportDesc()
    closeLabel: L10n.commonClose()
    onAboutToShow: vm.load()
    HistoryExportModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onExported: d.saved()
    }
    DeskFileChooser {
        id: chooser
        objectName: "export-history-chooser"
        title: L10n.deskSetBackupSaveDialogTitle()
        fileMode: 2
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
        onAccepted: vm.saveTo(selectedFile)
    }
    function choose() {
        chooser.selectedFile = vm.suggestedFile
        chooser.choose()
    }
    body: ColumnLayout {
        spacing: Theme.px(12)
        ENotice {
            objectName: "export-history-error"
            visible: vm.error !== "" && vm.savedPath === ""
            Layout.fillWidth: true
            tone: E.ToneRisk; icon: "warning"
            title: L10n.deskSetBackupNotSaved()
            text: vm.error
        }
        TxFactLines {
            objectName: "export-history-facts"
            visible: vm.savedPath === ""
            Layout.fillWidth: true
            labelWidth: 104
            facts: [
                { label: L10n.deskSetBackupInFile(), value: vm.inFile, helper: L10n.deskSetBackupInFileSub() },
                { label: L10n.deskSetBackupNotIn(), value: L10n.deskSetBackupNotInValue() },
                { label: L10n.deskSetBackupOpensWith(), value: L10n.deskSetBackupOpensWithValue() },
                { label: L10n.deskSetBackupFile(), value: vm.fileName, mono: true }
            ]
        }
        EText {
            visible: vm.savedPath === ""
            Layout.fillWidth: true
            text: L10n.deskSetBackupFileNote()
            color: Theme.textDim; font.pixelSize: Theme.px(13); wrapMode: Text.Wrap
        }
        ENotice {
            objectName: "export-history-saved"
            visible: vm.savedPath !== ""
            Layout.fillWidth: true
            tone: E.ToneOk; icon: "check-circle"
            title: L10n.deskSetBackupSaved()
            text: vm.savedPath
            Accessible.role: Accessible.AlertMessage
        }
        EText {
            visible: vm.savedPath !== ""
            Layout.fillWidth: true
            text: L10n.deskSetBackupKeepCopy()
            color: Theme.textDim; font.pixelSize: Theme.px(13); wrapMode: Text.Wrap
        }
    }
    actions: [
        EButton {
            objectName: "export-history-cancel"
            visible: vm.savedPath === ""
            kind: E.Secondary; size: E.Sm
            enabled: !vm.saving
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "export-history-save"
            visible: vm.savedPath === ""
            size: E.Sm; icon: "download"
            busy: vm.saving; enabled: !vm.saving
            text: vm.saving ? L10n.deskSetBackupSaving() : vm.error !== "" ? L10n.deskSetBackupTryAgain() : L10n.deskSetBackupSaveAs()
            Accessible.name: text
            onClicked: d.choose()
        },
        EButton {
            objectName: "export-history-open-folder"
            visible: vm.savedPath !== ""
            kind: E.Secondary; size: E.Sm; icon: "document"
            text: L10n.deskSetBackupOpenFolder()
            Accessible.name: text
            onClicked: vm.openFolder()
        },
        EButton {
            objectName: "export-history-done"
            visible: vm.savedPath !== ""
            size: E.Sm
            text: L10n.commonDone()
            Accessible.name: text
            onClicked: d.close()
        }
    ]
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// "Export CSV": a range of days, how many payments it holds and the file's
// name, then the choice of place and where the plain table went. A failed
// save keeps the form with the reason and "Try again".
EDialog {
    id: d
    objectName: "export-csv-dialog"
    readonly property alias model: vm
    maxWidth: 560
    tone: E.ToneNeutral
    icon: "list"
    title: L10n.deskSetBackupCsvDialogTitle()
    text: L10n.deskSetBackupCsvDialogDesc()
    closeLabel: L10n.commonClose()
    onAboutToShow: { vm.reset(); fromInput.text = vm.from; toInput.text = vm.to }
    ExportCsvModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
    }
    DeskFileChooser {
        id: chooser
        objectName: "export-csv-chooser"
        title: L10n.deskSetBackupSaveCsvDialogTitle()
        fileMode: 2
        nameFilters: ["*.csv"]
        homeFolder: Desk.homeFolder
        homeLabel: L10n.fileChooserHome()
        upLabel: L10n.fileChooserUp()
        pathLabel: L10n.fileChooserPath()
        openLabel: L10n.fileChooserOpen()
        saveLabel: L10n.commonSave()
        cancelLabel: L10n.commonCancel()
        portal: typeof DeskFilePortal === "undefined" ? null : DeskFilePortal
        onAccepted: vm.saveTo(selectedFile)
    }
    function choose() {
        chooser.selectedFile = vm.suggestedFile
        chooser.choose()
    }
    // The catalogue's text with the file's name in the monospaced face where it marks the name.
    function withName(text, name) {
        const at = text.indexOf("\u0000")
        const esc = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;")
        if (at < 0) return esc(text)
        return esc(text.slice(0, at)) + "<span style=\"font-family:'" + Theme.mono + "'\">" + esc(name) + "</span>"
               + esc(text.slice(at + 1))
    }
    readonly property var _dayFilter: (before, after) => /^[0-9-]{0,10}$/.test(after.text) ? after : before
    body: ColumnLayout {
        spacing: Theme.px(12)
        ENotice {
            objectName: "export-csv-error"
            visible: vm.error !== "" && vm.savedPath === ""
            Layout.fillWidth: true
            tone: E.ToneRisk; icon: "warning"
            title: L10n.deskSetBackupNotSaved()
            text: vm.error
        }
        EField {
            visible: vm.savedPath === ""
            Layout.fillWidth: true
            label: L10n.deskSetBackupRange()
            ESegmented {
                objectName: "export-csv-range"
                width: parent ? parent.width : 0
                expand: true
                size: E.Sm
                label: L10n.deskSetBackupRange()
                segments: [{ value: "all", label: L10n.deskSetBackupRangeAll() },
                           { value: "thisYear", label: L10n.deskSetBackupRangeThisYear() },
                           { value: "lastYear", label: L10n.deskSetBackupRangeLastYear() },
                           { value: "custom", label: L10n.deskSetBackupRangeCustom() }]
                value: vm.range
                onChosen: (v) => vm.range = v
            }
        }
        RowLayout {
            visible: vm.savedPath === "" && vm.range === "custom"
            Layout.fillWidth: true
            spacing: Theme.px(12)
            EField {
                Layout.fillWidth: true
                label: L10n.deskSetBackupFrom()
                hint: L10n.deskSetBackupDateHint()
                error: vm.fromValid ? "" : L10n.deskSetBackupDateError()
                EInput {
                    id: fromInput
                    objectName: "export-csv-from"
                    width: parent ? parent.width : 0
                    error: !vm.fromValid
                    editFilter: d._dayFilter
                    onTextChanged: vm.from = text
                }
            }
            EField {
                Layout.fillWidth: true
                label: L10n.deskSetBackupTo()
                hint: L10n.deskSetBackupDateHint()
                error: vm.toValid ? "" : L10n.deskSetBackupDateError()
                EInput {
                    id: toInput
                    objectName: "export-csv-to"
                    width: parent ? parent.width : 0
                    error: !vm.toValid
                    editFilter: d._dayFilter
                    onTextChanged: vm.to = text
                }
            }
        }
        EText {
            objectName: "export-csv-info"
            visible: vm.savedPath === ""
            Layout.fillWidth: true
            textFormat: Text.RichText
            text: d.withName(vm.info, vm.fileName)
            Accessible.name: vm.info.replace("\u0000", vm.fileName)
            color: Theme.textDim; font.pixelSize: Theme.px(13); wrapMode: Text.Wrap
        }
        ENotice {
            visible: vm.savedPath === ""
            Layout.fillWidth: true
            tone: E.ToneWarn; icon: "warning"
            title: L10n.deskSetBackupNotEncrypted()
            text: L10n.deskSetBackupNotEncryptedBody()
        }
        ENotice {
            objectName: "export-csv-saved"
            visible: vm.savedPath !== ""
            Layout.fillWidth: true
            tone: E.ToneOk; icon: "check-circle"
            title: L10n.deskSetBackupSaved()
            text: vm.savedPath
            Accessible.role: Accessible.AlertMessage
        }
        EText {
            objectName: "export-csv-saved-note"
            visible: vm.savedPath !== ""
            Layout.fillWidth: true
            text: vm.savedNote
            color: Theme.textDim; font.pixelSize: Theme.px(13); wrapMode: Text.Wrap
        }
    }
    actions: [
        EButton {
            objectName: "export-csv-cancel"
            visible: vm.savedPath === ""
            kind: E.Secondary; size: E.Sm
            enabled: !vm.saving
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "export-csv-save"
            visible: vm.savedPath === ""
            size: E.Sm; icon: "list"
            busy: vm.saving; enabled: vm.canSave
            text: vm.saving ? L10n.deskSetBackupSaving() : vm.error !== "" ? L10n.deskSetBackupTryAgain() : L10n.deskSetBackupSaveAs()
            Accessible.name: text
            onClicked: d.choose()
        },
        EButton {
            objectName: "export-csv-open-folder"
            visible: vm.savedPath !== ""
            kind: E.Secondary; size: E.Sm; icon: "document"
            text: L10n.deskSetBackupOpenFolder()
            Accessible.name: text
            onClicked: vm.openFolder()
        },
        EButton {
            objectName: "export-csv-done"
            visible: vm.savedPath !== ""
            size: E.Sm
            text: L10n.commonDone()
            Accessible.name: text
            onClicked: d.close()
        }
    ]
}

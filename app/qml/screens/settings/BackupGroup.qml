import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// "Wallet data" on This wallet: export the wallet data file (with when it
// was last exported under the row), import one, and export a CSV table. One
// action runs at a time. The wallet data dialogs are the ones the overview
// opens, made here on demand.
ESetGroup {
    id: group
    /// "busy" for the help pictures.
    property var demo
    objectName: "backup-group"
    title: L10n.deskSetBackupGroup()
    // Held in properties: the group's own children are its rows.
    readonly property BackupGroupModel model: BackupGroupModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        demo: group.demo === undefined ? null : group.demo
    }
    // The dialogs, made over this page the first time they are asked for and
    // kept with it; each ends the group's busy state when it closes.
    property var _dialogs: ({})
    function _made(name, d) {
        if (!d) return null
        d.closed.connect(() => { if (vm) vm.idle() })
        _dialogs[name] = d
        return d
    }
    // The wallet screens' dialogs, by their file.
    function walletDialog(name) {
        if (_dialogs[name]) return _dialogs[name]
        const c = Qt.createComponent("qrc:/qt/qml/Korvo/Screens/Wallet/" + name + ".qml")
        if (c.status !== Component.Ready) {
            console.warn(c.errorString())
            return null
        }
        const d = _made(name, c.createObject(group))
        if (d && name === "ExportHistoryDialog") {
            // Idle again once one save attempt has ended, even with the dialog still open.
            let saving = false
            d.model.changed.connect(() => {
                if (d.model.saving) saving = true
                else if (saving && vm) { saving = false; vm.idle(); vm.reload() }
            })
        }
        if (d && name === "ImportHistoryDialog") d.imported.connect(() => { if (vm) vm.reload() })
        return d
    }
    function run(action, d) {
        if (!d) return
        vm.start(action)
        d.open()
    }
    function exportData() { run("export", walletDialog("ExportHistoryDialog")) }
    function importData() { run("import", walletDialog("ImportHistoryDialog")) }
    function exportCsv() {
        let d = _dialogs.csv
        if (!d) {
            d = _made("csv", csvDialog.createObject(group))
            d.model.saveEnded.connect(() => { if (vm) vm.idle() })
        }
        run("csv", d)
    }
    readonly property Component _csvDialog: Component { id: csvDialog; ExportCsvDialog {} }
    ESetRow {
        title: L10n.deskSetBackupExportTitle()
        text: L10n.deskSetBackupExportHint()
        below: EText {
            objectName: "backup-state-line"
            text: vm.stateLine
            role: "small"
            color: Theme.textFaint
            wrapMode: Text.Wrap
        }
        control: EButton {
            objectName: "backup-export"
            kind: E.Secondary; size: E.Sm; icon: "download"
            text: vm.busy === "export" ? L10n.deskSetBackupExporting() : L10n.deskSetBackupExportButton()
            busy: vm.busy === "export"
            enabled: vm.busy === ""
            Accessible.name: L10n.deskSetBackupExportTitle()
            onClicked: group.exportData()
        }
    }
    ESetRow {
        title: L10n.deskSetBackupImportTitle()
        text: L10n.deskSetBackupImportHint()
        control: EButton {
            objectName: "backup-import"
            kind: E.Secondary; size: E.Sm; icon: "document"
            text: L10n.deskSetBackupImportButton()
            enabled: vm.busy === ""
            Accessible.name: L10n.deskSetBackupImportTitle()
            onClicked: group.importData()
        }
    }
    ESetRow {
        title: L10n.deskSetBackupCsvDialogTitle()
        text: L10n.deskSetBackupCsvHint()
        control: EButton {
            objectName: "backup-csv"
            kind: E.Secondary; size: E.Sm; icon: "list"
            text: L10n.deskSetBackupExportButton()
            enabled: vm.busy === ""
            Accessible.name: L10n.deskSetBackupCsvDialogTitle()
            onClicked: group.exportCsv()
        }
    }
}

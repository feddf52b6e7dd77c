import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Help

// The logs group at the foot of the help page: the log level (normal, or
// detailed for a day), the size of the log files, opening their folder and
// clearing them after a question. The file list is read once, when the
// group is first shown, and again after each clear.
ESetGroup {
    id: group
    objectName: "help-logs"
    title: L10n.deskSetLogsTitle()
    readonly property LogsGroupModel model: LogsGroupModel {
        id: lvm
        texts: L10n.catalogue
        desk: Desk.controller
        onNotice: (tone, title, text) => Desk.toast(text === "" ? title : title + "\n" + text,
                                                    tone === "ok" ? E.ToneOk : E.ToneWarn)
    }
    Component.onCompleted: lvm.read()

    ESetRow {
        objectName: "logs-level-row"
        title: L10n.deskSetLogsLevel()
        text: lvm.levelLine
        control: ESegmented {
            objectName: "logs-level"
            size: E.Sm
            label: L10n.deskSetLogsLevel()
            segments: [{ value: false, label: L10n.deskSetLogsNormal() },
                       { value: true, label: L10n.deskSetLogsDetailed() }]
            value: lvm.detailed
            onChosen: (v) => lvm.setDetailed(v)
        }
    }
    ESetRow {
        objectName: "logs-files-row"
        title: L10n.deskSetLogsFiles()
        text: lvm.sizeLine
        controlBelow: group.width < Theme.px(720)
        control: Row {
            spacing: Theme.px(8)
            EButton {
                id: openButton
                objectName: "logs-open-folder"
                kind: E.Secondary; size: E.Sm; icon: "document"
                text: L10n.deskSetLogsOpenFolder()
                Accessible.name: text
                onClicked: lvm.openFolder()
            }
            EButton {
                id: clearButton
                objectName: "logs-clear"
                kind: E.Secondary; size: E.Sm; icon: "delete"
                text: L10n.deskSetLogsClear()
                enabled: lvm.canClear
                Accessible.name: text
                onClicked: clearDialog.open()
            }
        }
    }

    readonly property EDialog _clearDialog: EDialog {
        id: clearDialog
        property bool _yes: false
        objectName: "logs-clear-dialog"
        title: L10n.deskSetLogsClearTitle()
        text: L10n.deskSetLogsClearDesc()
        icon: "delete"
        tone: E.ToneWarn
        onAboutToShow: _yes = false
        onClosed: if (_yes) lvm.clearLogs()
        actions: [
            EButton {
                objectName: "logs-clear-keep"
                kind: E.Secondary
                text: L10n.deskSetLogsKeep()
                Accessible.name: text
                onClicked: clearDialog.close()
            },
            EButton {
                objectName: "logs-clear-confirm"
                kind: E.Danger; icon: "delete"
                text: L10n.deskSetLogsClear()
                Accessible.name: text
                onClicked: { clearDialog._yes = true; clearDialog.close() }
            }
        ]
    }
}

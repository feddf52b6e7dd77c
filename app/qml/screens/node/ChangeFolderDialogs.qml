import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The change of the built-in node's data folder, one dialog per step of its
// model: the folder (chosen, or typed with "~" for the home folder), then either the
// question move or start fresh there, or the folder's problems with
// "Choose another". Closing any of them ends the change with nothing.
Item {
    id: flow
    property var model: null
    /// The home folder, for "~".
    property string homeFolder
    /// The chain data's folder now: the folder chooser opens where it lies.
    property string dataFolder
    readonly property string stage: model ? model.stage : ""
    onStageChanged: {
        choose.visible = stage === "choose"
        confirm.visible = stage === "confirm"
        problems.visible = stage === "problems"
    }
    function _answer(dialog) { dialog._answered = true; dialog.close() }
    function _resolved(t) {
        const s = t.trim()
        return s === "~" || s.startsWith("~/") ? flow.homeFolder + s.substring(1) : s
    }

    EDialog {
        id: choose
        objectName: "change-folder-choose"
        property bool _answered: false
        title: L10n.deskSetLndChooseFolder()
        icon: "document"
        closeLabel: L10n.commonCancel()
        onAboutToShow: { _answered = false; path.text = ""; path.edit.forceActiveFocus() }
        onClosed: if (!_answered && flow.model && flow.model.stage === "choose") flow.model.cancel()
        body: EInput {
            id: path
            objectName: "change-folder-path"
            width: parent ? parent.width : 0
            label: L10n.deskSetLndChooseFolder()
            placeholder: flow.homeFolder !== "" ? flow.homeFolder + "/…" : "/…"
            onAccepted: go.clicked()
        }
        actions: [
            // The folder chooser fills the field; the path can still be typed.
            EButton {
                objectName: "change-folder-browse"; kind: E.Secondary; size: E.Sm; icon: "document"
                text: L10n.deskOnbWelcomeChooseFolder()
                onClicked: {
                    // A path typed opens the chooser there, else it opens
                    // beside the chain data, where another folder is near.
                    const typed = flow._resolved(path.text)
                    const data = flow.dataFolder
                    const start = typed.startsWith("/") ? typed
                                  : data.startsWith("/") ? data.substring(0, data.lastIndexOf("/")) || "/" : ""
                    if (start !== "") folderChooser.currentFolder = folderChooser._fileUrl(start)
                    folderChooser.choose()
                }
            },
            EButton {
                objectName: "change-folder-choose-cancel"; kind: E.Ghost; size: E.Sm
                text: L10n.commonCancel()
                onClicked: choose.close()
            },
            EButton {
                id: go
                objectName: "change-folder-choose-go"; kind: E.Primary; size: E.Sm
                text: L10n.deskOnbContinue()
                enabled: path.text.trim() !== ""
                onClicked: {
                    if (!enabled) return
                    const folder = flow._resolved(path.text)
                    flow._answer(choose)
                    flow.model.chosen(folder)
                }
            }
        ]
    }

    DeskFileChooser {
        id: folderChooser
        objectName: "change-folder-chooser"
        title: L10n.deskSetLndChooseFolder()
        fileMode: 3
        homeFolder: flow.homeFolder
        homeLabel: L10n.fileChooserHome()
        upLabel: L10n.fileChooserUp()
        pathLabel: L10n.fileChooserPath()
        openLabel: L10n.fileChooserOpen()
        saveLabel: L10n.commonSave()
        cancelLabel: L10n.commonCancel()
        portal: typeof DeskFilePortal === "undefined" ? null : DeskFilePortal
        onAccepted: path.text = folderChooser._pathOf(selectedFile)
    }

    EDialog {
        id: confirm
        objectName: "change-folder-confirm"
        property bool _answered: false
        title: flow.model ? flow.model.moveTitle : ""
        text: L10n.deskSetLndMoveDesc()
        icon: "document"
        closeLabel: L10n.commonCancel()
        onAboutToShow: _answered = false
        onClosed: if (!_answered && flow.model && flow.model.stage === "confirm") flow.model.cancel()
        actions: [
            EButton {
                objectName: "change-folder-fresh"; kind: E.Ghost; size: E.Sm
                text: L10n.deskSetLndStartFresh()
                onClicked: { flow._answer(confirm); flow.model.decide(false) }
            },
            EButton {
                objectName: "change-folder-move"; kind: E.Primary; size: E.Sm
                text: L10n.deskSetLndMove()
                onClicked: { flow._answer(confirm); flow.model.decide(true) }
            }
        ]
    }

    EDialog {
        id: problems
        objectName: "change-folder-problems"
        property bool _answered: false
        title: L10n.deskSetLndBadFolder()
        icon: "warning"
        tone: E.ToneRisk
        closeLabel: L10n.commonCancel()
        onAboutToShow: _answered = false
        onClosed: if (!_answered && flow.model && flow.model.stage === "problems") flow.model.cancel()
        body: ColumnLayout {
            spacing: Theme.px(2)
            Repeater {
                model: flow.model ? flow.model.problems : []
                EText {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    role: "small"; color: Theme.textDim; wrapMode: Text.Wrap; lineHeight: 1.45
                }
            }
        }
        actions: [
            EButton {
                objectName: "change-folder-problems-cancel"; kind: E.Ghost; size: E.Sm
                text: L10n.commonCancel()
                onClicked: problems.close()
            },
            EButton {
                objectName: "change-folder-another"; kind: E.Primary; size: E.Sm
                text: L10n.deskSetLndChooseAnother()
                onClicked: { flow._answer(problems); flow.model.chooseAnother() }
            }
        ]
    }
}

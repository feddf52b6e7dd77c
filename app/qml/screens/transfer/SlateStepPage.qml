import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The shared body of the finalize and import pages: a notice of what the
// step does, the error of the last attempt, then the outcome, the busy
// panel or the file area; pasted slate text goes the same way as a file.
Item {
    id: page
    property bool finalize: true
    property string title
    property string chooseTitle
    property string chooseText
    property string keyPrefix: finalize ? "finalize" : "import"
    property var arg
    readonly property alias model: vm
    width: parent ? parent.width : Theme.px(960)
    height: parent ? parent.height : Theme.px(720)

    SlateStepModel {
        id: vm
        controller: Desk.controller; l10n: L10n.catalogue; finalize: page.finalize
        onInvoicesOff: invoicesOffDialog.open()
        // A finalized payment went out: the window's toast says so.
        onSucceeded: if (page.finalize) Desk.toast(L10n.deskFinPosted(), E.ToneOk)
    }
    // The window's toast: a title and its text on a second line.
    function showToast(title, text, tone) {
        Desk.toast(text === "" ? title : title + "\n" + text, tone === undefined ? E.ToneWarn : tone)
    }
    // A payment request while invoices are switched off.
    ExperimentalOffDialog {
        id: invoicesOffDialog
        invoices: true
        keyPrefix: page.keyPrefix + "-invoices-off"
        onOpenAdvanced: Desk.nav.go("settingsAdvanced", undefined)
    }

    // A pasted text handed over by the send page runs at once.
    Component.onCompleted: if (typeof page.arg === "string" && page.arg !== "") Qt.callLater(vm.openText, page.arg)

    // The demonstration has no file chooser: it takes its own file.
    function pick() {
        if (!vm.choosesFile) {
            vm.openDemoFile()
            return
        }
        chooser.currentFolder = vm.startFolder
        chooser.choose()
    }

    DeskFileChooser {
        id: chooser
        title: page.finalize ? L10n.deskFinPickTitle() : L10n.slateFileTitle()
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

    // A payment request read from the input: its review fills the page.
    EPage {
        objectName: page.keyPrefix + "-request"
        visible: vm.requestShown
        backLabel: L10n.deskKitBackAlt()
        anchors.fill: parent
        title: L10n.reqTitle()
        widthClass: E.Mid
        scroll: true
        onBack: function() { vm.leaveRequest() }
        RequestFileReview {
            width: parent ? parent.width : 0
            model: vm
            onLeave: vm.leaveRequest()
        }
    }

    EPage {
        visible: !vm.requestShown
        backLabel: L10n.deskKitBackAlt()
        anchors.fill: parent
        title: vm.answered && vm.state === "done" ? L10n.reqTitle() : page.title
        widthClass: E.Narrow
        scroll: true
        onBack: function() { if (Desk.nav.canBack) Desk.nav.back(); else Desk.nav.go("receive", undefined) }

        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(16)

            ENotice {
                objectName: page.keyPrefix + "-notice"
                visible: vm.state !== "done" || !vm.answered
                Layout.fillWidth: true
                tone: E.ToneNeutral
                title: page.finalize ? L10n.deskFinNoticeTitle() : L10n.deskImpNoticeTitle()
                text: page.finalize ? L10n.deskFinNoticeText() : L10n.deskImpNoticeText()
            }
            ENotice {
                objectName: "file-offline-node"
                visible: vm.offlineUsesNode
                Layout.fillWidth: true
                tone: E.ToneInfo
                title: L10n.deskShellOffline()
                text: L10n.netOfflineNodeHint()
            }
            ENotice {
                objectName: page.keyPrefix + "-error"
                visible: vm.errorKind !== ""
                Layout.fillWidth: true
                tone: E.ToneRisk
                title: vm.errorTitle
                text: vm.errorText
                actions: [
                    EButton {
                        objectName: page.keyPrefix + "-retry"
                        visible: vm.errorKind === "notPosted"
                        kind: E.Secondary; size: E.Sm
                        icon: "refresh"
                        enabled: !vm.busy
                        // A payment finalized and stored is posted again; else the file is chosen again.
                        text: vm.canPostAgain ? L10n.deskTxBroadcastAgain() : L10n.deskSetBackupTryAgain()
                        onClicked: vm.canPostAgain ? vm.postAgain() : page.pick()
                    }
                ]
            }

            ResultPanel {
                objectName: page.keyPrefix + "-done"
                visible: vm.state === "done"
                Layout.fillWidth: true
                heading: vm.doneTitle
                text: vm.doneText
                FileChip {
                    visible: vm.responsePath !== ""
                    Layout.fillWidth: true
                    keyPrefix: page.keyPrefix + "-response"
                    path: vm.responsePath
                    onFolderNotOpened: (p) => page.showToast(L10n.deskSetLnodeFolderNotOpened(), p)
                }
                SlateQrPanel {
                    visible: vm.responsePath !== ""
                    Layout.fillWidth: true
                    keyPrefix: page.keyPrefix + "-response"
                    path: vm.responsePath
                }
                RowLayout {
                    visible: !page.finalize && vm.amountText !== ""
                    spacing: Theme.px(8)
                    EText { color: Theme.textDim; text: L10n.deskImpAmount() }
                    EText { objectName: page.keyPrefix + "-amount"; role: "mono"; text: vm.amountText + " MURA" }
                }
                actions: [
                    EButton {
                        objectName: page.keyPrefix + "-another"
                        text: page.finalize ? L10n.deskFinAnother()
                              : vm.answered ? L10n.deskImpOpenAnother() : L10n.deskImpAnother()
                        onClicked: vm.again()
                    },
                    EButton {
                        objectName: page.keyPrefix + "-activity"
                        kind: E.Secondary
                        text: L10n.deskFinViewActivity()
                        onClicked: Desk.nav.go("activity", vm.txId >= 0 ? vm.txId : undefined)
                    }
                ]
            }

            EPanel {
                objectName: page.keyPrefix + "-busy"
                visible: vm.busy
                Layout.fillWidth: true
                RowLayout {
                    spacing: Theme.px(12)
                    ESpinner { size: Theme.px(20) }
                    EText { text: page.finalize ? L10n.deskFinBusy() : L10n.deskImpBusy() }
                }
            }

            EDropZone {
                objectName: page.keyPrefix + "-drop"
                visible: vm.state !== "done" && !vm.busy
                Layout.fillWidth: true
                title: page.chooseTitle
                text: page.chooseText
                buttonText: L10n.deskFinChooseFile()
                onChoose: page.pick()
                onDropped: function(file) { vm.openFile(file) }
            }
            EField {
                visible: vm.state !== "done" && !vm.busy
                Layout.fillWidth: true
                label: L10n.deskSlatePasteHint()
                EInput {
                    id: pasted
                    objectName: page.keyPrefix + "-text"
                    width: parent ? parent.width : 0
                    lines: 4
                    label: L10n.deskSlatePasteHint()
                }
            }
            EText {
                objectName: page.keyPrefix + "-qr-progress"
                visible: vm.qrProgress !== "" && vm.state !== "done" && !vm.busy
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                role: "small"
                text: vm.qrProgress
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            EButton {
                objectName: page.keyPrefix + "-check"
                visible: vm.state !== "done" && !vm.busy
                Layout.alignment: Qt.AlignRight
                kind: E.Secondary
                enabled: pasted.text.trim() !== ""
                text: L10n.deskSlateCheck()
                onClicked: vm.openText(pasted.text)
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import QtQuick.Dialogs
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

    SlateStepModel { id: vm; controller: Desk.controller; l10n: L10n; finalize: page.finalize }

    // A pasted text handed over by the send page runs at once.
    Component.onCompleted: if (typeof page.arg === "string" && page.arg !== "") Qt.callLater(vm.openText, page.arg)

    function pick() {
        chooser.currentFolder = vm.startFolder
        chooser.open()
    }

    FileDialog {
        id: chooser
        title: page.finalize ? (L10n.revision >= 0 ? L10n.deskFinPickTitle() : "") : (L10n.revision >= 0 ? L10n.slateFileTitle() : "")
        onAccepted: vm.openFile(selectedFile)
    }

    EPage {
        backLabel: L10n.revision >= 0 ? L10n.deskKitBackAlt() : ""
        anchors.fill: parent
        title: page.title
        widthClass: E.Narrow
        scroll: true
        onBack: function() { if (Desk.nav.canBack) Desk.nav.back(); else Desk.nav.go("receive", undefined) }

        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(16)

            ENotice {
                objectName: page.keyPrefix + "-notice"
                visible: vm.state !== "done"
                Layout.fillWidth: true
                tone: E.ToneNeutral
                title: L10n.revision >= 0 ? (page.finalize ? L10n.deskFinNoticeTitle() : L10n.deskImpNoticeTitle()) : ""
                text: L10n.revision >= 0 ? (page.finalize ? L10n.deskFinNoticeText() : L10n.deskImpNoticeText()) : ""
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
                        text: L10n.revision >= 0 ? L10n.deskSetBackupTryAgain() : ""
                        onClicked: page.pick()
                    }
                ]
            }

            ResultPanel {
                objectName: page.keyPrefix + "-done"
                visible: vm.state === "done"
                Layout.fillWidth: true
                heading: L10n.revision >= 0 ? (page.finalize ? L10n.deskFinPosted() : L10n.deskImpSaved()) : ""
                text: L10n.revision >= 0 ? (page.finalize ? L10n.deskFinPostedText() : L10n.deskImpSavedText()) : ""
                FileChip {
                    visible: vm.responsePath !== ""
                    Layout.fillWidth: true
                    keyPrefix: page.keyPrefix + "-response"
                    path: vm.responsePath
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
                    EText { color: Theme.textDim; text: L10n.revision >= 0 ? L10n.deskImpAmount() : "" }
                    EText { objectName: page.keyPrefix + "-amount"; role: "mono"; text: vm.amountText + " MURA" }
                }
                actions: [
                    EButton {
                        objectName: page.keyPrefix + "-another"
                        text: L10n.revision >= 0 ? (page.finalize ? L10n.deskFinAnother() : L10n.deskImpAnother()) : ""
                        onClicked: vm.again()
                    },
                    EButton {
                        objectName: page.keyPrefix + "-activity"
                        kind: E.Secondary
                        text: L10n.revision >= 0 ? L10n.deskFinViewActivity() : ""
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
                    EText { text: L10n.revision >= 0 ? (page.finalize ? L10n.deskFinBusy() : L10n.deskImpBusy()) : "" }
                }
            }

            EDropZone {
                objectName: page.keyPrefix + "-drop"
                visible: vm.state !== "done" && !vm.busy
                Layout.fillWidth: true
                title: page.chooseTitle
                text: page.chooseText
                buttonText: L10n.revision >= 0 ? L10n.deskFinChooseFile() : ""
                onChoose: page.pick()
                onDropped: function(file) { vm.openFile(file) }
            }
            EField {
                visible: vm.state !== "done" && !vm.busy
                Layout.fillWidth: true
                label: L10n.revision >= 0 ? L10n.deskSlatePasteHint() : ""
                EInput {
                    id: pasted
                    objectName: page.keyPrefix + "-text"
                    width: parent ? parent.width : 0
                    lines: 4
                    label: L10n.revision >= 0 ? L10n.deskSlatePasteHint() : ""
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
                text: L10n.revision >= 0 ? L10n.deskSlateCheck() : ""
                onClicked: vm.openText(pasted.text)
            }
        }
    }
}

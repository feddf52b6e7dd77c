import QtQuick
import QtQuick.Layouts
import QtQuick.Dialogs
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The shared body of the finalize and import pages: a file area, a paste
// area, and the outcome of the wallet step.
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

    Component.onCompleted: if (typeof page.arg === "string" && page.arg !== "") vm.openText(page.arg)

    FileDialog {
        id: chooser
        title: page.chooseTitle
        onAccepted: vm.openFile(selectedFile)
    }

    EPage {
        anchors.fill: parent
        title: page.title
        widthClass: E.Narrow
        scroll: true
        onBack: function() { Desk.nav.back() }

        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(16)

            ENotice {
                objectName: page.keyPrefix + "-error"
                visible: vm.state === "error"
                Layout.fillWidth: true
                tone: E.ToneRisk
                title: vm.errorTitle
                text: vm.errorText
            }
            ENotice {
                objectName: page.keyPrefix + "-done"
                visible: vm.state === "done"
                Layout.fillWidth: true
                tone: E.ToneOk
                title: L10n.revision >= 0 ? L10n.deskSlateDone() : ""
            }
            ENotice {
                objectName: page.keyPrefix + "-readable"
                visible: vm.state === "readable"
                Layout.fillWidth: true
                tone: E.ToneInfo
                title: L10n.revision >= 0 ? L10n.deskSlateReadable() : ""
                text: L10n.revision >= 0 ? L10n.deskSlateNeedsWallet() : ""
            }
            EDropZone {
                objectName: page.keyPrefix + "-drop"
                Layout.fillWidth: true
                enabled: !vm.busy
                title: page.chooseTitle
                text: page.chooseText
                buttonText: L10n.revision >= 0 ? L10n.deskFinChooseFile() : ""
                onChoose: chooser.open()
                onDropped: function(file) { vm.openFile(file) }
            }
            EField {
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
            EButton {
                objectName: page.keyPrefix + "-check"
                Layout.alignment: Qt.AlignRight
                kind: E.Secondary
                busy: vm.busy
                enabled: !vm.busy && pasted.text.trim() !== ""
                text: L10n.revision >= 0 ? L10n.deskSlateCheck() : ""
                onClicked: vm.openText(pasted.text)
            }
        }
    }
}

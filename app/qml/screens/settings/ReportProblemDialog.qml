import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// "Report a problem": a description, an optional contact and the log choice,
// with the report shown as it is sent or saved. Sends to the feedback
// service when the build names one and the network is open; saves to a file
// always. Cannot be closed while a send runs. Destroys itself once closed
// when `destroyOnClose` is set (the shell's opener creates it for one use).
EDialog {
    id: d
    objectName: "report-problem-dialog"
    property bool destroyOnClose: false
    readonly property bool _sent: vm.sent
    maxWidth: 560
    icon: _sent ? "check" : ""
    tone: _sent ? E.ToneOk : E.ToneNeutral
    closable: !vm.sending
    dismissible: false
    title: _sent ? L10n.deskSetReportSent() : L10n.deskSetReportTitle()
    text: _sent ? vm.sentText : L10n.deskSetReportDesc()
    closeLabel: L10n.commonClose()
    onOpened: { vm.open(); what.edit.forceActiveFocus() }
    onClosed: {
        vm.close()
        if (destroyOnClose) d.destroy()
    }
    ReportProblemModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
    }
    // The sent view has no body.
    body: _sent ? null : form
    property Item form: ColumnLayout {
        spacing: Theme.px(14)
        EField {
            Layout.fillWidth: true
            // The catalogue has no separate label for this field: its hint names it.
            label: L10n.deskSetReportWhatHint()
            error: vm.descriptionError
            EInput {
                id: what
                objectName: "report-what"
                width: parent ? parent.width : 0
                lines: 4
                error: vm.descriptionError !== ""
                onTextChanged: vm.description = text
            }
        }
        EField {
            Layout.fillWidth: true
            label: L10n.contactLabel()
            optional: true
            optionalText: L10n.deskConFieldNoteOptional()
            EInput {
                objectName: "report-contact"
                width: parent ? parent.width : 0
                placeholder: L10n.deskSetReportContactHint()
                onTextChanged: vm.contact = text
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.px(4)
            ECheckbox {
                objectName: "report-attach"
                Layout.fillWidth: true
                value: vm.attachLog
                label: L10n.deskSetReportAttach()
                onToggled: (value) => vm.attachLog = value
            }
            EText {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.px(32)
                wrapMode: Text.Wrap
                role: "small"
                color: Theme.textDim
                text: L10n.deskSetReportAttachHint()
            }
        }
        EDetails {
            id: sentWhat
            objectName: "report-sent-what"
            Layout.fillWidth: true
            title: L10n.deskSetReportSentWhat()
            ColumnLayout {
                width: sentWhat.width
                spacing: Theme.px(8)
                EText {
                    objectName: "report-parts"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: Theme.textDim
                    text: vm.parts
                }
                ESpinner {
                    visible: vm.previewPending
                    Accessible.name: L10n.deskSetReportSentWhat()
                }
                Rectangle {
                    objectName: "report-preview"
                    visible: !vm.previewPending
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(Theme.px(96), Math.min(Theme.px(220),
                        (d.parent ? d.parent.height : 0) - Theme.px(640)))
                    radius: Theme.px(8)
                    color: Theme.raised
                    border.color: Theme.lineStrong
                    ListView {
                        id: lines
                        anchors.fill: parent; anchors.margins: Theme.px(8)
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: vm.preview.split("\n")
                        Accessible.role: Accessible.List
                        Accessible.name: L10n.deskSetReportSentWhat()
                        ScrollBar.vertical: ScrollBar { policy: lines.contentHeight > lines.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
                        delegate: EText {
                            required property string modelData
                            width: lines.width - Theme.px(10)
                            text: modelData
                            wrapMode: Text.WrapAnywhere
                            role: "mono"
                            monoSize: 12
                            color: Theme.textDim
                        }
                    }
                }
            }
        }
        ENotice {
            objectName: "report-saved"
            visible: vm.savedNote !== ""
            Layout.fillWidth: true
            tone: E.ToneOk
            icon: "check"
            text: vm.savedNote
            Accessible.role: Accessible.AlertMessage
            Accessible.name: vm.savedNote
        }
        ENotice {
            objectName: "report-error"
            visible: vm.error !== ""
            Layout.fillWidth: true
            tone: E.ToneRisk
            icon: "warning"
            title: L10n.deskSetReportNotSentTitle()
            text: vm.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: DesignText.sentences(title, vm.error)
        }
        ENotice {
            objectName: "report-off"
            visible: !vm.canSend
            Layout.fillWidth: true
            tone: E.ToneWarn
            icon: "warning"
            text: vm.offReason
            Accessible.name: vm.offReason
        }
    }
    actions: [
        EButton {
            objectName: "report-cancel"
            visible: !d._sent
            kind: E.Secondary; size: E.Sm
            enabled: !vm.sending
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "report-save"
            visible: !d._sent
            kind: E.Secondary; size: E.Sm; icon: "download"
            enabled: !vm.sending
            busy: vm.saving
            text: L10n.deskSetReportSaveToFile()
            Accessible.name: text
            onClicked: vm.save()
        },
        EButton {
            objectName: "report-send"
            visible: !d._sent
            kind: E.Primary; size: E.Sm; icon: "send"
            enabled: vm.canSend
            busy: vm.sending
            text: L10n.deskConSend()
            Accessible.name: text
            onClicked: vm.send()
        },
        EButton {
            objectName: "report-close"
            visible: d._sent
            kind: E.Primary; size: E.Sm
            text: L10n.commonClose()
            Accessible.name: text
            onClicked: d.close()
        }
    ]
}

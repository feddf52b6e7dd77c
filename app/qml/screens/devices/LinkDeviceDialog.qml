import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing

// Links this installation with another of the same wallet: shows a code or
// takes the pasted one, then the four pictures both compare, then how it
// ended. It follows the service's link; leaving it ends a running link.
EDialog {
    id: d
    property var model
    property string tab: "show"
    property string pasteError: ""
    /// True while a pasted code is handed to the service.
    property bool busy: false
    /// The id of the device a removal was asked for; empty when none.
    property string removingId: ""
    readonly property bool served: !!model && model.ready
    readonly property string phase: model ? model.linkPhase : ""
    readonly property bool early: phase === "" || phase === "starting" || phase === "waiting"
    objectName: "desk-link-dialog"
    title: L10n.devicesLink()
    icon: "monitor"
    closable: false
    dismissible: false
    maxWidth: 520
    function openPasted(text) { tab = "paste"; input.text = text; open(); answer() }
    function answer() {
        if (!served || busy) return
        busy = true
        if (!model.pasteCode(input.text)) { busy = false; pasteError = L10n.linkFailInvalid(); return }
        pasteError = ""
    }
    // The flow the code started shows from now on.
    onPhaseChanged: busy = false
    // The linked device the Remove button asks about.
    function linkedRow() {
        const rows = model ? model.devices : []
        for (let i = 0; i < rows.length; ++i) if (!rows[i].removing) return rows[i]
        return null
    }
    Connections {
        target: d.model
        // A removal asked for from here: the dialog closes once the device is gone.
        function onChanged() {
            if (d.removingId === "") return
            const rows = d.model.devices
            for (let i = 0; i < rows.length; ++i) if (rows[i].id === d.removingId && !rows[i].removing) return
            d.removingId = ""
            d.close()
        }
    }
    function switchTo(t) {
        if (t === tab) return
        tab = t
        pasteError = ""
        if (!served) return
        if (phase !== "") model.cancelLink()
        if (t === "show") model.showCode()
    }
    onAboutToShow: {
        pasteError = ""
        busy = false
        removingId = ""
        if (!served) return
        if (phase === "") { if (tab === "show") model.showCode() }
        else tab = model.linkShows ? "show" : "paste"
    }
    onClosed: if (served) model.leaveLink()

    body: ColumnLayout {
        spacing: Theme.px(14)
        ESegmented {
            objectName: "desk-link-tabs"
            visible: d.early
            label: L10n.devicesLink()
            value: d.tab
            segments: [{ value: "show", label: L10n.linkShow() }, { value: "paste", label: L10n.linkPaste() }]
            onChosen: (v) => d.switchTo(v)
        }
        // No device service: nothing here can link.
        EText {
            objectName: "desk-link-unsupported"
            visible: !d.served
            Layout.fillWidth: true; wrapMode: Text.WordWrap
            text: L10n.devicesUnsupported()
            color: Theme.textDim
        }
        // Busy lines.
        RowLayout {
            visible: d.served && ((d.tab === "show" && (d.phase === "" || d.phase === "starting"))
                                  || (d.tab === "paste" && d.phase === "starting")
                                  || (d.tab === "paste" && d.phase === "waiting"))
            spacing: Theme.px(8)
            ESpinner { size: 16; Accessible.role: Accessible.Indicator; Accessible.name: busyText.text }
            EText {
                id: busyText
                text: d.phase === "waiting" ? L10n.linkWaitingFor(d.model.linkOtherName)
                      : d.tab === "paste" ? L10n.deskDevConnecting() : L10n.deskDevMakingCode()
                color: Theme.textDim
            }
        }
        // The code shown.
        ColumnLayout {
            visible: d.tab === "show" && d.phase === "waiting"
            Layout.fillWidth: true
            spacing: Theme.px(10)
            EText { Layout.fillWidth: true; wrapMode: Text.WordWrap; text: L10n.linkShowLead() }
            EQr {
                Layout.alignment: Qt.AlignHCenter
                text: d.model ? d.model.linkCode : ""
                Accessible.role: Accessible.Graphic
                Accessible.name: L10n.linkPasteLabel()
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                EText {
                    objectName: "desk-link-code"
                    Layout.fillWidth: true
                    text: d.model ? d.model.linkCode : ""
                    font.family: Theme.mono; font.pixelSize: Theme.px(12)
                    wrapMode: Text.WrapAnywhere; maximumLineCount: 2; elide: Text.ElideRight
                }
                ECopyButton {
                    objectName: "desk-link-copy"
                    value: d.model ? d.model.linkCode : ""
                    Accessible.name: L10n.linkCopy()
                }
            }
            RowLayout {
                spacing: Theme.px(8)
                ESpinner { size: 14; Accessible.role: Accessible.Indicator; Accessible.name: L10n.linkWaiting() }
                EText { text: L10n.linkWaiting(); color: Theme.textDim }
            }
            EText {
                visible: text !== ""
                text: d.model ? d.model.linkExpiresText : ""
                font.pixelSize: Theme.px(12); color: Theme.textFaint
            }
            EText {
                visible: text !== ""
                text: d.model ? d.model.linkServersText : ""
                font.pixelSize: Theme.px(12); color: Theme.textFaint
            }
        }
        // The pasted code.
        ColumnLayout {
            visible: d.served && d.tab === "paste" && d.phase === ""
            Layout.fillWidth: true
            spacing: Theme.px(8)
            EText { Layout.fillWidth: true; wrapMode: Text.WordWrap; text: L10n.deskDevPasteLead() }
            EField {
                Layout.fillWidth: true
                label: L10n.linkPasteLabel()
                error: d.pasteError
                EInput {
                    id: input
                    objectName: "desk-link-paste-field"
                    width: parent ? parent.width : 0
                    label: L10n.linkPasteLabel()
                    error: d.pasteError !== ""
                    onTextChanged: d.pasteError = ""
                    onAccepted: d.answer()
                    trailing: EIconButton {
                        objectName: "desk-link-paste"
                        icon: "copy"
                        size: E.Inline
                        tabStop: false
                        label: L10n.commonPaste()
                        onClicked: {
                            const text = d.model ? d.model.clipboardText() : ""
                            if (text === "") return
                            input.text = text
                            d.pasteError = ""
                        }
                    }
                }
            }
        }
        // The pictures.
        ColumnLayout {
            visible: d.phase === "checking" || d.phase === "waitingOther"
            Layout.fillWidth: true
            spacing: Theme.px(10)
            EText {
                Layout.fillWidth: true; wrapMode: Text.WordWrap
                text: L10n.linkCheckLead(d.model ? d.model.linkOtherName : "")
            }
            WordTiles {
                objectName: "desk-link-words"
                Layout.fillWidth: true
                size: "check"
                label: L10n.linkPicturesLabel()
                words: d.model ? d.model.linkWords : []
                dimmed: d.phase === "waitingOther"
            }
            RowLayout {
                visible: d.phase === "waitingOther"
                spacing: Theme.px(8)
                ESpinner { size: 14; Accessible.role: Accessible.Indicator; Accessible.name: waitCheck.text }
                EText { id: waitCheck; text: L10n.linkWaitingCheck(d.model ? d.model.linkOtherName : ""); color: Theme.textDim }
            }
        }
        // Linked.
        ColumnLayout {
            visible: d.phase === "done"
            Layout.fillWidth: true
            spacing: Theme.px(8)
            EIcon { name: "check-circle"; size: 28; color: Theme.ok }
            EText { text: L10n.linkDoneTitle(); font.pixelSize: Theme.px(17); font.weight: Font.DemiBold }
            EText { Layout.fillWidth: true; wrapMode: Text.WordWrap; text: L10n.linkDone(d.model ? d.model.linkOtherName : "") }
            RelayClashNotice { Layout.fillWidth: true; model: d.model }
        }
        // Failed.
        RowLayout {
            visible: d.phase === "failed"
            Layout.fillWidth: true
            spacing: Theme.px(10)
            EIcon { name: "warning"; size: 20; color: Theme.warn }
            EText {
                objectName: "desk-link-failure"
                Layout.fillWidth: true; wrapMode: Text.WordWrap
                text: d.model ? d.model.linkFailure : ""
            }
        }
    }
    actions: [
        EButton {
            objectName: "desk-link-cancel"
            visible: d.phase === "" || d.phase === "starting" || d.phase === "waiting" || d.phase === "waitingOther"
            text: L10n.commonCancel(); kind: E.Secondary
            Accessible.name: L10n.commonCancel()
            onClicked: d.close()
        },
        EButton {
            objectName: "desk-link-go"
            visible: d.phase === "" && d.tab === "paste"
            text: L10n.linkGo(); kind: E.Primary
            busy: d.busy
            Accessible.name: L10n.linkGo()
            onClicked: d.answer()
        },
        EButton {
            objectName: "desk-link-no-match"
            visible: d.phase === "checking"
            text: L10n.sasNoMatch(); kind: E.Secondary
            Accessible.name: L10n.sasNoMatch()
            onClicked: d.model.answer(false)
        },
        EButton {
            objectName: "desk-link-match"
            visible: d.phase === "checking"
            text: L10n.sasMatch(); kind: E.Primary
            Accessible.name: L10n.sasMatch()
            onClicked: d.model.answer(true)
        },
        EButton {
            objectName: "desk-link-done"
            visible: d.phase === "done"
            text: L10n.commonDone(); kind: E.Primary
            Accessible.name: L10n.commonDone()
            onClicked: d.close()
        },
        EButton {
            objectName: "desk-link-close"
            visible: d.phase === "failed"
            text: L10n.commonClose(); kind: E.Secondary
            Accessible.name: L10n.commonClose()
            onClicked: d.close()
        },
        EButton {
            objectName: "desk-link-remove"
            visible: !!d.model && d.model.linkRemove
            text: L10n.devicesRemove(); kind: E.Primary
            Accessible.name: L10n.devicesRemove()
            onClicked: {
                const row = d.linkedRow()
                if (row) removeAsk.ask(row.id, row.name)
            }
        },
        EButton {
            objectName: "desk-link-retry"
            visible: d.model && d.model.linkRetry
            text: L10n.commonRetry(); kind: E.Primary
            Accessible.name: L10n.commonRetry()
            onClicked: d.model.retryLink()
        }
    ]
    // The removal the failed link for too many devices offers.
    EDialog {
        id: removeAsk
        property string deviceId
        property string name
        function ask(id, n) { deviceId = id; name = n; open() }
        objectName: "desk-link-remove-dialog"
        icon: "warning"
        tone: E.ToneWarn
        title: L10n.devicesRemoveTitle(name)
        text: L10n.devicesRemoveBody(name)
        closeLabel: L10n.commonClose()
        actions: [
            EButton { text: L10n.commonCancel(); kind: E.Secondary; Accessible.name: L10n.commonCancel(); onClicked: removeAsk.close() },
            EButton {
                objectName: "desk-link-remove-confirm"
                text: L10n.devicesRemove(); kind: E.Danger
                Accessible.name: L10n.devicesRemove()
                onClicked: {
                    d.removingId = removeAsk.deviceId
                    d.model.removeDevice(removeAsk.deviceId)
                    removeAsk.close()
                }
            }
        ]
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The end of the built-in node's own log, read once when the dialog opens,
// each line coloured by its level; the text can be selected and copied.
EDialog {
    id: d
    property var model: null
    signal toast(string tone, string title, string detail)
    signal openFolderRequested(string folder)
    objectName: "node-log-dialog"
    maxWidth: 640
    title: L10n.deskSetLndLogTitle()
    icon: "receipt"
    closeLabel: L10n.commonClose()
    onAboutToShow: if (model) model.open()
    onClosed: if (model) model.close()
    body: ColumnLayout {
        spacing: Theme.px(8)
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.px(320)
            radius: Theme.px(8)
            color: Theme.surface
            border.color: Theme.line
            border.width: 1
            EText {
                visible: !d.model || d.model.loading
                objectName: "node-log-reading"
                anchors.fill: parent; anchors.margins: Theme.px(12)
                text: L10n.deskSetLndReading()
                color: Theme.textDim
            }
            Flickable {
                id: flick
                visible: d.model && !d.model.loading
                anchors.fill: parent; anchors.margins: Theme.px(12)
                clip: true
                contentWidth: width
                contentHeight: logText.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                TextEdit {
                    id: logText
                    objectName: "node-log-text"
                    width: flick.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.RichText
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: Theme.mono
                    font.pixelSize: Theme.fs(12)
                    selectionColor: Theme.accentGlow
                    text: d.model && !d.model.loading ? d.model.html(Theme.text, Theme.textDim, Theme.warn, Theme.risk) : ""
                    // The newest lines in view once laid out; nothing when the dialog went meanwhile.
                    onTextChanged: Qt.callLater(() => {
                        if (flick) flick.contentY = Math.max(0, flick.contentHeight - flick.height)
                    })
                    Accessible.role: Accessible.StaticText
                    Accessible.name: d.model ? d.model.text : ""
                }
            }
        }
        EText {
            Layout.fillWidth: true
            text: L10n.deskSetLndLogNote()
            role: "small"; color: Theme.textDim; wrapMode: Text.Wrap
        }
    }
    // Laid out from the end: Close last on the line, Copy and Open folder before it.
    actions: [
        EButton {
            objectName: "node-log-close"; kind: E.Primary; size: E.Sm
            text: L10n.commonClose()
            onClicked: d.close()
        },
        EButton {
            objectName: "node-log-copy"; kind: E.Ghost; size: E.Sm
            text: L10n.commonCopy()
            enabled: d.model && !d.model.loading
            onClicked: {
                DesignText.copy(d.model.text)
                d.toast("ok", L10n.pairCopied(), L10n.deskSetLndLines(d.model.lineCount))
            }
        },
        EButton {
            objectName: "node-log-open-folder"; kind: E.Ghost; size: E.Sm
            text: L10n.deskSetBackupOpenFolder()
            enabled: d.model && d.model.path !== ""
            // The folder is the log's path up to its last separator.
            onClicked: d.openFolderRequested(d.model.path.substring(0, Math.max(d.model.path.lastIndexOf("/"),
                                                                             d.model.path.lastIndexOf("\\"))))
        }
    ]
}

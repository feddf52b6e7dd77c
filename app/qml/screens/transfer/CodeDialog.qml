import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// A pasted text the send page cannot use: a preview of it without the
// characters untrusted text must not carry, the whole text to copy, OK.
EDialog {
    id: d
    /// The text as it was pasted; the preview is made from it.
    property string code
    property string preview
    property bool copied: false
    objectName: "send-code-dialog"
    closeLabel: L10n.deskKitCloseEsc()
    onClosed: { code = ""; preview = ""; copied = false }

    /// Shows `text` with the title, description and icon of its case.
    function show(text, shownPreview, iconName, description, heading) {
        code = text
        preview = shownPreview
        icon = iconName
        d.text = description
        title = heading
        copied = false
        open()
    }

    body: Rectangle {
        implicitHeight: shown.implicitHeight + 2 * Theme.px(12)
        radius: Theme.px(8)
        color: Theme.raised
        border.color: Theme.line
        Accessible.role: Accessible.StaticText
        Accessible.name: L10n.scanCodeTextLabel()
        Accessible.description: d.preview
        EText {
            id: shown
            objectName: "send-code-preview"
            anchors.fill: parent
            anchors.margins: Theme.px(12)
            role: "mono"
            monoSize: 13
            wrapMode: Text.WrapAnywhere
            text: d.preview
            Accessible.ignored: true
        }
    }
    actions: [
        EButton {
            objectName: "send-code-copy"
            kind: E.Ghost
            icon: d.copied ? "check" : "copy"
            text: d.copied ? L10n.pairCopied() : L10n.commonCopy()
            // The whole text, not the preview; the dialog stays open.
            onClicked: d.copied = DesignText.copy(d.code) && d.opened
        },
        EButton {
            objectName: "send-code-ok"
            text: L10n.commonOk()
            onClicked: d.close()
        }
    ]
}

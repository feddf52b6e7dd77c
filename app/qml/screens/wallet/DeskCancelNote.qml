import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// What a cancel does here, in one line, and the way to the help topic about
// cancelling, opened at the block of the case that fits (the block's anchor;
// a case without a block of its own opens the topic). In a dialog the link
// closes that dialog first (with no answer).
Flow {
    id: note
    property string text
    /// The case: "sending", "receiving" or "requests".
    property string section: "sending"
    /// The dialog the note stands in; closed before the help opens.
    property var dialog: null
    spacing: Theme.px(8)
    EText {
        objectName: "cancel-note-text"
        visible: note.text !== ""
        width: Math.min(implicitWidth, note.width)
        text: note.text
        role: "small"
        color: Theme.textDim
        lineHeight: 1.45
        wrapMode: Text.Wrap
    }
    ELink {
        objectName: "cancel-note-help"
        text: L10n.cancelMoreInHelp()
        Accessible.name: text
        onClicked: {
            if (note.dialog) note.dialog.close()
            Desk.nav.go("settingsHelp", { topic: "cancel", section: "", anchor: note.section, index: -1 })
        }
    }
}

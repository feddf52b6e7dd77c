import QtQuick
import Korvo.Design

// Copies a text. For a moment after a click it shows the outcome: a green
// check with "Copied", or a red warning sign with "Not copied", told to
// assistive technology too. A clipboard that refuses the text is asked once
// more after 150 ms; no clipboard at all is not asked again.
EIconButton {
    id: c
    property string value
    property bool copied: false
    property bool copyFailed: false
    readonly property string feedback: copied || copyFailed ? DesignText.copyFeedback(Theme.language, copied) : ""
    icon: copied ? "check" : copyFailed ? "warning" : "copy"
    color: copied ? Theme.ok : copyFailed ? Theme.risk : Theme.textDim
    onClicked: {
        again.stop()
        c._try(false)
    }
    function _try(second) {
        const r = DesignText.copyTry(c.value, second)
        if (r === 1 && !second) {
            again.start()
            return
        }
        c.copied = r === 0
        c.copyFailed = r !== 0
        reset.restart()
    }
    Timer { id: again; interval: 150; onTriggered: c._try(true) }
    Timer { id: reset; interval: 1500; onTriggered: { c.copied = false; c.copyFailed = false } }
    flash: feedback
    // The outcome, announced as it shows.
    Item {
        objectName: "copy-feedback"
        visible: c.feedback !== ""
        width: 0; height: 0
        Accessible.role: Accessible.AlertMessage
        Accessible.name: c.feedback
    }
}

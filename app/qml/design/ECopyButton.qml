import QtQuick
import Korvo.Design

// Copies a text; shows a check for a moment after copying.
EIconButton {
    id: c
    property string value
    property bool copied: false
    property bool copyFailed: false
    icon: copied ? "check" : "copy"
    color: copied ? Theme.ok : copyFailed ? Theme.risk : Theme.textDim
    onClicked: {
        const ok = DesignText.copy(value)
        copied = ok
        copyFailed = !ok
        reset.restart()
    }
    Timer { id: reset; interval: 1500; onTriggered: { c.copied = false; c.copyFailed = false } }
}

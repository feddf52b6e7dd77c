import QtQuick
import Korvo.Design

// Selectable monospaced text.
TextEdit {
    readOnly: true
    selectByMouse: true
    font.family: Theme.mono
    font.pixelSize: Theme.fs(13)
    color: Theme.text
    selectionColor: Theme.accentGlow
    selectedTextColor: Theme.text
    wrapMode: TextEdit.WrapAnywhere
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Screens.Onboarding
import Korvo.L10n

// A password input with its show/hide toggle and, under it, the note that
// Caps Lock is on. The keyboard's lock state is read from the keys typed: a
// capital letter without Shift means it is on, a small one means it is off.
ColumnLayout {
    id: b
    property alias text: input.text
    property string label
    property bool hasError: false
    property string key
    property bool capsLock: false
    readonly property bool noteShown: capsLock && input.activeFocus
    signal submitted()
    signal edited()
    spacing: 0
    function focusInput() { input.edit.forceActiveFocus() }
    function selectAll() { input.edit.selectAll() }
    EPasswordInput {
        id: input
        objectName: b.key
        Layout.fillWidth: true
        label: b.label
        error: b.hasError
        revealLabel: L10n.deskOnbPasswordShow()
        hideLabel: L10n.deskOnbPasswordHide()
        onAccepted: b.submitted()
        onTextChanged: b.edited()
        Keys.onPressed: (e) => {
            const t = e.text
            if (t.length === 1 && t.toLowerCase() !== t.toUpperCase()) {
                const shift = (e.modifiers & Qt.ShiftModifier) !== 0
                const upper = t === t.toUpperCase()
                b.capsLock = upper !== shift
            } else if (e.key === Qt.Key_CapsLock) {
                b.capsLock = !b.capsLock
            }
        }
    }
    RowLayout {
        visible: b.noteShown
        Layout.topMargin: Theme.px(8)
        spacing: Theme.px(8)
        EIcon { name: "key"; size: 16; color: Theme.warn }
        EText {
            objectName: b.key + "-caps"
            text: L10n.deskSetupCapsLock(); role: "small"
            Accessible.role: Accessible.AlertMessage
        }
    }
}

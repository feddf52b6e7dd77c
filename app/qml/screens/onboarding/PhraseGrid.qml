import QtQuick
import QtQuick.Controls.Basic
import Korvo.Design
import Korvo.Screens.Onboarding
import Korvo.L10n

// The 24 word boxes of a phrase entry: typing, completion, Space/Tab/Enter to
// move on, Backspace back into the previous box, and paste into any box.
Item {
    id: g
    required property var entry
    signal submit()
    readonly property int columns: width < Theme.px(480) ? 2 : width < Theme.px(560) ? 3 : 4
    readonly property real gap: Theme.px(8)
    readonly property real cellW: (width - (columns - 1) * gap) / columns
    implicitHeight: Math.ceil(24 / columns) * (Theme.px(40) + gap) - gap
    function boxAt(i) { return cells.itemAt(i) }
    Connections {
        target: g.entry
        function onFocusRequested(i) { const c = cells.itemAt(i); if (c) c.focusEnd() }
    }
    Repeater {
        id: cells
        model: 24
        delegate: Rectangle {
            id: cell
            required property int index
            readonly property bool invalid: g.entry.invalid.indexOf(index) >= 0
            readonly property bool focused: input.activeFocus
            readonly property bool dim: index >= g.entry.length
            readonly property string suggestion: focused && g.entry.texts.length >= 0 ? g.entry.suggestion(index) : ""
            function focusEnd() { input.forceActiveFocus(); input.cursorPosition = input.text.length }
            objectName: "phrase-word-" + (index + 1)
            x: (index % g.columns) * (g.cellW + g.gap)
            y: Math.floor(index / g.columns) * (Theme.px(40) + g.gap)
            width: g.cellW; height: Theme.px(40)
            radius: Theme.px(8)
            color: Theme.raised
            opacity: dim && !focused ? 0.45 : 1
            border.color: invalid ? Theme.risk : focused ? Theme.accent : Theme.lineStrong
            Behavior on border.color { ColorAnimation { duration: Theme.dur(120) } }
            // The focused box glows 2 units around its edge.
            Rectangle {
                objectName: "phrase-word-glow"
                z: -1
                anchors { fill: parent; margins: -Theme.px(2) }
                radius: parent.radius + Theme.px(2)
                color: cell.invalid ? Theme.riskSoft : Theme.accentGlow
                visible: opacity > 0
                opacity: cell.focused ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: Theme.dur(120) } }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point) => g.openMenu(cell.index, input, point.position)
            }
            Text {
                id: number
                x: Theme.px(12); width: Theme.px(20)
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: String(cell.index + 1)
                font.family: Theme.mono; font.pixelSize: Theme.fs(11)
                color: cell.invalid ? Theme.risk : Theme.textFaint
                Accessible.ignored: true
            }
            Text {
                // The completion, drawn after the typed letters.
                anchors.fill: input
                visible: cell.suggestion !== ""
                text: cell.suggestion
                font: input.font
                color: Theme.textFaint
                verticalAlignment: Text.AlignVCenter
                Accessible.ignored: true
            }
            TextInput {
                id: input
                x: number.x + number.width + Theme.px(8)
                width: parent.width - x - Theme.px(12)
                anchors.verticalCenter: parent.verticalCenter
                clip: true
                font.family: Theme.mono; font.pixelSize: Theme.fs(14)
                color: Theme.text
                selectionColor: Theme.accentGlow
                selectByMouse: true
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhPreferLowercase
                focus: cell.index === 0
                Accessible.role: Accessible.EditableText
                Accessible.name: L10n.deskOnbWordN(cell.index + 1)
                text: g.entry.texts[cell.index]
                onTextEdited: {
                    const clean = text.replace(/[\r\n\t]+/g, " ").toLowerCase()
                    g.entry.edited(cell.index, clean)
                    const now = g.entry.texts[cell.index]
                    if (now !== text) text = now
                }
                onActiveFocusChanged: {
                    if (!activeFocus) g.entry.validate(cell.index)
                    g.entry.setFocused(activeFocus ? cell.index : -1)
                }
                Keys.onPressed: (e) => {
                    if (e.isAutoRepeat && e.key === Qt.Key_Backspace) { e.accepted = text.length === 0; return }
                    if (e.key === Qt.Key_Space || e.key === Qt.Key_Comma) {
                        e.accepted = true
                        if (text.trim() !== "") { g.entry.validate(cell.index); g.next(cell.index) }
                    } else if (e.key === Qt.Key_Tab && !(e.modifiers & Qt.ShiftModifier)) {
                        e.accepted = true
                        g.entry.accept(cell.index); g.entry.validate(cell.index); g.next(cell.index)
                    } else if (e.key === Qt.Key_Return || e.key === Qt.Key_Enter) {
                        e.accepted = true
                        if (g.entry.acceptsOnEnter(cell.index)) g.entry.accept(cell.index)
                        g.entry.validate(cell.index)
                        if (g.entry.submittable) g.submit()
                        else if (text.trim() !== "") g.next(cell.index)
                    } else if (e.key === Qt.Key_Backspace && text.length === 0 && cell.index > 0) {
                        e.accepted = true
                        g.entry.focusField(cell.index - 1)
                    } else if (e.matches(StandardKey.Paste)) {
                        e.accepted = true
                        g.pasteInto(cell.index)
                    }
                }
            }
        }
    }
    // The context menu of a box: Copy, Paste (into that box, as the paste
    // key does) and Select all; it closes before it acts.
    property int _menuIndex: -1
    property var _menuInput: null
    function openMenu(i, input, at) {
        g._menuIndex = i
        g._menuInput = input
        input.forceActiveFocus()
        const p = input.parent.mapToItem(g, at.x, at.y)
        menu.x = p.x
        menu.y = p.y
        menu.open()
    }
    function pasteInto(i) { g.entry.pasteInto(i, OnbClipboard.text()) }
    Popup {
        id: menu
        objectName: "phrase-word-menu"
        padding: Theme.px(6)
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { color: Theme.dialog; radius: Theme.px(10); border.width: 1; border.color: Theme.lineStrong }
        Component.onCompleted: if (contentItem && contentItem.parent) contentItem.parent.Accessible.role = Accessible.PopupMenu
        contentItem: Column {
            spacing: Theme.px(2)
            EButton {
                objectName: "phrase-word-menu-copy"
                kind: E.Ghost; size: E.Sm
                enabled: g._menuInput !== null && g._menuInput.selectedText !== ""
                text: L10n.commonCopy()
                onClicked: { const t = g._menuInput; menu.close(); if (t) t.copy() }
            }
            EButton {
                objectName: "phrase-word-menu-paste"
                kind: E.Ghost; size: E.Sm
                text: L10n.commonPaste()
                onClicked: { const i = g._menuIndex; menu.close(); if (i >= 0) g.pasteInto(i) }
            }
            EButton {
                objectName: "phrase-word-menu-select-all"
                kind: E.Ghost; size: E.Sm
                text: L10n.commonSelectAll()
                onClicked: { const t = g._menuInput; menu.close(); if (t) { t.forceActiveFocus(); t.selectAll() } }
            }
        }
        onClosed: if (g._menuInput) g._menuInput.forceActiveFocus()
    }
    function next(i) {
        if (i < 23) entry.focusField(i + 1)
        else { const c = cells.itemAt(i); if (c) c.focus = false; g.forceActiveFocus() }
    }
}

import QtQuick
import Korvo.Design

// A text input. A single-line (or obscured) input joins the nearest EForm's
// Enter order; a multi-line one keeps Enter for line breaks.
FocusScope {
    id: i
    property string text
    property string placeholder
    property int lines: 1
    property bool obscured: false
    property bool revealed: false
    property string label
    property bool error: false
    property Item trailing: null
    // Decides what an edit by the user keeps: called with the values before
    // and after it ({text, selectionStart, selectionEnd}), returns the value
    // to keep. Text set by the program is not filtered.
    property var editFilter: null
    readonly property bool multiLine: lines > 1 && !obscured
    property Item _form: null
    property string fieldLabel     // set by the enclosing EField
    readonly property string _fieldLabel: label !== "" ? label : fieldLabel !== "" ? fieldLabel : _labelOf(parent)
    signal accepted()
    implicitWidth: Theme.px(320)
    implicitHeight: multiLine ? Theme.px(20) + lines * Theme.fs(14) * 1.5 : Theme.px(44)
    activeFocusOnTab: true
    // The text input itself is the accessible node: it carries the value,
    // the caret and, for a password, the platform's password role.
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        color: Theme.raised
        // The accessible node of a hidden password: named, focusable, without its text.
        Accessible.ignored: !(i.obscured && !i.revealed)
        Accessible.role: Accessible.EditableText
        Accessible.name: i._fieldLabel
        Accessible.focusable: true
        Accessible.focused: i.activeFocus
        border.width: 1
        border.color: i.error ? Theme.risk : i.activeFocus ? Theme.accent : ma.containsMouse ? Theme.controlBorder : Theme.lineStrong
        Rectangle {
            visible: i.activeFocus
            anchors.fill: parent; anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 3
            border.color: i.error ? Theme.riskSoft : Theme.accentGlow
        }
    }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.IBeamCursor; onClicked: i.edit.forceActiveFocus() }
    // Single-line and obscured inputs use a text input (the platform's password echo);
    // multi-line ones a text edit.
    TextInput {
        id: one
        visible: !i.multiLine
        focus: !i.multiLine
        x: Theme.px(12)
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 2 * Theme.px(12) - (i.trailing ? i.trailing.implicitWidth + Theme.px(8) : 0)
        clip: true
        color: Theme.text
        selectionColor: Theme.accentGlow
        selectedTextColor: Theme.text
        selectByMouse: true
        echoMode: i.obscured && !i.revealed ? TextInput.Password : TextInput.Normal
        font.family: Theme.display
        font.pixelSize: Theme.fs(14)
        // While bullets are shown the input is hidden from assistive
        // technology, which would otherwise read the password in the clear;
        // the frame below stands in for it.
        Accessible.ignored: i.multiLine || (i.obscured && !i.revealed)
        Accessible.role: Accessible.EditableText
        Accessible.name: i._fieldLabel
        onTextChanged: i._edited(this)
        onCursorPositionChanged: i._note(this)
        onSelectionStartChanged: i._note(this)
        onSelectionEndChanged: i._note(this)
        Keys.onPressed: (e) => i._key(e)
    }
    TextEdit {
        id: many
        visible: i.multiLine
        focus: i.multiLine
        x: Theme.px(12); y: Theme.px(10)
        width: parent.width - 2 * Theme.px(12)
        height: parent.height - Theme.px(20)
        wrapMode: TextEdit.Wrap
        clip: true
        color: Theme.text
        selectionColor: Theme.accentGlow
        selectedTextColor: Theme.text
        selectByMouse: true
        font.family: Theme.display
        font.pixelSize: Theme.fs(14)
        Accessible.ignored: !i.multiLine
        Accessible.role: Accessible.EditableText
        Accessible.name: i._fieldLabel
        Accessible.multiLine: true
        onTextChanged: i._edited(this)
        onCursorPositionChanged: i._note(this)
        onSelectionStartChanged: i._note(this)
        onSelectionEndChanged: i._note(this)
        Keys.onPressed: (e) => i._key(e)
    }
    readonly property Item edit: multiLine ? many : one
    onTextChanged: {
        if (one.text !== text) one.text = text
        if (many.text !== text) many.text = text
        _note(edit)
    }
    // The selection between edits, which tells an edit's inserted part apart.
    property var _before: ({ start: 0, end: 0 })
    property bool _filtering: false
    function _note(ed) {
        if (ed === edit && ed.getText(0, ed.length) === i.text)
            _before = { start: ed.selectionStart, end: ed.selectionEnd }
    }
    function _edited(ed) {
        if (_filtering || i.text === ed.text) return
        if (editFilter && ed === edit) {
            // A text input tells of the new text before it moves its caret:
            // an insertion's caret stands after what it inserted.
            const inserted = ed.text.length - (i.text.length - (_before.end - _before.start))
            const caret = inserted >= 0 ? _before.start + inserted : ed.selectionStart
            const kept = editFilter({ text: i.text, selectionStart: _before.start, selectionEnd: _before.end },
                                    { text: ed.text, selectionStart: caret, selectionEnd: caret })
            if (kept.text !== ed.text) {
                _filtering = true
                ed.text = kept.text
                ed.select(kept.selectionStart, kept.selectionEnd)
                _filtering = false
            }
        }
        i.text = ed.text
        _note(ed)
    }
    function _key(e) {
        if (e.key !== Qt.Key_Return && e.key !== Qt.Key_Enter) return
        if (e.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) {
            if (i._form) { i._form.submit(); e.accepted = true }
            return
        }
        if (i.multiLine) return
        e.accepted = true
        i.accepted()
        if (i._form && i._form.registered(i)) i._form.enter(i)
    }
    EText {
        visible: i.text.length === 0
        anchors.fill: edit
        verticalAlignment: i.multiLine ? Text.AlignTop : Text.AlignVCenter
        text: i.placeholder
        color: Theme.textFaint
        Accessible.ignored: true
    }
    Item {
        anchors.right: parent.right; anchors.rightMargin: Theme.px(8)
        anchors.verticalCenter: parent.verticalCenter
        width: i.trailing ? i.trailing.implicitWidth : 0
        height: i.trailing ? i.trailing.implicitHeight : 0
        children: i.trailing ? [i.trailing] : []
    }
    function _labelOf(p) {
        for (; p; p = p.parent) if (p.isEField === true) return p.label
        return ""
    }
    function _nearestForm() {
        for (let p = parent; p; p = p.parent) if (p.isEForm === true) return p
        return null
    }
    // Re-finds the form whenever the input may have moved in the tree.
    function _rejoin() {
        const f = _nearestForm()
        if (f === _form) {
            if (f && !multiLine && !f.registered(i)) f.register(i)
            if (f && multiLine && f.registered(i)) f.unregister(i)
            return
        }
        if (_form) _form.unregister(i)
        _form = f
        if (f && !multiLine) f.register(i)
    }
    onParentChanged: _rejoin()
    onMultiLineChanged: _rejoin()
    Component.onCompleted: _rejoin()
    Component.onDestruction: if (_form) _form.unregister(i)
}

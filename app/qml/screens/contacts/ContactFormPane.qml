import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Contacts

// Adds a contact or changes one: the name, up to one address of each kind
// (a second one of a kind is kept or taken in its place) and a note.
ColumnLayout {
    id: f
    /// The contact to change; empty for a new one.
    property string contactId
    /// The address a new contact starts with.
    property string startAddress
    /// The form ended: the saved contact's id, or empty when cancelled.
    signal done(string id)
    readonly property alias model: fm
    objectName: "contact-form"
    spacing: Theme.px(12)
    ContactFormModel {
        id: fm
        controller: Desk.controller
        texts: L10n.catalogue
        onDone: (id) => f.done(id)
    }
    Component.onCompleted: {
        fm.start(f.contactId, f.startAddress); f.sync(); nameInput.forceActiveFocus()
        DeskStepBacks.add(f)
    }
    Component.onDestruction: DeskStepBacks.remove(f)
    /// A step back from the page: true when the form keeps it to ask first.
    function holdStepBack() { return fm.holdStepBack() }
    // The window's back keys and mouse button ask the newest frame first.
    function tryStepBack() { return f.visible && fm.holdStepBack() }
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Left && (e.modifiers & Qt.AltModifier) && fm.holdStepBack()) e.accepted = true
    }
    readonly property bool _asking: fm.askingDiscard
    on_AskingChanged: if (_asking) discardDialog.open(); else discardDialog.close()
    EDialog {
        id: discardDialog
        objectName: "contact-form-discard-dialog"
        tone: E.ToneWarn
        icon: "warning"
        title: L10n.deskConDiscardTitle()
        text: L10n.deskConDiscardText()
        closeLabel: L10n.commonClose()
        onClosed: fm.keepEditing()
        actions: [
            EButton {
                objectName: "contact-form-keep-editing"
                kind: E.Secondary; size: E.Sm
                text: L10n.deskConKeepEditing()
                Accessible.name: text
                onClicked: fm.keepEditing()
            },
            EButton {
                objectName: "contact-form-discard"
                kind: E.Danger; size: E.Sm
                text: L10n.deskConDiscard()
                Accessible.name: text
                onClicked: fm.discard()
            }
        ]
    }

    RowLayout {
        spacing: Theme.px(14)
        EAvatar { name: fm.name === "" ? "?" : fm.name; size: 56 }
        EText {
            text: fm.title; role: "h3"
            Accessible.role: Accessible.Heading; Accessible.name: text
        }
    }
    EInput {
        id: nameInput
        objectName: "contact-form-name"
        Layout.fillWidth: true
        label: L10n.deskConFieldName()
        error: fm.nameError !== ""
        Component.onCompleted: text = fm.name
        onTextChanged: if (fm.name !== text) fm.name = text
        onActiveFocusChanged: if (!activeFocus) fm.nameLeft()
        onAccepted: if (!fm.busy) fm.save()
    }
    EText {
        objectName: "contact-form-name-error"
        visible: fm.nameError !== ""
        text: fm.nameError; color: Theme.risk; role: "small"
        Accessible.role: Accessible.AlertMessage; Accessible.name: text
    }
    EText { text: L10n.contactAddresses(); role: "label"; Accessible.role: Accessible.Heading; Accessible.name: text }
    // The shown fields as rows that stay while their texts change, so the
    // field being typed into keeps the focus when a spare field comes or goes.
    ListModel { id: slots }
    function sync() {
        if (nameInput.text !== fm.name) nameInput.text = fm.name
        if (noteInput.text !== fm.note) noteInput.text = fm.note
        const list = fm.fields
        while (slots.count > list.length) slots.remove(slots.count - 1)
        for (let i = 0; i < list.length; ++i) {
            if (i < slots.count) slots.set(i, list[i])
            else slots.append(list[i])
        }
    }
    Connections {
        target: fm
        function onChanged() { f.sync() }
        function onNameWanted() { nameInput.forceActiveFocus() }
    }
    Column {
        Layout.fillWidth: true
        spacing: Theme.px(12)
        Repeater {
        model: slots
        delegate: ColumnLayout {
            id: field
            required property int index
            required property int at
            required property string text
            required property string label
            required property string hint
            required property string kindWord
            required property string removeTip
            required property string error
            required property bool duplicate
            onTextChanged: if (addressInput.text !== field.text) addressInput.text = field.text
            width: parent ? parent.width : 0
            spacing: Theme.px(6)
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                EInput {
                    id: addressInput
                    objectName: "contact-form-address-" + field.index
                    Layout.fillWidth: true
                    label: field.label
                    placeholder: field.hint
                    error: field.error !== ""
                    Component.onCompleted: text = field.text
                    onTextChanged: if (text !== field.text) fm.setFieldText(field.at, text)
                    onActiveFocusChanged: fm.setFieldFocus(field.at, activeFocus)
                    onAccepted: if (!fm.busy) fm.save()
                }
                EBadge {
                    visible: field.kindWord !== ""
                    label: field.kindWord
                }
                EIconButton {
                    objectName: "contact-form-remove-" + field.index
                    visible: field.kindWord !== ""
                    icon: "close"
                    label: field.removeTip
                    onClicked: fm.removeField(field.at)
                }
            }
            EText {
                objectName: "contact-form-address-error-" + field.index
                visible: field.error !== ""
                text: field.error
                color: Theme.risk; role: "small"; wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.role: Accessible.AlertMessage; Accessible.name: text
            }
            RowLayout {
                visible: field.duplicate
                spacing: Theme.px(8)
                EButton {
                    objectName: "contact-form-keep-old-" + field.index
                    kind: E.Secondary; size: E.Sm
                    text: L10n.addrKeepOld()
                    Accessible.name: text
                    onClicked: fm.keepOld(field.at)
                }
                EButton {
                    objectName: "contact-form-replace-" + field.index
                    size: E.Sm
                    text: L10n.addrReplace()
                    Accessible.name: text
                    onClicked: fm.replace(field.at)
                }
            }
        }
        }
    }
    EText { text: L10n.addrDesktopRule(); role: "caption"; Accessible.name: text }
    EInput {
        id: noteInput
        objectName: "contact-form-note"
        Layout.fillWidth: true
        lines: 3
        label: L10n.deskConNote()
        placeholder: L10n.deskConFieldNoteOptional()
        Component.onCompleted: text = fm.note
        onTextChanged: if (fm.note !== text) fm.note = text
    }
    ENotice {
        objectName: "contact-form-save-error"
        visible: fm.saveError !== ""
        Layout.fillWidth: true
        tone: E.ToneRisk; icon: "warning"
        title: L10n.deskConSaveFailed()
        text: fm.saveError
    }
    RowLayout {
        spacing: Theme.px(8)
        EButton {
            objectName: "contact-form-cancel"
            kind: E.Secondary; size: E.Sm
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: fm.cancel()
        }
        EButton {
            objectName: "contact-form-save"
            size: E.Sm; icon: "check"
            enabled: fm.canSave && !fm.busy
            busy: fm.busy
            text: L10n.deskConSave()
            Accessible.name: text
            onClicked: fm.save()
        }
    }
}

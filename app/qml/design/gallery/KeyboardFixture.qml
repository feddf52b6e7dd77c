import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import Korvo.Design

// The keyboard script's fixture: a closable dialog holding a form whose
// fields are declared out of reading order, a 3-line field among them, and a
// dialog that cannot be closed.
Window {
    id: root
    property var texts: ({})
    property int percent: 100
    property bool dark: true
    property bool reducedMotion: true
    readonly property var tx: texts
    property int submits: 0
    property bool checked: false
    Binding { target: DeskTheme; property: "percent"; value: root.percent }
    Binding { target: DeskTheme; property: "dark"; value: root.dark }
    Binding { target: DeskTheme; property: "reducedMotion"; value: root.reducedMotion }
    width: 900; height: 760; visible: true
    color: Theme.background

    Row {
        x: 20; y: 20
        spacing: 12
        EButton { objectName: "open-closable"; text: tx.dialog.open; onClicked: formDialog.open() }
        EButton { objectName: "open-fixed"; kind: E.Secondary; text: tx.dialog.open; onClicked: fixedDialog.open() }
        ESwitch { objectName: "switch"; label: tx.switchLabel }
        ECheckbox { objectName: "checkbox"; label: tx.switchLabel; value: root.checked; onToggled: (v) => root.checked = v }
    }

    EDialog {
        id: formDialog
        objectName: "form-dialog"
        title: tx.dialog.title
        closeLabel: tx.dialog.close
        maxWidth: 640
        body: EForm {
            id: form
            objectName: "form"
            height: Theme.px(380)
            onSubmit: root.submits++
            // Declared: third, first, note, second. Shown: first, second (right of first), note, third.
            EInput { objectName: "field-third"; y: Theme.px(280); width: Theme.px(260); label: tx.form.repeat }
            EInput { objectName: "field-first"; y: 0; width: Theme.px(260); label: tx.form.name }
            EInput { objectName: "field-note"; y: Theme.px(140); width: Theme.px(260); lines: 3; label: tx.form.note }
            EPasswordInput { objectName: "field-second"; x: Theme.px(280); y: Theme.px(10); width: Theme.px(260); label: tx.form.password }
        }
        actions: [ EButton { objectName: "form-submit"; text: tx.form.submit; onClicked: root.submits++ } ]
    }
    EDialog {
        id: fixedDialog
        objectName: "fixed-dialog"
        closable: false
        title: tx.dialog.title
        actions: [ EButton { objectName: "fixed-close"; text: tx.dialog.cancel; onClicked: fixedDialog.close() } ]
    }
}

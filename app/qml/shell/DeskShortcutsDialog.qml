import QtQuick
import Korvo.Design
import Korvo.L10n

// The keyboard shortcuts, listed; the shell, dialogs, menus and forms handle them.
EDialog {
    id: dlg
    objectName: "shortcutsDialog"
    icon: "keyboard"
    tone: E.ToneNeutral
    title: L10n.deskBarShortcuts()
    closeLabel: L10n.commonClose()
    readonly property var rows: [
        ["deskBarLock", L10n.deskKeyCtrl() + "+L"], ["deskBarQuit", L10n.deskKeyCtrl() + "+Q"], ["deskBarKeyBack", "Alt+←"],
        ["deskBarKeyForward", "Alt+→"], ["deskBarKeyClose", "Esc"], ["deskBarKeySubmit", L10n.deskKeyCtrl() + "+Enter"],
        ["deskBarKeyMenu", "F10"], ["deskBarKeyList", "?"]
    ]
    /// Opens unless a dialog is already open.
    function showOnce() { if (DeskModalWatch.count < 1) open() }
    body: Column {
        Repeater {
            model: dlg.rows
            delegate: Item {
                required property var modelData
                width: parent ? parent.width : 0
                // Lines of 1.5 with the letters in their middle.
                height: Math.max(name.implicitHeight, Math.round(name.font.pixelSize * 1.5), cap.height) + 2 * Theme.px(6)
                Accessible.role: Accessible.StaticText
                Accessible.name: L10n.deskA11yJoin(name.text, modelData[1])
                EText {
                    id: name
                    anchors { left: parent.left; right: cap.left; rightMargin: Theme.px(12); verticalCenter: parent.verticalCenter }
                    text: L10n.byKey(modelData[0])
                    lineHeight: 1
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                Rectangle {
                    id: cap
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: keys.implicitWidth + 2 * Theme.px(6)
                    height: Math.round(keys.font.pixelSize * 1.5) + 2 * Theme.px(2)
                    radius: Theme.px(4)
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.lineStrong
                    EText { id: keys; anchors.centerIn: parent; text: modelData[1]; role: "mono"; monoSize: 12; lineHeight: 1; Accessible.ignored: true }
                }
            }
        }
    }
    actions: [
        EButton {
            objectName: "shortcutsClose"
            kind: E.Secondary
            size: E.Sm
            text: L10n.commonClose()
            onClicked: dlg.close()
        }
    ]
}

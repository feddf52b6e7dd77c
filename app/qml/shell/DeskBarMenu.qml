import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvo.Design

// A title-bar menu hanging 4 below its button. A click outside closes it
// and goes no further; Esc closes it. The menu that takes F10 opens on F10
// (no dialog open) with its first entry focused.
DeskBarButton {
    id: m
    property bool takesF10: false
    property real menuWidth: 240
    property alias entries: col.data
    readonly property bool menuOpen: pop.visible
    open: pop.visible
    onTapped: toggle()

    function toggle() { if (pop.visible) pop.close(); else pop.open() }
    function close() { pop.close() }
    /// Opens and moves the keyboard focus to the first entry.
    function openFocused() {
        pop.focusFirst = true
        pop.open()
    }
    function _adopt() {
        for (let i = 0; i < col.children.length; ++i)
            if (col.children[i].menu !== undefined) col.children[i].menu = m
    }

    Popup {
        id: pop
        objectName: m.objectName + "-menu"
        property bool focusFirst: false
        parent: m
        y: m.height + Theme.px(4)
        // Pushed back inside the window where it would run past its edge.
        margins: Theme.px(8)
        padding: Theme.px(6)
        modal: true
        dim: false
        focus: true
        T.Overlay.modal: Item {}
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: Theme.px(m.menuWidth)
        background: Item {
            // The shadow falls below the menu; lighter on the light palette.
            Rectangle {
                anchors { fill: parent; topMargin: Theme.px(4); bottomMargin: -Theme.px(3) }
                radius: Theme.px(10)
                color: Qt.rgba(0, 0, 0, 0.55)
                opacity: Theme.dark ? 0.5 : 0.2
            }
            Rectangle { anchors.fill: parent; radius: Theme.px(8); color: Theme.dialog; border.width: 1; border.color: Theme.lineStrong }
        }
        contentItem: Column {
            id: col
            Accessible.role: Accessible.PopupMenu
            Accessible.name: m.label
            onChildrenChanged: m._adopt()
        }
        onOpened: {
            m._adopt()
            if (focusFirst) {
                focusFirst = false
                for (let i = 0; i < col.children.length; ++i) {
                    const c = col.children[i]
                    if (c.visible && c.activeFocusOnTab) { c.forceActiveFocus(); break }
                }
            }
        }
        onClosed: focusFirst = false
    }
}

import QtQuick
import QtQuick.Controls.Basic
import Korvo.Design

// The menu of a text-selection area, opened by a right click where it was
// given: Copy (while something is selected) and Select all, in the words
// of `DeskSelectionTexts`. Esc or a click outside closes it.
Popup {
    id: m
    objectName: "selection-menu"
    property var area: null
    /// Opens at `at`, a point in the area's coordinates.
    function openAt(at) {
        if (!area) return
        const p = area.mapToItem(parent, at.x, at.y)
        x = p.x
        y = p.y
        open()
        col.children[area.hasSelection ? 0 : 1].forceActiveFocus()
    }
    // Announced as a menu under its own name; its entries carry their words.
    Component.onCompleted: if (contentItem && contentItem.parent) {
        contentItem.parent.Accessible.role = Accessible.PopupMenu
        contentItem.parent.Accessible.name = Qt.binding(() => DeskSelectionTexts.menu)
    }
    padding: Theme.px(6)
    margins: Theme.px(8)
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: Theme.dialog
        radius: Theme.px(10)
        border.width: 1
        border.color: Theme.lineStrong
    }

    component Entry: FocusScope {
        id: e
        property string label
        property bool active: true
        signal chosen()
        width: Theme.px(180)
        height: Theme.px(36)
        activeFocusOnTab: active
        enabled: active
        Accessible.role: Accessible.MenuItem
        Accessible.name: label
        Accessible.onPressAction: pick()
        function pick() {
            if (!active) return
            m.close()
            chosen()
        }
        Keys.onPressed: (k) => {
            if (k.key === Qt.Key_Space || k.key === Qt.Key_Return || k.key === Qt.Key_Enter) { e.pick(); k.accepted = true }
            else if (k.key === Qt.Key_Down || k.key === Qt.Key_Up) {
                e.nextItemInFocusChain(k.key === Qt.Key_Down).forceActiveFocus(); k.accepted = true
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.px(6)
            color: (hover.containsMouse || e.activeFocus) && e.active ? Theme.hover : "transparent"
        }
        EText {
            anchors { left: parent.left; leftMargin: Theme.px(10); verticalCenter: parent.verticalCenter }
            text: e.label
            color: e.active ? Theme.text : Theme.textFaint
            Accessible.ignored: true
        }
        MouseArea { id: hover; anchors.fill: parent; hoverEnabled: true; onClicked: e.pick() }
    }

    contentItem: Column {
        id: col
        Entry {
            objectName: "selection-copy"
            label: DeskSelectionTexts.copy
            active: m.area !== null && m.area.hasSelection
            onChosen: m.area.copy()
        }
        Entry {
            objectName: "selection-all"
            label: DeskSelectionTexts.selectAll
            onChosen: m.area.selectAll()
        }
    }
}

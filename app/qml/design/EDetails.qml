import QtQuick
import Korvo.Design

// A fold-out block: a summary line that opens its content; Esc folds it.
Column {
    id: d
    property string title
    property bool initiallyOpen: false
    property bool _open: initiallyOpen
    default property alias content: fold.content
    spacing: Theme.px(8)
    FocusScope {
        width: d.width
        height: row.implicitHeight + Theme.px(8)
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: d.title
        Accessible.onPressAction: d._open = !d._open
        Keys.onPressed: (e) => {
            if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { d._open = !d._open; e.accepted = true }
            else if (e.key === Qt.Key_Escape && d._open && !d._inDialog()) { d._open = false; e.accepted = true }
        }
        Row {
            id: row
            spacing: Theme.px(6)
            EIcon {
                name: "chevron-down"; size: 16; rotation: d._open ? 0 : -90; anchors.verticalCenter: parent.verticalCenter
                Behavior on rotation { NumberAnimation { duration: Theme.dur(200) } }
            }
            EText { text: d.title; role: "label" }
        }
        FocusRing { visible: parent.activeFocus; radius_: 4 }
        MouseArea { anchors.fill: parent; onClicked: d._open = !d._open }
    }
    ExpandFade { id: fold; width: d.width; open: d._open }
    function _inDialog() {
        for (let p = d.parent; p; p = p.parent) if (p.objectName === "edialog" || p.isEDialog === true) return true
        return false
    }
}

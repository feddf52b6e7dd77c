import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The add row of a typed server; while busy it shows a spinner and takes no taps.
FocusScope {
    id: r
    property string title          // "Add …" or, while busy, "Testing …"
    property string note
    property string accessibleLabel
    property bool busy: false
    signal add()
    objectName: "server-list-add"
    implicitWidth: Theme.px(440)
    implicitHeight: Math.max(Theme.px(52), col.implicitHeight + Theme.px(12)) + Theme.px(4)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleLabel
    Accessible.onPressAction: if (!r.busy) r.add()
    Keys.onPressed: (e) => { if (!r.busy && (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter)) { r.add(); e.accepted = true } }
    Rectangle {
        width: parent.width; height: parent.height - Theme.px(4)
        radius: Theme.px(8)
        color: ma.containsMouse || r.activeFocus ? Theme.track : "transparent"
        border.color: Theme.lineStrong
    }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; enabled: !r.busy; onClicked: r.add() }
    RowLayout {
        width: parent.width - 2 * Theme.px(8); x: Theme.px(8)
        height: parent.height - Theme.px(4)
        spacing: Theme.px(12)
        Item {
            implicitWidth: Theme.px(36); implicitHeight: Theme.px(36)
            ESpinner { visible: r.busy; anchors.centerIn: parent; size: 16 }
            EIcon { visible: !r.busy; anchors.centerIn: parent; name: "plus"; size: 18; color: Theme.gold }
        }
        ColumnLayout {
            id: col
            Layout.fillWidth: true
            spacing: 0
            EText { text: r.title; font.weight: 600; lineHeight: 1.3; elide: Text.ElideRight; Layout.fillWidth: true; Accessible.ignored: true }
            EText { text: r.note; role: "caption"; color: Theme.textDim; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight; Layout.fillWidth: true; Accessible.ignored: true }
        }
    }
}

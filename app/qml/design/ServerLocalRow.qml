import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The built-in node as the first entry of a node list.
FocusScope {
    id: r
    property string title
    property string detail
    property string accessibleLabel
    property bool selected: false
    signal tapped()
    objectName: "server-row-local"
    implicitWidth: Theme.px(440)
    implicitHeight: Math.max(Theme.px(52), col.implicitHeight + Theme.px(12))
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleLabel
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: r.tapped()
    Keys.onPressed: (e) => { if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { r.tapped(); e.accepted = true } }
    Rectangle {
        anchors.fill: parent; radius: Theme.px(8)
        color: r.selected || ma.containsMouse || r.activeFocus ? Theme.track : "transparent"
        border.width: r.selected ? 1 : 0; border.color: Theme.lineStrong
    }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; onClicked: r.tapped() }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.px(8); anchors.rightMargin: Theme.px(8)
        spacing: Theme.px(12)
        Rectangle {
            width: Theme.px(36); height: width; radius: 6
            color: Theme.raised; border.color: Theme.line
            EIcon { anchors.centerIn: parent; name: "monitor"; size: 18 }
        }
        ColumnLayout {
            id: col
            Layout.fillWidth: true
            spacing: 0
            EText { text: r.title; lineHeight: 1.3; Accessible.ignored: true }
            EText { text: r.detail; role: "caption"; color: Theme.textDim; elide: Text.ElideRight; Layout.fillWidth: true; Accessible.ignored: true }
        }
        Item {
            implicitWidth: Theme.px(20) + Theme.px(28); implicitHeight: Theme.px(20)
            EIcon { visible: r.selected; name: "check"; size: 16; x: (Theme.px(20) - width) / 2 }
        }
    }
}

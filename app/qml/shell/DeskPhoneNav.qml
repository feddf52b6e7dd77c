import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Desk

// The phone layout's bottom navigation: the sidebar's entries without settings.
Rectangle {
    id: nav
    objectName: "phoneNav"
    property var entries: []
    property string section
    height: Theme.px(64)
    color: Theme.surface
    Accessible.role: Accessible.PageTabList
    Accessible.name: L10n.deskShellMainNav()
    function t(key) { return L10n.byKey(key) }
    Rectangle { anchors { left: parent.left; right: parent.right; top: parent.top } height: 1; color: Theme.line }
    Row {
        anchors.fill: parent
        Repeater {
            model: nav.entries
            delegate: Item {
                id: cell
                required property var modelData
                readonly property bool selected: nav.section === modelData.section
                objectName: "phoneNav-" + modelData.section
                width: nav.width / nav.entries.length
                height: nav.height
                Accessible.role: Accessible.PageTab
                Accessible.name: nav.t(modelData.key)
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: Desk.nav.go(modelData.route)
                Column {
                    anchors.centerIn: parent
                    spacing: Theme.px(4)
                    EIcon { anchors.horizontalCenter: parent.horizontalCenter; name: cell.modelData.icon; size: 20; color: cell.selected ? Theme.accent : Theme.textDim }
                    EText { anchors.horizontalCenter: parent.horizontalCenter; text: nav.t(cell.modelData.key); font.pixelSize: 12; color: cell.selected ? Theme.text : Theme.textDim; Accessible.ignored: true }
                }
                MouseArea { anchors.fill: parent; onClicked: Desk.nav.go(cell.modelData.route) }
            }
        }
    }
}

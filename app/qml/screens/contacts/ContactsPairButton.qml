import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing

// The page's Pair button: it opens the pair screen. In a narrow window with
// pending invites it is a menu of the pair screen and the pending invites;
// in a wide one a "Pending invites · N" button stands before it.
Item {
    id: m
    property bool narrow: false
    readonly property bool _menu: m.narrow && pending.count > 0
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    PendingPairingsModel { id: pending; controller: Desk.controller; texts: L10n.catalogue }
    RowLayout {
    id: row
    spacing: Theme.px(8)
    // In a wide window the pending invites have a button of their own.
    EButton {
        objectName: "desk-contacts-pending"
        visible: !m.narrow && pending.count > 0
        kind: E.Ghost; size: E.Sm; icon: "hourglass"
        text: L10n.pendingTitle() + " · " + pending.count
        Accessible.name: text
        onClicked: Desk.nav.go("pairPending", undefined)
    }
    EButton {
        id: button
        objectName: "desk-contacts-pair"
        kind: E.Secondary; size: E.Sm; icon: "people"
        text: m._menu ? L10n.pairTitle() + " · " + pending.count : L10n.pairTitle()
        Accessible.name: text
        Accessible.description: L10n.contactsPairTooltip()
        onClicked: {
            if (!m._menu) { Desk.nav.go("pair", undefined); return }
            menu.visible ? menu.close() : menu.open()
        }
    }
    }
    ETip { visible: button.hovered && !menu.visible; text: L10n.contactsPairTooltip() }
    Popup {
        id: menu
        objectName: "desk-contacts-pair-menu"
        y: button.height + Theme.px(4)
        x: button.width - width
        padding: Theme.px(6)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { color: Theme.raised; border.color: Theme.line; radius: Theme.px(10) }
        contentItem: ColumnLayout {
            spacing: Theme.px(2)
            Accessible.role: Accessible.PopupMenu
            Repeater {
                model: [
                    { key: "desk-contacts-pair-go", icon: "people", text: L10n.pairTitle(), route: "pair" },
                    { key: "desk-contacts-pending", icon: "hourglass", text: L10n.pendingTitle() + " · " + pending.count, route: "pairPending" }
                ]
                delegate: Rectangle {
                    id: item
                    required property var modelData
                    objectName: modelData.key
                    implicitWidth: Math.max(Theme.px(200), line.implicitWidth + Theme.px(24))
                    implicitHeight: Theme.px(40)
                    radius: Theme.px(6)
                    color: hover.containsMouse || activeFocus ? Theme.hover : "transparent"
                    activeFocusOnTab: true
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: modelData.text
                    Accessible.onPressAction: item.run()
                    Keys.onReturnPressed: item.run()
                    function run() { menu.close(); Desk.nav.go(modelData.route, undefined) }
                    RowLayout {
                        id: line
                        anchors.verticalCenter: parent.verticalCenter
                        x: Theme.px(12)
                        spacing: Theme.px(10)
                        EIcon { name: item.modelData.icon; size: 16 }
                        EText { text: item.modelData.text; Accessible.ignored: true }
                    }
                    MouseArea { id: hover; anchors.fill: parent; hoverEnabled: true; onClicked: item.run() }
                }
            }
        }
    }
}

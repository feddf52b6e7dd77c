import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The contact's Edit, Star or Unstar and Delete behind one "more" button,
// for a pane too narrow to show them as buttons. The entries keep the
// buttons' keys; Delete is marked as dangerous.
Item {
    id: m
    property bool favourite: false
    property bool busy: false
    signal edit()
    signal star()
    signal remove()
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    EIconButton {
        id: button
        objectName: "desk-contact-more"
        icon: "list"
        label: L10n.deskTxMore()
        selected: menu.visible
        onClicked: menu.visible ? menu.close() : menu.open()
    }
    Popup {
        id: menu
        objectName: "desk-contact-menu"
        y: button.height + Theme.px(4)
        x: 0
        padding: Theme.px(6)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { color: Theme.raised; border.color: Theme.line; radius: Theme.px(10) }
        contentItem: ColumnLayout {
            spacing: Theme.px(2)
            Accessible.role: Accessible.PopupMenu
            Repeater {
                model: [
                    { key: "desk-contact-edit", icon: "edit", text: L10n.deskConEdit(), danger: false, on: true },
                    { key: "desk-contact-star", icon: m.favourite ? "star-filled" : "star", on: !m.busy, danger: false,
                      text: m.favourite ? L10n.deskConUnstar() : L10n.deskConStar() },
                    { key: "desk-contact-delete", icon: "delete", text: L10n.deskConDelete(), danger: true, on: !m.busy }
                ]
                delegate: Rectangle {
                    id: item
                    required property var modelData
                    objectName: modelData.key
                    enabled: modelData.on
                    implicitWidth: Math.max(Theme.px(180), line.implicitWidth + Theme.px(24))
                    implicitHeight: Theme.px(40)
                    radius: Theme.px(6)
                    color: (hover.containsMouse || activeFocus) && enabled ? Theme.hover : "transparent"
                    activeFocusOnTab: true
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: modelData.text
                    Accessible.onPressAction: item.run()
                    Keys.onReturnPressed: item.run()
                    function run() {
                        if (!enabled) return
                        menu.close()
                        if (modelData.key === "desk-contact-edit") m.edit()
                        else if (modelData.key === "desk-contact-star") m.star()
                        else m.remove()
                    }
                    RowLayout {
                        id: line
                        anchors.fill: parent
                        anchors.leftMargin: Theme.px(12); anchors.rightMargin: Theme.px(12)
                        spacing: Theme.px(10)
                        EIcon {
                            name: item.modelData.icon; size: 16
                            color: !item.enabled ? Theme.textFaint : item.modelData.danger ? Theme.risk : Theme.textDim
                        }
                        EText {
                            text: item.modelData.text
                            color: !item.enabled ? Theme.textFaint : item.modelData.danger ? Theme.risk : Theme.text
                            Layout.fillWidth: true
                            Accessible.ignored: true
                        }
                    }
                    MouseArea { id: hover; anchors.fill: parent; hoverEnabled: true; onClicked: item.run() }
                }
            }
        }
    }
}

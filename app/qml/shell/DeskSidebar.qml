import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Desk

// The navigation sidebar: full (224, icons and labels) or compact (72,
// icons), with the now slot fixed at its foot.
Rectangle {
    id: side
    objectName: "sidebar"
    property bool compact: false
    property var entries: []
    property string section
    width: Theme.px(compact ? 72 : 224)
    color: Theme.surface
    Accessible.role: Accessible.PageTabList
    Accessible.name: L10n.deskShellMainNav()
    function t(key) { return L10n.byKey(key) }

    Rectangle { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: 1; color: Theme.line }

    // The entries scroll above the now slot when the window is short.
    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: now.top; rightMargin: 1 }
        contentHeight: list.height + Theme.px(16 + 8)
        clip: true
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: list
            x: Theme.px(12); y: Theme.px(16)
            width: scroller.width - 2 * Theme.px(12)
            spacing: Theme.px(4)
            Repeater {
                model: side.entries
                delegate: ENavItem {
                    required property var modelData
                    objectName: "nav-" + modelData.section
                    TourTarget.tourId: side.visible ? "nav-" + modelData.section : ""
                    width: list.width
                    icon: modelData.icon
                    label: side.compact ? "" : side.t(modelData.key)
                    Accessible.name: side.t(modelData.key)
                    selected: side.section === modelData.section
                    badge: modelData.badge || 0
                    onTapped: Desk.nav.go(modelData.route)
                }
            }
            Item { width: 1; height: Theme.px(8) }
            Rectangle { width: list.width; height: 1; color: Theme.line }
            Item { width: 1; height: Theme.px(8) }
            ENavItem {
                objectName: "nav-settings"
                TourTarget.tourId: side.visible ? "nav-settings" : ""
                width: list.width
                icon: "gear"
                label: side.compact ? "" : side.t("deskShellNavSettings")
                Accessible.name: side.t("deskShellNavSettings")
                selected: side.section === "settings"
                onTapped: Desk.nav.go("settingsNode")
            }
        }
    }

    NowSlot {
        id: now
        compact: side.compact
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; rightMargin: 1 }
    }
}

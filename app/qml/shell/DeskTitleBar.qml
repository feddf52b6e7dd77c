import QtQuick
import QtQuick.Controls.Basic
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// The title bar: drag surface (move, double-click maximizes), the app menu,
// the open wallet's chip, the build label and the window buttons.
Rectangle {
    id: bar
    objectName: "titleBar"
    height: Theme.px(40)
    color: Theme.surface
    readonly property var win: DeskHost.window
    function t(key) { return L10n.revision, L10n[key]() }

    Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: Theme.line }

    MouseArea {
        id: drag
        objectName: "titleDrag"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        // The move starts once the pointer travels, so a double-click still reaches us.
        property point from
        onPressed: (m) => from = Qt.point(m.x, m.y)
        onPositionChanged: (m) => {
            if (pressed && bar.win && Math.abs(m.x - from.x) + Math.abs(m.y - from.y) > 3) bar.win.startMove()
        }
        onDoubleClicked: if (bar.win) bar.win.toggleMaximize()
    }

    Row {
        id: left
        anchors { left: parent.left; leftMargin: Theme.px(12); verticalCenter: parent.verticalCenter }
        spacing: Theme.px(8)
        MuraMark { markHeight: 20; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
        EIconButton {
            id: menuButton
            objectName: "bar-brand"
            icon: "chevron-down"
            size: E.Inline
            visible: Desk.nav.shell
            label: L10n.revision, L10n.deskBarMenu(L10n.deskAppTitle())
            anchors.verticalCenter: parent.verticalCenter
            onClicked: appMenu.open()
            Menu {
                id: appMenu
                objectName: "appMenu"
                y: menuButton.height
                MenuItem {
                    objectName: "appMenuLock"
                    text: bar.t("deskBarLock")
                    enabled: Desk.nav.shell && !DeskHost.lock.locking
                    onTriggered: DeskHost.lock.lock()
                }
                MenuItem {
                    objectName: "appMenuQuit"
                    text: bar.t("deskBarQuit")
                    onTriggered: DeskHost.closeGuard.requestClose()
                }
            }
        }
        Rectangle {
            objectName: "walletChip"
            visible: Desk.controller.unlocked
            anchors.verticalCenter: parent.verticalCenter
            height: Theme.px(28)
            width: chipText.implicitWidth + Theme.px(24)
            radius: Theme.px(8)
            color: Theme.track
            Accessible.role: Accessible.StaticText
            Accessible.name: Desk.controller.walletName
            EText { id: chipText; anchors.centerIn: parent; text: Desk.controller.walletName; Accessible.ignored: true }
        }
    }

    Row {
        anchors { right: parent.right; rightMargin: Theme.px(8); verticalCenter: parent.verticalCenter }
        spacing: Theme.px(4)
        EText {
            id: build
            objectName: "buildLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: DeskHost.revision
            role: "caption"
            color: Theme.textFaint
            Accessible.name: DeskHost.version
        }
        Item { width: Theme.px(8); height: 1 }
        EIconButton {
            objectName: "windowMinimise"
            icon: "slash"
            size: E.Inline
            label: bar.t("deskBarMinimise")
            visible: bar.win !== null
            onClicked: bar.win.minimize()
        }
        EIconButton {
            objectName: "windowMaximise"
            icon: "monitor"
            size: E.Inline
            label: bar.win !== null && bar.win.maximized ? bar.t("deskBarRestore") : bar.t("deskBarMaximise")
            visible: bar.win !== null
            onClicked: bar.win.toggleMaximize()
        }
        EIconButton {
            objectName: "windowClose"
            icon: "close"
            size: E.Inline
            label: DeskHost.closeGuard.closeAfterSend ? bar.t("deskBarClosesAfterSend") : bar.t("commonClose")
            onClicked: DeskHost.closeGuard.requestClose()
        }
    }
}

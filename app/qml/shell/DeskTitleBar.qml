import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// The title bar: the brand with the app menu and the build label, the
// wallet chip, free space that moves the window, the connection status,
// the lock button and the window buttons. On the bare screens only the
// brand and the window buttons show; a demonstration run adds its badge.
// While a dialog is open the controls take no input and lie under the
// scrim; the window buttons stay usable.
Item {
    id: bar
    objectName: "titleBar"
    height: Theme.px(40)
    readonly property var win: DeskHost.window
    readonly property var views: DeskHost.views
    readonly property bool inShell: Desk.nav.shell
    readonly property bool compact: inShell && width < Theme.sc(1000)
    readonly property bool dim: win !== null && !win.active
    readonly property real leftBlock: Theme.px(compact ? 72 : 224)
    readonly property bool held: DeskModalWatch.count > 0
    readonly property real controlsWidth: win !== null ? views.controlsWidth(Theme.scale) : 0
    // The wallet's own parts of the bar (the app menu, the wallet chip, the
    // status and the lock) are made the first time a wallet's pages show and
    // kept from then on: the pages before a wallet is open show none of them.
    readonly property bool shellMade: inShell || _shellSeen
    readonly property real chipRoom: right.x - brandBox.width - Theme.px(16 + 8)
    property bool _shellSeen: false
    onInShellChanged: if (inShell) _shellSeen = true
    Component.onCompleted: if (inShell) _shellSeen = true
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.deskAppTitle()

    // The background: the side column's continuation, then the window's background.
    Rectangle { anchors.fill: parent; color: Theme.background }
    Rectangle {
        visible: bar.inShell
        width: bar.leftBlock; height: parent.height
        color: Theme.surface
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.line }
    }
    Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: Theme.line }

    MouseArea {
        id: drag
        objectName: "titleDrag"
        anchors.fill: parent
        // The window's title bar for assistive technology: it moves the window.
        Accessible.role: Accessible.TitleBar
        Accessible.name: L10n.deskAppTitle()
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        // The move starts once the pointer travels, so a double-click still reaches us.
        property point from
        onPressed: (m) => from = Qt.point(m.x, m.y)
        onPositionChanged: (m) => {
            if (pressed && bar.win && Math.abs(m.x - from.x) + Math.abs(m.y - from.y) > 3) bar.win.startMove()
        }
        onDoubleClicked: (m) => { if (m.button === Qt.LeftButton && bar.win) bar.win.toggleMaximize() }
    }

    // The brand: the app menu on wallet pages, the plain lockup elsewhere.
    Item {
        id: brandBox
        enabled: !bar.held
        width: bar.inShell ? bar.leftBlock : plain.implicitWidth + Theme.px(12) + Theme.px(8)
        height: parent.height
        DeskBrand {
            id: plain
            visible: !bar.inShell
            x: Theme.px(12)
            anchors.verticalCenter: parent.verticalCenter
            dim: bar.dim
            Accessible.ignored: false
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.deskAppTitle()
        }
        Loader {
            id: appMenu
            active: bar.shellMade
            visible: bar.inShell
            x: bar.compact ? (parent.width - width) / 2 : Theme.px(12)
            anchors.verticalCenter: parent.verticalCenter
            readonly property bool menuOpen: item !== null && item.menuOpen
            sourceComponent: DeskBarMenu {
                objectName: "bar-brand"
                takesF10: true
                menuWidth: 240
                barHeight: 36
                insetStart: bar.compact ? 4 : 0
                insetEnd: 4
                label: L10n.deskBarMenu(L10n.deskAppTitle())
                tooltip: bar.compact ? L10n.deskAppTitle() + " " + bar.views.buildLabel : ""
                DeskBrand { dim: bar.dim; chevron: true; wordmark: !bar.compact }
                entries: [
                    DeskMenuItem {
                        objectName: "bar-menu-lock"
                        icon: "lock"; keys: L10n.deskKeyCtrl() + "+L"
                        label: L10n.deskBarLock()
                        active: !DeskHost.lock.locking
                        onChosen: DeskHost.lock.lock()
                    },
                    DeskMenuItem {
                        objectName: "bar-menu-switch"
                        visible: bar.views.walletCount > 1
                        icon: "swap"
                        label: L10n.deskShellSwitchWallet()
                        active: !DeskHost.lock.locking
                        onChosen: DeskHost.lock.lock()
                    },
                    DeskMenuDivider {},
                    DeskMenuItem {
                        objectName: "bar-menu-shortcuts"
                        icon: "keyboard"; keys: "?"
                        label: L10n.deskBarShortcuts()
                        onChosen: bar.showShortcuts()
                    },
                    DeskMenuItem {
                        objectName: "bar-menu-about"
                        icon: "info"
                        label: L10n.deskBarAbout(L10n.deskAppTitle())
                        onChosen: bar.views.go("settingsAbout")
                    },
                    DeskMenuItem {
                        objectName: "bar-menu-build"
                        icon: "copy"
                        label: L10n.deskBarCopyBuild()
                        onChosen: bar.views.copyBuildInfo()
                    },
                    DeskMenuDivider {},
                    DeskMenuItem {
                        objectName: "bar-menu-quit"
                        icon: "logout"; keys: L10n.deskKeyCtrl() + "+Q"
                        label: L10n.deskBarQuit()
                        onChosen: DeskHost.closeGuard.requestClose()
                    }
                ]
            }
        }
        // The visible build label, over the brand's invisible copy, outside the menu button.
        DeskBuildLabel {
            visible: !bar.compact
            x: (bar.inShell ? appMenu.x + Theme.px(appMenu.item ? appMenu.item.insetStart : 0) : plain.x) + Theme.px(29) - Theme.px(4)
            anchors { bottom: parent.bottom; bottomMargin: Theme.px(3) }
        }
    }

    Loader {
        id: chip
        active: bar.shellMade
        visible: bar.inShell
        enabled: !bar.held
        anchors { left: brandBox.right; leftMargin: Theme.px(16); verticalCenter: parent.verticalCenter }
        sourceComponent: DeskWalletChip {
            dim: bar.dim
            // Named through the bar: inside the chip a bare "right" is its own anchor line.
            room: bar.chipRoom
        }
    }

    Row {
        id: right
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        height: parent.height
        // The demonstration says so on every page, the bare ones too; a
        // phone-narrow shell leaves the room to the wallet chip.
        Item {
            visible: DeskHost.demo && (!bar.inShell || bar.width >= Theme.px(640))
            width: demoTag.width + Theme.px(12); height: parent.height
            Rectangle {
                id: demoTag
                objectName: "bar-demo"
                anchors.verticalCenter: parent.verticalCenter
                width: demoText.implicitWidth + Theme.px(16); height: Theme.px(20)
                radius: height / 2
                color: Theme.goldFaint
                border.width: 1; border.color: Theme.alpha(Theme.accent, 0.5)
                Accessible.role: Accessible.StaticText
                Accessible.name: L10n.deskShellDemoBadgeTip()
                EText {
                    id: demoText
                    anchors.centerIn: parent
                    text: L10n.deskShellDemoBadge()
                    role: "caption"; color: Theme.accent
                    Accessible.ignored: true
                }
                HoverHandler { id: demoHover }
                ETip { visible: demoHover.hovered; text: L10n.deskShellDemoBadgeTip() }
            }
        }
        Loader {
            active: bar.shellMade
            visible: bar.inShell
            enabled: !bar.held
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: Row {
                spacing: Theme.px(4)
                DeskStatusCluster { dim: bar.dim; anchors.verticalCenter: parent.verticalCenter }
                DeskLockButton { dim: bar.dim; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Item {
            visible: bar.inShell
            width: bar.win !== null ? Theme.px(8) + 1 + Theme.px(10) : Theme.px(12)
            height: parent.height
            Rectangle {
                visible: bar.win !== null
                x: Theme.px(8); anchors.verticalCenter: parent.verticalCenter
                width: 1; height: Theme.px(16)
                color: Theme.lineStrong
            }
        }
        DeskWindowControls { visible: bar.win !== null; anchors.verticalCenter: parent.verticalCenter }
    }

    // The scrim over the bar while a dialog is open; lighter over the window buttons.
    Row {
        anchors.fill: parent
        Rectangle {
            width: parent.width - bar.controlsWidth; height: parent.height
            color: Theme.scrim
            opacity: bar.held ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.dur(120) } }
        }
        Rectangle {
            width: bar.controlsWidth; height: parent.height
            color: Theme.scrim
            opacity: bar.held ? 0.6 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.dur(120) } }
        }
    }

    // The shortcuts' list is made the first time it is asked for.
    property var _shortcuts: null
    Component { id: shortcutsDialog; DeskShortcutsDialog {} }
    function showShortcuts() {
        if (!_shortcuts) _shortcuts = shortcutsDialog.createObject(bar)
        _shortcuts.showOnce()
    }
    // F10 opens the app menu with its first entry focused; not while a dialog is open or the menu is.
    Shortcut {
        sequence: "F10"
        context: Qt.ApplicationShortcut
        enabled: bar.inShell && !bar.held && appMenu.item !== null && !appMenu.menuOpen
        onActivated: appMenu.item.openFocused()
    }
    Connections {
        target: DeskHost
        function onShowShortcuts() { bar.showShortcuts() }
    }
}

import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// The current place of the navigation history: a bare full-window screen
// before a wallet is open, or the wallet shell with the auto-lock around it.
// Moving between the two cross-fades over 200 ms; other moves replace the
// page at once. Back and forward keys and mouse buttons work on every page.
Item {
    id: root
    objectName: "deskRoot"
    property bool textFocused: false
    readonly property bool shell: Desk.nav.shell
    // Held while a dialog is open, the tour runs or the application closes.
    readonly property bool navHeld: DeskHost.closeGuard.asking || DeskHost.closeGuard.closing ||
                                    DeskModalWatch.count > 0 || DeskHost.views.tour.open

    // A multi-step page steps back inside itself first.
    function goBack() { if (!navHeld && !DeskStepBacks.tryStepBack()) Desk.nav.back() }
    function goForward() { if (!navHeld) Desk.nav.forward() }

    Item {
        id: bareLayer
        anchors.fill: parent
        opacity: root.shell ? 0 : 1
        visible: opacity > 0
        enabled: !root.shell
        Behavior on opacity { NumberAnimation { duration: Theme.dur(200) } }
        Rectangle { anchors.fill: parent; color: Theme.background }
        Loader {
            anchors.fill: parent
            active: bareLayer.visible
            sourceComponent: DeskScreen {
                route: root.shell ? "" : Desk.nav.route
                arg: Desk.nav.arg
            }
        }
    }

    Item {
        id: shellLayer
        anchors.fill: parent
        opacity: root.shell ? 1 : 0
        visible: opacity > 0
        enabled: root.shell
        Behavior on opacity { NumberAnimation { duration: Theme.dur(200) } }
        Loader {
            anchors.fill: parent
            active: shellLayer.visible
            source: "DeskShellLayer.qml"
            onLoaded: item.textFocused = Qt.binding(() => root.textFocused)
        }
    }

    // Back and forward buttons of the mouse; every other press goes through.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton | Qt.ForwardButton
        onPressed: (m) => {
            if (m.button === Qt.BackButton) root.goBack()
            else if (m.button === Qt.ForwardButton) root.goForward()
        }
    }
    // Esc puts away the open tooltips on every page, those outside the shell
    // (unlock, setup, import) too; only while one is open, so that Esc stays
    // the dialogs' and the tour's otherwise.
    Shortcut {
        sequence: "Esc"
        enabled: DeskTipWatch.count > 0
        onActivated: DeskTipWatch.dismissAll()
    }
    // The keyboard's browser keys; Alt+arrows below (not while typing).
    Shortcut { sequence: "Back"; onActivated: root.goBack() }
    Shortcut { sequence: "Forward"; onActivated: root.goForward() }
    Shortcut { sequence: "Alt+Left"; enabled: !root.textFocused; onActivated: root.goBack() }
    Shortcut { sequence: "Alt+Right"; enabled: !root.textFocused; onActivated: root.goForward() }
    Shortcut { sequence: "Backspace"; enabled: !root.textFocused; onActivated: root.goBack() }
}

import QtQuick
import QtQuick.Window
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// The application's one window: frameless, drawn by the window frame with
// its title bar, holding the root view. Every close request of the window
// goes through the close guard.
Window {
    id: win
    objectName: "deskWindow"
    flags: Qt.Window | Qt.FramelessWindowHint
    color: Theme.background
    // Until the shell names its page, the window bears the application's name.
    title: DeskHost.title !== "" ? DeskHost.title : L10n.deskAppTitle()
    width: 1280
    height: 800
    minimumWidth: 320
    minimumHeight: 320
    onClosing: (close) => {
        // Only the adapter's destroy lets the window go without the guard.
        if (DeskHost.window !== null && !DeskHost.window.preventClose) return
        close.accepted = false
        DeskHost.closeGuard.requestClose()
    }
    // Text fields keep their own keys (Backspace, Alt+arrows).
    readonly property bool textFocused: activeFocusItem !== null && activeFocusItem.cursorPosition !== undefined

    Component.onCompleted: {
        DeskHost.views.setTexts(L10n.catalogueNow())
        DeskSelectionTexts.copy = Qt.binding(() => L10n.commonCopy())
        DeskSelectionTexts.selectAll = Qt.binding(() => L10n.commonSelectAll())
        DeskSelectionTexts.menu = Qt.binding(() => L10n.commonSelectionMenu())
        DeskSelectionTexts.fact = Qt.binding(() => L10n.deskA11yFact("{1}", "{2}"))
        DeskSelectionTexts.join = Qt.binding(() => L10n.deskA11yJoin("{1}", "{2}"))
    }

    DeskWindowFrame {
        id: frame
        anchors.fill: parent
        textFocused: win.textFocused
    }

    Shortcut {
        sequences: ["Ctrl+Q", "Meta+Q"]
        context: Qt.ApplicationShortcut
        onActivated: DeskHost.closeGuard.requestClose()
    }
}

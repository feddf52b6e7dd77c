import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// Locks the wallet; a spinner while a lock runs.
Item {
    id: l
    property bool dim: false
    // As the keyboard names the key ("Strg" on a German one).
    readonly property string shortcut: L10n.deskKeyCtrl() + "+L"
    implicitWidth: Theme.px(28)
    implicitHeight: Theme.px(28)
    ESpinner { anchors.centerIn: parent; size: 16; visible: DeskHost.lock.locking }
    EIconButton {
        objectName: "bar-lock"
        anchors.centerIn: parent
        visible: !DeskHost.lock.locking
        icon: "lock"
        size: E.Inline
        color: l.dim ? Theme.textFaint : Theme.textDim
        label: Desk.sending.value > 0
                ? L10n.deskShellLocksAfterSend() + " (" + l.shortcut + ")"
                : L10n.deskShellLockWallet(l.shortcut)
        onClicked: DeskHost.lock.lock()
    }
}

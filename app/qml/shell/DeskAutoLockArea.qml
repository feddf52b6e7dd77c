import QtQuick
import Korvo.Desk
import Korvo.ShellHost

// Around the wallet shell: the auto-lock countdown runs while it exists.
Item {
    id: area
    default property alias content: holder.data
    Item { id: holder; anchors.fill: parent }
    Component.onCompleted: DeskHost.autoLock.active = true
    Component.onDestruction: DeskHost.autoLock.active = false
}

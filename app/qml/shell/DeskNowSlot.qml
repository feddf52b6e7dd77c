import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Desk

// The now slot at the foot of the sidebar: what is going on right now.
// Offline shows when the wallet has no status yet.
Item {
    id: slot
    objectName: "nowSlot"
    property bool compact: false
    height: Theme.px(36)
    visible: Desk.controller.unlocked && Desk.controller.pendingFiles > 0
    Accessible.role: Accessible.StatusBar
    Accessible.name: label.text
    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.px(8)
        EStatusDot { anchors.verticalCenter: parent.verticalCenter }
        EText { id: label; visible: !slot.compact; text: Desk.controller.pendingFiles; Accessible.ignored: true }
    }
}

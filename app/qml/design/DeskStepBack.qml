import QtQuick
import Korvo.Design

// Alt+Left runs onBack of the nearest enclosing frame that has one; the
// window's back keys and mouse button offer the step through DeskStepBacks.
FocusScope {
    id: s
    property var onBack: null
    /// Runs onBack when the frame is shown and has one.
    function tryStepBack() {
        if (!s.visible || typeof s.onBack !== "function") return false
        s.onBack()
        return true
    }
    Component.onCompleted: DeskStepBacks.add(s)
    Component.onDestruction: DeskStepBacks.remove(s)
    default property alias content: inner.data
    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height
    Item { id: inner; anchors.fill: parent }
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Left && (e.modifiers & Qt.AltModifier) && typeof s.onBack === "function") { s.onBack(); e.accepted = true }
    }
}

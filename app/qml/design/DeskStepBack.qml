import QtQuick
import Korvo.Design

// Alt+Left runs onBack of the nearest enclosing frame that has one.
FocusScope {
    id: s
    property var onBack: null
    default property alias content: inner.data
    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height
    Item { id: inner; anchors.fill: parent }
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Left && (e.modifiers & Qt.AltModifier) && typeof s.onBack === "function") { s.onBack(); e.accepted = true }
    }
}

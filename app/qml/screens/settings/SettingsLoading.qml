import QtQuick
import Korvo.Design

// The placeholder of a settings page while its data loads.
Item {
    objectName: "settings-loading"
    implicitHeight: Theme.px(64) * 2 + Theme.px(24)
    height: implicitHeight
    ESpinner { anchors.centerIn: parent; size: 24 }
}

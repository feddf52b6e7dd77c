import QtQuick
import Korvo.Design
import Korvo.L10n

// Over everything while the application closes: takes every pointer event.
Rectangle {
    id: c
    objectName: "deskClosing"
    color: Theme.scrim
    MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
    Column {
        anchors.centerIn: parent
        spacing: Theme.px(16)
        Accessible.role: Accessible.StatusBar
        Accessible.name: L10n.deskBarClosing()
        ESpinner { anchors.horizontalCenter: parent.horizontalCenter; size: 28 }
        EText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.deskBarClosing()
            font.pixelSize: 16
            font.weight: 600
        }
    }
}

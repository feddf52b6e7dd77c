import QtQuick
import Korvo.Design

// A QR code with the brand mark, on white with an outline and a glow.
Item {
    id: q
    property string text
    property real size: 184
    width: Theme.px(size)
    height: width
    Accessible.ignored: true
    Rectangle {
        anchors.fill: card; anchors.margins: -Theme.px(6)
        radius: Theme.px(14)
        color: Theme.alpha(Theme.accentGlow, 0.5)
    }
    Rectangle {
        id: card
        anchors.fill: parent
        radius: Theme.px(8)
        color: Theme.white
        border.color: Theme.lineStrong
        EDraw {
            objectName: "qr-modules"
            anchors.fill: parent
            anchors.margins: Theme.px(14)
            kind: "qr-code"
            text: q.text
        }
    }
}

import QtQuick
import Korvo.Design

// The dashed drop area for files: a title, a text and a button. A file
// dropped on it, or chosen with the button's action, is reported through
// `dropped` (a local file URL) and `choose` respectively. While a file is
// held over it the outline turns to the accent colour.
FocusScope {
    id: z
    property string title
    property string text
    property string buttonText
    property bool hovered: false
    signal choose()
    signal dropped(url file)
    implicitWidth: Theme.px(480)
    implicitHeight: col.implicitHeight + Theme.px(48)
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Canvas {
        id: outline
        anchors.fill: parent
        property color ink: z.hovered ? Theme.accent : Theme.lineStrong
        onInkChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const g = getContext("2d")
            g.reset()
            g.strokeStyle = ink
            g.lineWidth = 1.5
            g.setLineDash([Theme.px(6), Theme.px(4)])
            const r = Theme.px(12)
            const w = width - 2, h = height - 2
            g.beginPath()
            g.roundedRect(1, 1, w, h, r, r)
            g.stroke()
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: Theme.px(12)
        color: z.hovered ? Theme.hover : "transparent"
    }
    Column {
        id: col
        anchors.centerIn: parent
        width: parent.width - Theme.px(48)
        spacing: Theme.px(8)
        EIcon { name: "document"; size: 28; anchors.horizontalCenter: parent.horizontalCenter; color: z.hovered ? Theme.accent : Theme.textDim }
        EText { width: parent.width; text: z.title; role: "label"; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap }
        EText { width: parent.width; text: z.text; color: Theme.textDim; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; visible: text !== "" }
        Item { width: 1; height: Theme.px(4) }
        EButton {
            objectName: "dropzone-choose"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: E.Secondary
            size: E.Sm
            icon: "document"
            text: z.buttonText
            onClicked: z.choose()
        }
    }
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => { z.hovered = drag.hasUrls; if (!drag.hasUrls) drag.accepted = false }
        onExited: z.hovered = false
        onDropped: (drop) => {
            z.hovered = false
            if (drop.hasUrls && drop.urls.length > 0) { z.dropped(drop.urls[0]); drop.accept() }
        }
    }
}

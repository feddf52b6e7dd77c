import QtQuick
import QtQuick.Shapes
import Korvo.Design

// A payment method's picture on a 160 by 96 grid: the sender and the
// receiver stroked in dim text, the route between them in the accent colour
// (the Murabox inbox with its clock, the straight link, the rings of Tor, or
// the file and its answer) and the caption with its baseline at 84.
Item {
    id: h
    property int method: E.Murabox
    property string caption
    property string label
    width: Theme.px(160)
    height: Theme.px(96)
    readonly property real u: width / 160
    Accessible.role: Accessible.Graphic
    Accessible.name: label

    component Stroke: ShapePath {
        strokeWidth: 1.5
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
    }

    Shape {
        objectName: "heroDrawing"
        width: 160
        height: 96
        transform: Scale { xScale: h.u; yScale: h.u }
        layer.enabled: true
        layer.samples: 4
        Accessible.ignored: true

        // The two figures: a head and shoulders each.
        Stroke {
            strokeColor: Theme.textDim
            PathSvg { path: "M 31 24 A 7 7 0 1 1 17 24 A 7 7 0 1 1 31 24 M 10 52 C 10 37 38 37 38 52" }
        }
        Stroke {
            strokeColor: Theme.textDim
            PathSvg { path: "M 143 24 A 7 7 0 1 1 129 24 A 7 7 0 1 1 143 24 M 122 52 C 122 37 150 37 150 52" }
        }

        // Murabox: dashes to and from the inbox, a clock at its corner.
        Stroke {
            strokeColor: h.method === E.Murabox ? Theme.accent : "transparent"
            strokeStyle: ShapePath.DashLine
            dashPattern: [2, 2]
            PathSvg { path: "M 44 40 L 64 40 M 96 40 L 116 40" }
        }
        Stroke {
            strokeColor: h.method === E.Murabox ? Theme.accent : "transparent"
            PathSvg { path: "M 66 28 L 94 28 L 94 54 L 66 54 Z M 66 43 L 73 43 L 76 47 L 84 47 L 87 43 L 94 43" }
        }
        Stroke {
            strokeColor: h.method === E.Murabox ? Theme.accent : "transparent"
            fillColor: h.method === E.Murabox ? Theme.surface : "transparent"
            PathSvg { path: "M 100 28 A 6 6 0 1 1 88 28 A 6 6 0 1 1 100 28 M 94 25 L 94 28 L 96.5 29.5" }
        }

        // Link over HTTP: one straight arrow with a link sign in its middle.
        Stroke {
            strokeColor: h.method === E.Http ? Theme.accent : "transparent"
            PathSvg { path: "M 44 40 L 116 40 M 110 35 L 116 40 L 110 45" }
        }
        Stroke {
            strokeColor: h.method === E.Http ? Theme.accent : "transparent"
            fillColor: h.method === E.Http ? Theme.surface : "transparent"
            PathSvg { path: "M 70 36 L 78 36 A 4 4 0 0 1 78 44 L 70 44 A 4 4 0 0 1 70 36 Z M 82 36 L 90 36 A 4 4 0 0 1 90 44 L 82 44 A 4 4 0 0 1 82 36 Z M 74 40 L 86 40" }
        }

        // Tor: dashes around three rings.
        Stroke {
            strokeColor: h.method === E.Tor ? Theme.accent : "transparent"
            strokeStyle: ShapePath.DashLine
            dashPattern: [2, 2]
            PathSvg { path: "M 44 40 L 62 40 M 98 40 L 116 40" }
        }
        Stroke {
            strokeColor: h.method === E.Tor ? Theme.accent : "transparent"
            PathSvg { path: "M 96 40 A 16 16 0 1 1 64 40 A 16 16 0 1 1 96 40 M 91 40 A 11 11 0 1 1 69 40 A 11 11 0 1 1 91 40 M 86 40 A 6 6 0 1 1 74 40 A 6 6 0 1 1 86 40" }
        }

        // File: a document, the file going out and the answer coming back.
        Stroke {
            strokeColor: h.method === E.File ? Theme.accent : "transparent"
            PathSvg { path: "M 71 25 L 84 25 L 90 31 L 90 55 L 71 55 Z M 84 25 L 84 31 L 90 31" }
        }
        Stroke {
            strokeColor: h.method === E.File ? Theme.accent : "transparent"
            PathSvg { path: "M 44 35 L 65 35 M 61 31 L 65 35 L 61 39 M 65 46 L 44 46 M 48 42 L 44 46 L 48 50 M 96 35 L 116 35 M 112 31 L 116 35 L 112 39 M 116 46 L 96 46 M 100 42 L 96 46 L 100 50" }
        }
    }

    Text {
        width: parent.width
        y: 84 * h.u - font.pixelSize
        horizontalAlignment: Text.AlignHCenter
        text: h.caption
        font.family: Theme.display; font.weight: 600
        font.pixelSize: Theme.px(9); font.letterSpacing: 0.04 * Theme.px(9)
        lineHeight: 1.0
        color: Theme.textDim
        Accessible.ignored: true
    }
}

import QtQuick
import QtQuick.Shapes

// The outline of an empty word slot: a rounded square drawn in dashes 5
// units long every 9 units.
Shape {
    id: d
    property color color: "gray"
    property real radius: 8
    property real stroke: 1.5
    readonly property real r: Math.min(radius, width / 2, height / 2)
    readonly property real h: stroke / 2
    antialiasing: true
    ShapePath {
        strokeColor: d.color
        strokeWidth: d.stroke
        fillColor: "transparent"
        strokeStyle: ShapePath.DashLine
        dashPattern: [5 / d.stroke, 4 / d.stroke]
        startX: d.r; startY: d.h
        PathLine { x: d.width - d.r; y: d.h }
        PathArc { x: d.width - d.h; y: d.r; radiusX: d.r - d.h; radiusY: d.r - d.h }
        PathLine { x: d.width - d.h; y: d.height - d.r }
        PathArc { x: d.width - d.r; y: d.height - d.h; radiusX: d.r - d.h; radiusY: d.r - d.h }
        PathLine { x: d.r; y: d.height - d.h }
        PathArc { x: d.h; y: d.height - d.r; radiusX: d.r - d.h; radiusY: d.r - d.h }
        PathLine { x: d.h; y: d.r }
        PathArc { x: d.r; y: d.h; radiusX: d.r - d.h; radiusY: d.r - d.h }
    }
}

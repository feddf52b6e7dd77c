import QtQuick
import Korvo.Design

// A framed box with a grid field behind and gold corner ticks in front.
Rectangle {
    id: t
    default property alias content: inner.data
    color: Theme.surface
    border.color: Theme.line
    radius: Theme.px(4)
    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height
    EGrid { anchors.fill: parent; cell: Theme.px(24); color: Theme.alpha(Theme.gridLine, 2.2) }
    Item { id: inner; anchors.fill: parent }
    EDraw { anchors.fill: parent; kind: "ticks"; tick: Theme.px(10); stroke: 2; color: Theme.goldDeep }
}

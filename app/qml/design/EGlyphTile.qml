import QtQuick
import Korvo.Design

// The framed emblem: grid field, corner ticks and the brand mark or an icon.
Item {
    id: g
    property real size: 72
    property string icon
    property bool risk: false
    width: Theme.px(size)
    height: width
    Accessible.ignored: true
    Rectangle {
        visible: !g.risk
        anchors.fill: parent
        anchors.margins: -Theme.px(10)
        radius: Theme.px(18)
        color: Theme.alpha(Theme.accentGlow, 0.35)
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.surface
        border.color: Theme.lineStrong
        radius: Theme.px(8)
    }
    EGrid { anchors.fill: parent; anchors.margins: 1; cell: g.width / 6; color: Theme.alpha(Theme.gridLine, 2) }
    EDraw { anchors.fill: parent; kind: "ticks"; tick: g.width / 9; stroke: 2; color: g.risk ? Theme.lineStrong : Theme.goldDeep }
    MuraMark { visible: g.icon === ""; anchors.centerIn: parent; height: 0.46 * g.width; width: Math.round(height * 281 / 324); tint: Theme.accent }
    EIcon { visible: g.icon !== ""; anchors.centerIn: parent; name: g.icon; width: 0.4 * g.width; height: width; color: g.risk ? Theme.risk : Theme.gold }
}

import QtQuick
import Korvo.Design

// A server's square tile: initials on a tint picked by its name, and a health dot.
Rectangle {
    id: t
    property string title
    property string host
    property int health: E.UnknownHealth
    property bool dimmed: false
    readonly property var _tints: [Theme.alpha(Theme.accent, 0.14), Theme.alpha(Theme.info, 0.16), Theme.alpha(Theme.text, 0.08)]
    readonly property string _name: (title !== "" ? title : host).toLowerCase()
    readonly property int _hash: { let h = 0; for (let k = 0; k < _name.length; ++k) h = (h * 31 + _name.charCodeAt(k)) % 9973; return h }
    width: Theme.px(36)
    height: width
    radius: 6
    color: Theme.raised
    border.color: Theme.line
    opacity: dimmed ? 0.55 : 1
    Accessible.ignored: true
    Rectangle { anchors.fill: parent; radius: parent.radius; color: t._tints[t._hash % 3] }
    Text {
        anchors.centerIn: parent
        text: DesignText.initials(t.title !== "" ? t.title : t.host)
        font.family: Theme.mono; font.pixelSize: Theme.fs(12); font.weight: 600
        color: Theme.textDim
    }
    Rectangle {
        width: 11; height: 11; radius: 5.5
        anchors.right: parent.right; anchors.bottom: parent.bottom
        anchors.rightMargin: -2; anchors.bottomMargin: -2
        border.width: 2; border.color: Theme.dialog
        color: t.health === E.Healthy ? Theme.ok : t.health === E.Degraded ? Theme.warn : t.health === E.Down ? Theme.risk : Theme.textFaint
    }
}

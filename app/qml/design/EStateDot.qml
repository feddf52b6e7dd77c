import QtQuick
import Korvo.Design

// The status dot: ok full, active and off hollow, warn and risk with an exclamation mark.
Item {
    id: d
    property int state_: E.StateOk
    property bool ring: false
    property bool dim: false
    readonly property color _c: state_ === E.StateOff ? Theme.controlBorder : Theme.stateColor(state_)
    readonly property real _side: Theme.px(8) + (ring ? 4 : 0)
    readonly property real _r: (ring ? _side / 2 - 2 : _side / 2)
    width: _side
    height: _side
    Accessible.ignored: true
    Rectangle {
        visible: d.ring
        anchors.fill: parent
        radius: width / 2
        color: Theme.background
    }
    Rectangle {
        id: disc
        readonly property real w: Math.max(1.2, Math.min(2.0, 0.45 * d._r))
        anchors.centerIn: parent
        width: 2 * d._r; height: width; radius: d._r
        opacity: d.dim ? 0.6 : 1
        readonly property bool hollow: d.state_ === E.StateActive || d.state_ === E.StateOff
        color: hollow ? "transparent" : d._c
        border.width: hollow ? w : 0
        border.color: d._c
        // The exclamation mark of warn and risk in the background colour.
        Rectangle {
            visible: d.state_ === E.StateWarn || d.state_ === E.StateRisk
            readonly property real lw: Math.max(1.0, Math.min(2.0, 0.36 * d._r))
            width: lw; radius: lw / 2
            height: 0.62 * d._r + lw
            x: d._r - lw / 2
            y: d._r - 0.5 * d._r - lw / 2
            color: Theme.background
        }
        Rectangle {
            visible: d.state_ === E.StateWarn || d.state_ === E.StateRisk
            readonly property real lw: Math.max(1.0, Math.min(2.0, 0.36 * d._r))
            width: 1.1 * lw; height: width; radius: width / 2
            x: d._r - width / 2
            y: d._r + 0.52 * d._r - width / 2
            color: Theme.background
        }
    }
}

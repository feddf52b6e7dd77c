import QtQuick
import Korvo.Design

// An icon with the state's dot at its lower end corner, or a slash when off.
Item {
    id: g
    property string icon: "node"
    property int state_: E.StateOk
    property string label
    property real size: 17
    property bool dim: false
    width: Theme.px(size) + Theme.px(9)
    height: width
    Accessible.role: Accessible.Graphic
    Accessible.name: label
    Item {
        anchors.centerIn: parent
        width: Theme.px(g.size); height: width
        opacity: (g.state_ === E.StateOff ? 0.55 : 1) * (g.dim ? 0.6 : 1)
        EIcon { anchors.fill: parent; name: g.icon; size: g.size; color: g.state_ === E.StateOff ? Theme.textFaint : Theme.textDim }
        OffSlash { anchors.fill: parent; visible: g.state_ === E.StateOff }
    }
    EStateDot {
        id: dot
        visible: g.state_ !== E.StateOff
        state_: g.state_
        ring: true
        dim: g.dim
        anchors.right: parent.right; anchors.rightMargin: Theme.px(1)
        anchors.bottom: parent.bottom; anchors.bottomMargin: Theme.px(1)
        Behavior on state_ { enabled: !Theme.reducedMotion
            SequentialAnimation {
                NumberAnimation { target: dot; property: "opacity"; to: 0; duration: Theme.dur(100) }
                PropertyAction { }
                NumberAnimation { target: dot; property: "opacity"; to: 1; duration: Theme.dur(100) }
            }
        }
        // Pulses for five passes on each entry into active, then stays solid.
        SequentialAnimation on opacity {
            id: pulse
            running: false
            loops: 5
            NumberAnimation { from: 1; to: 0.45; duration: 800; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.45; to: 1; duration: 800; easing.type: Easing.InOutQuad }
            onStopped: dot.opacity = 1
        }
    }
    onState_Changed: _pulse()
    Component.onCompleted: _pulse()
    function _pulse() {
        if (state_ === E.StateActive && !Theme.reducedMotion) pulse.restart()
        else { pulse.stop(); dot.opacity = 1 }
    }
}

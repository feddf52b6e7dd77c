import QtQuick
import Korvo.Design

// Three bars of rising height; lit bars in the tone colour, passing one after another on a change.
Item {
    id: s
    property int state_: E.StateOk
    property bool _rising: true
    property int _lit: state_ === E.StateOk ? 3 : state_ === E.StateRisk ? 1 : state_ === E.StateOff ? 0 : 2
    property int _prev: _lit
    width: Theme.px(16)
    height: Theme.px(14)
    Accessible.ignored: true
    on_LitChanged: { _rising = _lit >= _prev; _prev = _lit }
    Repeater {
        model: 3
        Rectangle {
            required property int index
            readonly property real u: s.width / 16
            x: [0.5, 6.25, 12][index] * u
            width: 3.5 * u
            height: [5, 9, 13][index] * u
            y: 13.5 * u - height
            radius: 1.2 * u
            color: index < s._lit ? Theme.stateColor(s.state_) : Theme.lineStrong
            Behavior on color {
                SequentialAnimation {
                    PauseAnimation { duration: Theme.dur(40 * (s._rising ? index : 2 - index)) }
                    ColorAnimation { duration: Theme.dur(120) }
                }
            }
        }
    }
}

import QtQuick
import Korvo.Design

// The icon of a payment method in the tone colour of a state.
EIcon {
    property int method: E.Murabox
    property int state_: E.StateOk
    name: method === E.Murabox ? "murabox" : method === E.Http ? "http" : method === E.Tor ? "tor" : "document"
    color: Theme.stateColor(state_)
    Behavior on color { ColorAnimation { duration: Theme.dur(200) } }
}

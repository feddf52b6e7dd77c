import QtQuick
import Korvo.Design

// A payment method's picture: sender, receiver, the route by method and a caption.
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
    // The figures.
    EIcon { x: 8 * h.u; y: 18 * h.u; width: 32 * h.u; height: width; name: "monitor"; color: Theme.textDim }
    EIcon { x: 120 * h.u; y: 18 * h.u; width: 32 * h.u; height: width; name: "monitor"; color: Theme.textDim }
    // The route.
    Row {
        x: 44 * h.u; y: 33 * h.u
        spacing: 4 * h.u
        visible: h.method === E.Murabox || h.method === E.Tor
        Repeater { model: 9; Rectangle { width: 4 * h.u; height: 2 * h.u; color: Theme.accent } }
    }
    Rectangle { visible: h.method === E.Http; x: 44 * h.u; y: 33 * h.u; width: 72 * h.u; height: 2 * h.u; color: Theme.accent }
    EIcon { visible: h.method === E.Murabox; x: 68 * h.u; y: 14 * h.u; width: 24 * h.u; height: width; name: "murabox"; color: Theme.accent }
    EIcon { visible: h.method === E.Http; x: 70 * h.u; y: 24 * h.u; width: 20 * h.u; height: width; name: "http"; color: Theme.accent }
    EIcon { visible: h.method === E.Tor; x: 66 * h.u; y: 20 * h.u; width: 28 * h.u; height: width; name: "tor"; color: Theme.accent }
    EIcon { visible: h.method === E.File; x: 68 * h.u; y: 18 * h.u; width: 24 * h.u; height: width; name: "document"; color: Theme.accent }
    Text {
        width: parent.width
        y: 84 * h.u - font.pixelSize
        horizontalAlignment: Text.AlignHCenter
        text: h.caption
        font.family: Theme.display; font.weight: 600
        font.pixelSize: Theme.px(9); font.letterSpacing: 0.04 * Theme.px(9)
        color: Theme.textDim
        Accessible.ignored: true
    }
}

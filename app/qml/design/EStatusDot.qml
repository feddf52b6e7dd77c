import QtQuick
import Korvo.Design

// A tone circle: filled for ok and risk, hollow otherwise.
Rectangle {
    property int tone: E.ToneNeutral
    property real size: 8
    readonly property color _c: tone === E.ToneNeutral ? Theme.textFaint : Theme.toneStrong(tone)
    width: Theme.px(size)
    height: width
    radius: width / 2
    color: tone === E.ToneOk || tone === E.ToneRisk ? _c : "transparent"
    border.width: 1.5
    border.color: _c
}

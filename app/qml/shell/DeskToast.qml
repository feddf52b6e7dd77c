import QtQuick
import Korvo.Design

// A short message at the foot of the window for a few seconds.
Rectangle {
    id: toast
    objectName: "toast"
    property string message
    readonly property string text: message
    property int tone: E.ToneNeutral
    function show(text, t) { message = text; tone = t === undefined ? E.ToneNeutral : t; shown = true; timer.restart() }
    property bool shown: false
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.dur(150) } }
    width: Math.min(label.implicitWidth + Theme.px(32), parent ? parent.width - Theme.px(48) : 480)
    height: label.implicitHeight + Theme.px(20)
    radius: Theme.px(10)
    color: Theme.dialog
    border.color: tone === E.ToneNeutral ? Theme.lineStrong : Theme.toneStrong(tone)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message
    EText { id: label; anchors.centerIn: parent; width: Math.min(implicitWidth, toast.width - Theme.px(32)); wrapMode: Text.Wrap; text: toast.message; Accessible.ignored: true }
    Timer { id: timer; interval: 4000; onTriggered: toast.shown = false }
}

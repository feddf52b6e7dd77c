import QtQuick
import Korvo.Design

// The window's toast at its foot: the one `queue` shows now, with its action
// when it has one. The queue keeps the order and the time of each.
Rectangle {
    id: toast
    objectName: "toast"
    property var queue: null
    readonly property string message: queue ? queue.text : ""
    readonly property string text: message
    readonly property int tone: queue ? queue.tone : E.ToneNeutral
    readonly property bool shown: queue !== null && queue.shown
    readonly property string actionLabel: queue ? queue.actionLabel : ""
    // Each tone has its icon: an error for risk, a warning for warn, a check
    // for ok and gold, the info sign for info and neutral.
    readonly property string icon: tone === E.ToneRisk ? "error" : tone === E.ToneWarn ? "warning"
                                   : tone === E.ToneOk || tone === E.ToneGold ? "check" : "info"
    function show(text, t) { if (queue) queue.show(text, t === undefined ? E.ToneNeutral : t) }
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.dur(150) } }
    readonly property real _inner: glyph.width + Theme.px(10) + label.implicitWidth + (action.visible ? action.implicitWidth + Theme.px(16) : 0)
    width: Math.min(_inner + Theme.px(32), parent ? parent.width - Theme.px(48) : 480)
    height: Math.max(label.implicitHeight, action.visible ? action.implicitHeight : 0) + Theme.px(20)
    radius: Theme.px(10)
    color: Theme.dialog
    border.color: tone === E.ToneNeutral ? Theme.lineStrong : Theme.toneStrong(tone)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message
    EIcon {
        id: glyph
        objectName: "toastIcon"
        anchors { left: parent.left; leftMargin: Theme.px(16); verticalCenter: parent.verticalCenter }
        name: toast.icon
        size: 18
        color: toast.tone === E.ToneNeutral ? Theme.textDim : Theme.toneStrong(toast.tone)
    }
    EText {
        id: label
        anchors { left: glyph.right; leftMargin: Theme.px(10); verticalCenter: parent.verticalCenter }
        width: Math.min(implicitWidth, toast.width - Theme.px(42) - glyph.width - (action.visible ? action.width + Theme.px(16) : 0))
        wrapMode: Text.Wrap
        text: toast.message
        Accessible.ignored: true
    }
    EButton {
        id: action
        objectName: "toastAction"
        visible: toast.actionLabel !== ""
        anchors { right: parent.right; rightMargin: Theme.px(10); verticalCenter: parent.verticalCenter }
        kind: E.Ghost
        size: E.Sm
        text: toast.actionLabel
        onClicked: if (toast.queue) toast.queue.act()
    }
}

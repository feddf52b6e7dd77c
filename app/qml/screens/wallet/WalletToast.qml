import QtQuick
import Korvo.Design

// The message of a finished action: a notice at the bottom of the screen
// that goes away after a few seconds or when a newer one comes.
Item {
    id: t
    property int tone: E.ToneNeutral
    property string title
    property string text
    function show(tone_, title_, text_) {
        t.tone = tone_; t.title = title_; t.text = text_
        t.visible = true
        timer.restart()
    }
    objectName: "wallet-toast"
    visible: false
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottomMargin: Theme.px(24)
    width: Math.min(Theme.px(480), parent ? parent.width - Theme.px(48) : Theme.px(480))
    height: notice.implicitHeight
    z: 100
    Accessible.role: Accessible.AlertMessage
    Accessible.name: notice.Accessible.name
    ENotice {
        id: notice
        width: parent.width
        tone: t.tone
        title: t.title
        text: t.text
    }
    Timer { id: timer; interval: 6000; onTriggered: t.visible = false }
}

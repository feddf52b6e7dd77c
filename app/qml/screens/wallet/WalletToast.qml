import QtQuick
import Korvo.Design

// The message of a finished action: a notice at the bottom of the screen
// that goes away after a few seconds or when a newer one comes.
Item {
    id: t
    property int tone: E.ToneNeutral
    property string title
    property string text
    // The shown notice's action (as "Open folder"), none when empty; a new
    // notice comes without one.
    property string actionLabel
    signal actionTaken()
    function show(tone_, title_, text_) {
        t.tone = tone_; t.title = title_; t.text = text_
        t.actionLabel = ""
        t.visible = true
        timer.restart()
    }
    // Gives the notice now shown its action.
    function offer(label) { t.actionLabel = label }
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
        actions: t.actionLabel !== "" ? [act] : []
    }
    EButton {
        id: act
        objectName: "wallet-toast-action"
        visible: t.actionLabel !== ""
        kind: E.Ghost; size: E.Sm
        text: t.actionLabel
        Accessible.name: text
        onClicked: { t.visible = false; t.actionTaken() }
    }
    Timer { id: timer; interval: 6000; onTriggered: t.visible = false }
}

import QtQuick
import Korvo.Design
import Korvo.Screens.Settings

// A section of a settings page that a settings jump can target: when its
// jump arrives (after the next frame) the nearest enclosing scroll view
// brings its top edge to the top, keyboard focus moves to it, and an accent
// outline shows for a quarter second and fades out over the rest of one second.
// Under reduced motion it scrolls at once and draws no outline.
FocusScope {
    id: js
    /// The target's name: "tor", "murabox", "http", "experimental", "confirmations".
    property alias section: watch.section
    default property alias content: box.data
    implicitHeight: box.implicitHeight
    activeFocusOnTab: false
    /// 1 → 0 over one second when a jump arrives.
    property real cue: 0
    readonly property real fade: cue >= 0.75 ? 1 : Math.pow(cue / 0.75, 3)

    SettingsJumpWatch {
        id: watch
        onJumped: js._afterFrame()
    }
    Component.onCompleted: js._afterFrame()

    function _afterFrame() {
        const w = js.Window.window
        if (!w) { Qt.callLater(js._look); return }
        const once = () => { w.frameSwapped.disconnect(once); js._look() }
        w.frameSwapped.connect(once)
        w.update()
    }
    function _look() {
        if (!js.visible || !watch.take()) return
        for (let p = js.parent; p; p = p.parent) {
            if (p.contentY === undefined || p.contentItem === undefined) continue
            const top = js.mapToItem(p.contentItem, 0, 0).y
            const target = Math.max(0, Math.min(top, p.contentHeight - p.height))
            if (Theme.reducedMotion) p.contentY = target
            else { scroll.target = p; scroll.to = target; scroll.restart() }
            break
        }
        js.forceActiveFocus()
        if (!Theme.reducedMotion) cueRun.restart()
    }
    NumberAnimation { id: scroll; property: "contentY"; duration: 200; easing.type: Easing.OutCubic }
    NumberAnimation { id: cueRun; target: js; property: "cue"; from: 1; to: 0; duration: 1000 }

    Column { id: box; width: js.width }
    Rectangle {
        objectName: "jump-outline"
        visible: js.fade > 0
        anchors.fill: parent
        color: "transparent"
        radius: Theme.px(8)
        border.width: 1.5
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.8 * Theme.accent.a * js.fade)
    }
}

import QtQuick
import Korvo.Design

// Unfolds and fades its child in; a closed child stays out of focus and accessibility.
Item {
    id: x
    property bool open: false
    default property alias content: inner.data
    readonly property real _full: inner.childrenRect.height
    implicitWidth: inner.childrenRect.width
    implicitHeight: open ? _full : 0
    clip: true
    visible: implicitHeight > 0 || anim.running
    Behavior on implicitHeight { NumberAnimation { id: anim; duration: Theme.dur(240); easing.type: Easing.OutCubic } }
    Item {
        id: inner
        width: parent.width
        height: x._full
        opacity: x.open ? 1 : 0
        enabled: x.open
        Behavior on opacity { SequentialAnimation { PauseAnimation { duration: Theme.dur(40) } NumberAnimation { duration: Theme.dur(200) } } }
    }
}

import QtQuick
import Korvo.Design

// A control's tooltip (the design's ETipPopup), made the first time it is to
// show: a page holds many tips, each a popup of its own, and most are never
// pointed at. `visible` says when it shows, as a ToolTip's does; it stands by
// the item it is declared in.
Item {
    id: t
    property string text
    property bool mono: false
    property int delay: 600
    readonly property bool opened: _tip !== null && _tip.opened
    width: 0
    height: 0
    visible: false
    property var _tip: null
    function _make() { if (visible && !_tip) _tip = popup.createObject(t) }
    onVisibleChanged: _make()
    Component.onCompleted: _make()
    Component {
        id: popup
        ETipPopup {
            parent: t.parent
            text: t.text
            mono: t.mono
            delay: t.delay
            visible: t.visible
        }
    }
}

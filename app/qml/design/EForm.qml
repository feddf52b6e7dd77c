import QtQuick
import Korvo.Design

// A form: Enter in a single-line field moves to the next field in reading
// order and submits after the last; Ctrl+Enter (or Meta+Enter) submits anywhere.
FocusScope {
    id: f
    readonly property bool isEForm: true
    property var _fields: []
    signal submit()
    default property alias content: inner.data
    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height
    Item { id: inner; anchors.fill: parent }
    function register(field) { if (_fields.indexOf(field) < 0) _fields = _fields.concat([field]) }
    function unregister(field) { _fields = _fields.filter(x => x !== field) }
    function registered(field) { return _fields.indexOf(field) >= 0 }
    function enter(field) {
        const live = _fields.filter(x => x.visible && x.enabled && x.width > 0)
        const rects = live.map(x => x.mapToItem(f, 0, 0, x.width, x.height))
        const next = DesignText.nextField(rects, live.indexOf(field))
        if (next < 0) f.submit()
        else live[next].forceActiveFocus()
    }
    Keys.onPressed: (e) => {
        if ((e.key === Qt.Key_Return || e.key === Qt.Key_Enter)
                && (e.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) { f.submit(); e.accepted = true }
    }
}

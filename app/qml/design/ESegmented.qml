import QtQuick
import Korvo.Design

// Segmented choice; segments are { value, label, enabled, count, tooltip };
// a segment's tooltip shows on hover, also while the segment is off.
// It reports chosen(value); the owner passes the value back in.
Rectangle {
    id: g
    property var segments: []
    property var value
    property int size: E.Sm
    property bool expand: false
    property string label
    // The room the owner has for it (0: none given): segments give up some of
    // their side padding before the last one runs past that room.
    property real fitWidth: 0
    signal chosen(var value)
    readonly property real _inset: Theme.px(3)
    function _textOf(m) { return m.count !== undefined ? m.label + "  " + m.count : m.label }
    readonly property real _textsWidth: {
        let s = 0
        for (const m of segments) s += Math.ceil(DesignText.textWidth(_textOf(m), fontProbe.font)) + 1
        return s
    }
    readonly property real _fixedWidth: 2 * _inset + Math.max(0, segments.length - 1) * 2
    readonly property real _pad: fitWidth > 0 && segments.length > 0
                                 && _textsWidth + _fixedWidth + segments.length * Theme.px(24) > fitWidth
        ? Math.max(Theme.px(8), Math.floor((fitWidth - _fixedWidth - _textsWidth) / segments.length))
        : Theme.px(24)
    EText { id: fontProbe; visible: false; role: "label" }
    color: Theme.raised
    border.color: Theme.line
    radius: Theme.px(8)
    implicitWidth: row.implicitWidth + 2 * _inset
    implicitHeight: Theme.px(size === E.Md ? 44 : 36)
    Accessible.role: Accessible.PageTabList
    Accessible.name: label
    Row {
        id: row
        x: g._inset; y: g._inset
        width: g.expand ? g.width - 2 * g._inset : implicitWidth
        height: g.height - 2 * g._inset
        spacing: 2
        Repeater {
            model: g.segments
            FocusScope {
                id: seg
                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === g.value
                readonly property bool on: modelData.enabled !== false
                width: g.expand ? (row.width - (g.segments.length - 1) * 2) / g.segments.length : segText.implicitWidth + g._pad
                height: row.height
                activeFocusOnTab: on
                opacity: on ? 1 : 0.4
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.description: _tip
                Accessible.onPressAction: if (on) g.chosen(modelData.value)
                // Why a segment is off, or what it does: shown on hover, off or not.
                readonly property string _tip: modelData.tooltip ?? ""
                Keys.onPressed: (e) => {
                    if (on && (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter)) { g.chosen(modelData.value); e.accepted = true }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.px(6)
                    color: seg.selected ? Theme.track : hov.containsMouse && seg.on ? Theme.hover : "transparent"
                    border.width: seg.selected ? 1 : 0
                    border.color: Theme.lineStrong
                    FocusRing { visible: seg.activeFocus; radius_: Theme.px(6) }
                }
                EText {
                    id: segText
                    anchors.centerIn: parent
                    text: g._textOf(seg.modelData)
                    role: "label"
                    color: seg.selected ? Theme.text : Theme.textDim
                    Accessible.ignored: true
                }
                MouseArea { id: hov; anchors.fill: parent; hoverEnabled: true; onClicked: if (seg.on) g.chosen(seg.modelData.value) }
                ETip { objectName: "segment-tip"; visible: hov.containsMouse && seg._tip !== ""; text: seg._tip }
            }
        }
    }
}

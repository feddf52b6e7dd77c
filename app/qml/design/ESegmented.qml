import QtQuick
import Korvo.Design

// Segmented choice; segments are { value, label, icon, enabled, count, tooltip };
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
    // A segment's content: its icon, its label and its count, 6 units apart.
    function _contentWidth(m) {
        let w = Math.ceil(DesignText.textWidth(m.label, fontProbe.font)) + 1
        if ((m.icon ?? "") !== "") w += Theme.px(16 + 6)
        if (m.count !== undefined) w += Math.ceil(DesignText.textWidth(String(m.count), countProbe.font)) + 1 + Theme.px(6)
        return w
    }
    readonly property real _textsWidth: {
        let s = 0
        for (const m of segments) s += _contentWidth(m)
        return s
    }
    readonly property real _fixedWidth: 2 * _inset + Math.max(0, segments.length - 1) * 2
    readonly property real _pad: fitWidth > 0 && segments.length > 0
                                 && _textsWidth + _fixedWidth + segments.length * Theme.px(24) > fitWidth
        ? Math.max(Theme.px(8), Math.floor((fitWidth - _fixedWidth - _textsWidth) / segments.length))
        : Theme.px(24)
    EText { id: fontProbe; visible: false; role: "label"; fontSize: 13; font.weight: Font.Medium }
    EText { id: countProbe; visible: false; role: "mono"; monoSize: 11 }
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
                readonly property bool _lit: selected || (hov.containsMouse && on)
                readonly property int _change: Theme.dur(g.size === E.Md ? 200 : 120)
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.px(6)
                    color: seg.selected ? Theme.dialog : hov.containsMouse && seg.on ? Theme.hover : "transparent"
                    Behavior on color { ColorAnimation { duration: seg._change } }
                    border.width: seg.selected ? 1 : 0
                    border.color: Theme.lineStrong
                    FocusRing { visible: seg.activeFocus; radius_: Theme.px(6) }
                }
                Row {
                    id: segText
                    anchors.centerIn: parent
                    spacing: Theme.px(6)
                    // The room the label may take when the segments share the width.
                    readonly property real _room: g.expand ? seg.width - Theme.px(16) - (segIcon.visible ? segIcon.width + spacing : 0)
                                                          - (segCount.visible ? segCount.implicitWidth + spacing : 0) : -1
                    EIcon {
                        id: segIcon
                        visible: (seg.modelData.icon ?? "") !== ""
                        name: seg.modelData.icon ?? "info"
                        size: 16
                        anchors.verticalCenter: parent.verticalCenter
                        color: segLabel.color
                    }
                    EText {
                        id: segLabel
                        anchors.verticalCenter: parent.verticalCenter
                        text: seg.modelData.label
                        role: "label"
                        fontSize: 13
                        font.weight: Font.Medium
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        width: segText._room >= 0 ? Math.min(implicitWidth, Math.max(0, segText._room)) : implicitWidth
                        color: !seg.on ? Theme.textFaint : seg._lit ? Theme.text : Theme.textDim
                        Behavior on color { ColorAnimation { duration: seg._change } }
                        Accessible.ignored: true
                    }
                    EText {
                        id: segCount
                        visible: seg.modelData.count !== undefined
                        anchors.verticalCenter: parent.verticalCenter
                        text: visible ? String(seg.modelData.count) : ""
                        role: "mono"
                        monoSize: 11
                        color: Theme.textFaint
                        Accessible.ignored: true
                    }
                }
                MouseArea { id: hov; anchors.fill: parent; hoverEnabled: true; cursorShape: seg.on ? Qt.PointingHandCursor : Qt.ArrowCursor; onClicked: if (seg.on) g.chosen(seg.modelData.value) }
                ETip { objectName: "segment-tip"; visible: hov.containsMouse && seg._tip !== ""; text: seg._tip }
            }
        }
    }
}

import QtQuick
import Korvo.Design

// One line: the short form, or the compact form when the room is smaller; URLs always compact.
Item {
    id: s
    property string address
    property bool tooltip: false
    property color color: Theme.textDim
    property real monoSize: 13
    readonly property bool isUrl: DesignText.isUrl(address)
    readonly property string shortText: DesignText.shortAddress(address, false)
    readonly property string compactText: DesignText.shortAddress(address, true)
    readonly property int shortWidth: DesignText.textWidth(shortText, t.font) + 6
    readonly property bool compact: isUrl || (width > 0 && width < shortWidth)
    implicitWidth: isUrl ? DesignText.textWidth(compactText, t.font) + 6 : shortWidth
    implicitHeight: t.implicitHeight
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: address
    EText {
        id: t
        role: "mono"; monoSize: s.monoSize
        color: s.color
        text: s.compact ? s.compactText : s.shortText
        wrapMode: Text.NoWrap
        Accessible.ignored: true
    }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: s.tooltip; acceptedButtons: Qt.NoButton }
    ETip { visible: s.tooltip && ma.containsMouse; text: s.address; delay: 400; mono: true }
}

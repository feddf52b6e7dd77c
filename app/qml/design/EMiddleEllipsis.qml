import QtQuick
import Korvo.Design

// One line cut in the middle to fit; its accessible name is the whole text.
Item {
    id: m
    property string text
    property bool tooltip: false
    property real fixedWidth: -1
    property alias font: t.font
    property alias color: t.color
    readonly property real _w: fixedWidth >= 0 ? fixedWidth : width
    implicitWidth: fixedWidth >= 0 ? fixedWidth : probe.implicitWidth
    implicitHeight: t.implicitHeight
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    EText { id: probe; visible: false; text: m.text; font: t.font }
    EText {
        id: t
        width: m._w
        wrapMode: Text.NoWrap
        text: DesignText.middleEllipsis(m.text, t.font, m._w)
        Accessible.ignored: true
    }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: m.tooltip; acceptedButtons: Qt.NoButton }
    ETip { visible: m.tooltip && ma.containsMouse; text: m.text; delay: 600 }
}

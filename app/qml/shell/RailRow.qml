import QtQuick
import Korvo.Design
import Korvo.ShellHost

// One service of the rail: its status glyph, and in the full form its name
// over its summary line. A tap opens the service's settings; the tooltip
// above lists the details.
Item {
    id: r
    property var item: ({})
    property bool compact: false
    readonly property bool hovered: ma.containsMouse
    readonly property bool monoLine: item.icon === "node" || item.icon === "murabox"
    // The status word, as the window tests read it.
    readonly property string text: item.status ?? ""
    objectName: "rail-" + item.jump
    implicitHeight: Theme.px(40)
    implicitWidth: compact ? Theme.px(44) : Theme.px(200)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: item.buttonLabel
    Accessible.description: item.hint
    Accessible.onPressAction: DeskHost.views.rail.open(item.jump)
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { DeskHost.views.rail.open(item.jump); e.accepted = true }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        color: r.hovered || r.activeFocus ? Theme.hover : "transparent"
        FocusRing { visible: r.activeFocus }
    }
    EStatusGlyph {
        id: glyph
        x: r.compact ? (r.width - width) / 2 : Theme.px(8)
        anchors.verticalCenter: parent.verticalCenter
        size: 16
        icon: r.item.icon
        state_: r.item.state ?? E.StateOff
        label: r.item.glyphLabel
        Accessible.ignored: true
    }
    Column {
        visible: !r.compact
        anchors { left: glyph.right; leftMargin: Theme.px(6); right: parent.right; rightMargin: Theme.px(8); verticalCenter: parent.verticalCenter }
        Accessible.ignored: true
        EText {
            width: parent.width; elide: Text.ElideRight
            text: r.item.name
            font.pixelSize: Theme.fs(13); font.weight: 600; lineHeight: 1.2
        }
        Row {
            width: parent.width
            EText {
                width: Math.min(implicitWidth, parent.width - (extra.visible ? extra.implicitWidth : 0))
                elide: Text.ElideRight
                text: r.item.line
                role: r.monoLine && r.item.line !== "–" ? "mono" : "caption"
                monoSize: 12
                font.pixelSize: Theme.fs(12)
                color: r.item.line === "–" ? Theme.textFaint : Theme.textDim
            }
            EText {
                id: extra
                visible: r.item.extra !== ""
                text: DeskHost.views.buildSeparator + r.item.extra
                role: "caption"
                font.pixelSize: Theme.fs(12)
                color: Theme.textDim
            }
        }
    }
    MouseArea {
        id: ma
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: DeskHost.views.rail.open(r.item.jump)
    }
    ETipPopup {
        id: tip
        visible: r.hovered
        y: -height - Theme.px(18)
        contentItem: Column {
            spacing: Theme.px(4)
            Row {
                spacing: Theme.px(8)
                EStateDot { anchors.verticalCenter: parent.verticalCenter; state_: r.item.state ?? E.StateOff }
                EText { text: r.item.name + DeskHost.views.buildSeparator + r.item.status; role: "label"; font.pixelSize: Theme.fs(13) }
            }
            Repeater {
                model: r.item.details
                delegate: EText { required property string modelData; text: modelData; role: "mono"; monoSize: 12 }
            }
            EText {
                visible: r.item.note !== ""
                width: Math.min(implicitWidth, Theme.px(360))
                wrapMode: Text.Wrap
                text: r.item.note
                role: "small"
            }
            EText { text: r.item.action; role: "caption"; color: Theme.accent; topPadding: Theme.px(4) }
        }
    }
}

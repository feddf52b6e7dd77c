import QtQuick
import Korvo.Design

// The numbered words of a recovery phrase, hidden as bars until revealed.
Item {
    id: g
    property var words: []
    property bool revealed: false
    // The phrase is copied only through its own copy control, never by selection.
    readonly property bool deskNoSelect: true
    readonly property int columns: DesignText.seedColumns(width, Theme.scale)
    readonly property real _gap: Theme.px(8)
    readonly property real _cellW: (width - (columns - 1) * _gap) / columns
    implicitWidth: Theme.px(560)
    implicitHeight: Math.ceil(words.length / columns) * (Theme.px(40) + _gap) - _gap
    Accessible.ignored: !revealed
    Repeater {
        model: g.words
        Rectangle {
            required property string modelData
            required property int index
            x: (index % g.columns) * (g._cellW + g._gap)
            y: Math.floor(index / g.columns) * (Theme.px(40) + g._gap)
            width: g._cellW
            height: Theme.px(40)
            radius: Theme.px(8)
            color: Theme.raised
            border.color: Theme.line
            Accessible.role: Accessible.StaticText
            Accessible.name: g.revealed ? (index + 1) + " " + modelData : ""
            Accessible.ignored: !g.revealed
            Text {
                id: num
                x: Theme.px(12); width: Theme.px(20)
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: index + 1
                font.family: Theme.mono; font.pixelSize: Theme.fs(11)
                color: Theme.textFaint
                Accessible.ignored: true
            }
            Text {
                visible: g.revealed
                anchors.left: num.right; anchors.leftMargin: Theme.px(8)
                anchors.verticalCenter: parent.verticalCenter
                text: modelData
                font.family: Theme.mono; font.pixelSize: Theme.fs(14)
                color: Theme.text
                Accessible.ignored: true
            }
            Rectangle {
                visible: !g.revealed
                anchors.left: num.right; anchors.leftMargin: Theme.px(8)
                anchors.right: parent.right; anchors.rightMargin: Theme.px(24)
                anchors.verticalCenter: parent.verticalCenter
                height: Theme.px(8); radius: Theme.px(4)
                color: Theme.track
            }
        }
    }
}

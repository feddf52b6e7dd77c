import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Pairing

// A row of word tiles: the five invite words of a pairing or its four check
// words, each a picture over its word; an empty entry is a dashed slot with
// its number. The row is one node for screen readers, read by its label.
Item {
    id: row
    // [{emoji, word}] in their order; an entry without a word is a slot not filled yet.
    property var words: []
    property string label
    // "check" or "words".
    property string size: "words"
    property bool dimmed: false

    readonly property int count: words ? words.length : 0
    // Unrounded, as the measures count it.
    readonly property real gap: 8 * Theme.scale
    readonly property real side: Theme.px(m.side)
    readonly property real column: m.column * Theme.scale
    // A pixel of slack for rounding.
    readonly property int perLine: Math.max(1, Math.min(count, Math.floor((width + gap + 1) / (column + gap))))

    // The row takes the width it is given; it asks for none, so that its
    // measures never feed back into its own width.
    implicitWidth: 0
    implicitHeight: flow.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: row.label

    WordTileMetrics {
        id: m
        count: row.count
        width: row.width / Theme.scale
        size: row.size
    }

    Flow {
        id: flow
        width: row.width + 1  // the slack of perLine
        // Centred: the lines start where a full line would be centred.
        leftPadding: Math.max(0, (row.width - (row.perLine * row.column + (row.perLine - 1) * row.gap)) / 2)
        spacing: row.gap
        Repeater {
            model: row.count
            delegate: Column {
                id: tile
                required property int index
                readonly property var entry: row.words[index]
                readonly property bool filled: !!entry && !!entry.word
                objectName: "word-tile-" + index
                width: row.column
                spacing: Theme.px(6)
                Accessible.role: Accessible.StaticText
                Accessible.name: tile.filled ? tile.entry.word : L10n.pairWordSlot(index + 1)

                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: row.side
                    height: row.side
                    opacity: row.dimmed ? 0.5 : 1
                    Accessible.ignored: true
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -row.side * 0.08
                        anchors.topMargin: 0
                        radius: Theme.px(8)
                        visible: tile.filled
                        color: Theme.alpha("#000000", Theme.dark ? 0.14 : 0.08)
                        y: row.side * 0.08
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: tile.filled
                        color: Theme.surface
                        border.color: Theme.line
                        border.width: Theme.px(1)
                        radius: Theme.px(8)
                        EDraw { anchors.fill: parent; kind: "ticks"; tick: Theme.px(8); stroke: 2; color: Theme.goldDeep }
                        Text {
                            anchors.centerIn: parent
                            text: tile.filled ? m.picture(tile.entry.emoji || "", tile.entry.word) : ""
                            font.family: Theme.display
                            font.weight: Font.DemiBold
                            font.pixelSize: row.side * 0.48
                            lineHeight: 1.0
                            color: Theme.text
                        }
                    }
                    DashedBox {
                        anchors.fill: parent
                        visible: !tile.filled
                        color: Theme.lineStrong
                        radius: Theme.px(8)
                        stroke: Theme.px(1.5)
                        Text {
                            anchors.centerIn: parent
                            text: String(tile.index + 1)
                            font.family: Theme.mono
                            font.pixelSize: row.side * 0.24
                            color: Theme.textDim
                        }
                    }
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: tile.filled ? tile.entry.word : "…"
                    font.family: Theme.display
                    font.weight: Font.DemiBold
                    font.pixelSize: Theme.px(m.label)
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: Theme.px(8)
                    elide: Text.ElideNone
                    wrapMode: Text.NoWrap
                    color: tile.filled && !row.dimmed ? Theme.text : Theme.textDim
                    Accessible.ignored: true
                }
            }
        }
    }
}

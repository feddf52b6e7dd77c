import QtQuick
import QtQuick.Layouts
import Korvo.Design

// One measured value of a node with a small chart of its recent history.
// Screen readers read the tile as one label.
Rectangle {
    id: tile
    property string title
    property string value
    property string note
    property var values: []
    property real chartHeight: 32
    implicitHeight: col.implicitHeight + 2 * Theme.px(12)
    radius: Theme.px(8)
    color: Theme.surface
    border.color: Theme.line
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ": " + value + (note !== "" ? ", " + note : "")
    ColumnLayout {
        id: col
        anchors.fill: parent
        anchors.margins: Theme.px(12)
        spacing: Theme.px(4)
        EText {
            // A long title takes a second line before it is cut.
            objectName: "node-tile-title"
            text: tile.title; role: "small"; color: Theme.textFaint; Accessible.ignored: true; Layout.fillWidth: true
            wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
        }
        EText {
            Layout.fillWidth: true
            elide: Text.ElideRight
            textFormat: Text.StyledText
            font.family: Theme.figures
            font.weight: Font.Medium
            text: tile.value.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                  + (tile.note !== "" ? "&nbsp;&nbsp;<font color=\"" + Theme.textDim + "\"><small>"
                                        + tile.note.replace(/&/g, "&amp;").replace(/</g, "&lt;") + "</small></font>" : "")
            Accessible.ignored: true
        }
        Sparkline {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.px(tile.chartHeight)
            color: Theme.accent
            values: tile.values
        }
    }
}

import QtQuick
import Korvo.Design

// One fact of the node card: label, value and an optional note in a tone.
Item {
    id: f
    property string label
    property string value
    property string note
    property int tone: -1          // an E.State, or -1 for none
    implicitWidth: Theme.px(150)
    implicitHeight: Math.max(Theme.px(60), col.implicitHeight)
    Accessible.role: Accessible.StaticText
    // Joined as the window's language reads a label, its value and a note out.
    Accessible.name: {
        const named = DeskSelectionTexts.joined(DeskSelectionTexts.fact, label, value)
        return note !== "" ? DeskSelectionTexts.joined(DeskSelectionTexts.join, named, note) : named
    }
    Column {
        id: col
        width: parent.width
        spacing: 0
        EText { width: parent.width; text: f.label; role: "caption"; elide: Text.ElideRight; Accessible.ignored: true }
        Item { width: 1; height: Theme.px(2) }
        EText {
            width: parent.width; text: f.value; elide: Text.ElideRight
            tabular: true
            font.pixelSize: Theme.fs(15); font.weight: 500
            Accessible.ignored: true
        }
        EText { width: parent.width; text: f.note; role: "caption"; color: f.tone >= 0 ? Theme.stateColor(f.tone) : Theme.textDim; elide: Text.ElideRight; Accessible.ignored: true }
    }
}

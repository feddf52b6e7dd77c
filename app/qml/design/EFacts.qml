import QtQuick
import QtQuick.Layouts
import Korvo.Design

// Label and value lines; facts is a list of { label, value }.
Column {
    id: f
    property var facts: []
    property real labelWidth: 140
    Repeater {
        model: f.facts
        Item {
            required property var modelData
            width: f.width
            height: Math.max(l.implicitHeight, v.implicitHeight) + 2 * Theme.px(5)
            Accessible.role: Accessible.StaticText
            Accessible.name: modelData.label + ": " + modelData.value
            EText { id: l; y: Theme.px(5); width: Theme.px(f.labelWidth); text: modelData.label; role: "bodyDim"; wrapMode: Text.Wrap; Accessible.ignored: true }
            EText {
                id: v; y: Theme.px(5)
                x: Theme.px(f.labelWidth) + Theme.px(24)
                width: parent.width - x
                text: modelData.value; wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
    }
}

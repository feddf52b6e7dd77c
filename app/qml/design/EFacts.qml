import QtQuick
import QtQuick.Layouts
import Korvo.Design

// Label and value lines; facts is a list of { label, value }, and a value
// with `manual` set was typed by hand.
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
                readonly property real room: parent.width - x - (hand.visible ? hand.width + Theme.px(4) : 0)
                width: hand.visible ? Math.min(implicitWidth, room) : room
                text: modelData.value; wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            // A value typed by hand carries a small pen after it.
            EIcon {
                id: hand
                objectName: "fact-manual"
                visible: modelData.manual === true
                x: v.x + v.width + Theme.px(4)
                y: v.y + (Theme.fs(14) * 1.5 - height) / 2
                name: "edit"; size: 12
                color: Theme.textFaint
            }
        }
    }
}

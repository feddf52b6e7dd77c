import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The four steps a node goes through while it syncs, the current one marked.
RowLayout {
    id: strip
    /// 0 to 3, or -1 before the first step.
    property int step: -1
    property var names: []
    property string label
    spacing: Theme.px(6)
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Repeater {
        model: 4
        RowLayout {
            id: part
            required property int index
            readonly property bool current: strip.step === index
            readonly property bool done: strip.step >= 0 && index < strip.step
            Layout.fillWidth: index > 0
            spacing: Theme.px(6)
            Rectangle {
                visible: part.index > 0
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: strip.step >= 0 && part.index <= strip.step ? Theme.ok : Theme.line
            }
            Rectangle {
                Layout.preferredWidth: Theme.px(8); Layout.preferredHeight: Theme.px(8)
                radius: width / 2
                color: part.current ? Theme.info : part.done ? Theme.ok : "transparent"
                border.width: 1
                border.color: part.current ? Theme.info : part.done ? Theme.ok : Theme.textFaint
            }
            EText {
                text: strip.names.length > part.index ? strip.names[part.index] : ""
                role: "small"
                color: part.current ? Theme.info : part.done ? Theme.textDim : Theme.textFaint
                Accessible.ignored: true
            }
        }
    }
}

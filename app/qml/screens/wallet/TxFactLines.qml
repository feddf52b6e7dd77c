import QtQuick
import Korvo.Design

// A payment's facts, one line each; a fact that carries `copy` ends with a
// copy button for that text (an address, a slate id).
Column {
    id: f
    property var facts: []
    property real labelWidth: 140
    Repeater {
        model: f.facts
        Item {
            id: line
            required property var modelData
            width: f.width
            height: Math.max(lines.height, copy.visible ? copy.height : 0)
            EFacts {
                id: lines
                width: line.width - (copy.visible ? copy.width + Theme.px(4) : 0)
                facts: [line.modelData]
                labelWidth: f.labelWidth
            }
            ECopyButton {
                id: copy
                objectName: line.modelData.copyKey || ""
                visible: !!line.modelData.copy
                anchors.right: parent.right
                size: E.Inline
                value: line.modelData.copy || ""
                label: line.modelData.copyLabel || ""
            }
        }
    }
}

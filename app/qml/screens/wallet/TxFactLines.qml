import QtQuick
import Korvo.Design

// A payment's facts, one line each; a fact that carries `copy` ends with a
// copy button for that text (an address, a slate id), and one that carries
// `helper` has that line under its value.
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
            height: Math.max(lines.height, copy.visible ? copy.height : 0) + (helper.visible ? helper.height : 0)
            EFacts {
                id: lines
                width: line.width - (copy.visible ? copy.width + Theme.px(4) : 0)
                facts: [line.modelData]
                labelWidth: f.labelWidth
            }
            // A line under the value that says where it is kept.
            EText {
                id: helper
                objectName: "tx-fact-helper"
                visible: (line.modelData.helper || "") !== ""
                y: lines.height
                x: Theme.px(f.labelWidth) + Theme.px(24)
                width: line.width - x
                text: line.modelData.helper || ""
                role: "small"; color: Theme.textFaint; wrapMode: Text.Wrap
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

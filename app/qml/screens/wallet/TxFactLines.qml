import QtQuick
import Korvo.Design

// A payment's facts, one line each; a fact that carries `copy` ends with a
// copy button for that text (an address, a slate id), one that carries
// `address` shows its value whole in lines (for checking by eye), and one
// that carries `helper` has that line under its value.
Column {
    id: f
    property var facts: []
    property real labelWidth: 140
    Repeater {
        model: f.facts
        Item {
            id: line
            required property var modelData
            readonly property bool address: line.modelData.address === true
            readonly property real valueX: Theme.px(f.labelWidth) + Theme.px(24)
            readonly property real textWidth: line.width - (copy.visible ? copy.width + Theme.px(4) : 0)
            // Under a whole address, which takes the value column's full width, its copy button.
            readonly property real below: address ? whole.y + whole.height + (copy.visible ? copy.height : Theme.px(5))
                                                  : Math.max(lines.height, copy.visible ? copy.height : 0)
            width: f.width
            height: line.below + (helper.visible ? helper.height : 0)
            EFacts {
                id: lines
                visible: !line.address
                width: line.textWidth
                facts: [line.modelData]
                labelWidth: f.labelWidth
            }
            // An address: the label as the other facts have it, the whole address in its value column.
            EText {
                visible: line.address
                y: Theme.px(5)
                width: Theme.px(f.labelWidth)
                text: line.modelData.label
                role: "bodyDim"; wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            EFullAddress {
                id: whole
                objectName: "tx-fact-address"
                visible: line.address
                y: Theme.px(5)
                x: line.valueX
                width: line.width - x
                address: line.address ? line.modelData.value : ""
                Accessible.name: line.modelData.label + ": " + line.modelData.value
            }
            // A whole address typed by hand carries the small pen after its copy button.
            EIcon {
                objectName: "tx-fact-address-manual"
                visible: line.address && line.modelData.manual === true
                x: copy.visible ? copy.x + copy.width + Theme.px(4) : line.valueX
                y: copy.visible ? copy.y + (copy.height - height) / 2 : whole.y + whole.height
                name: "edit"; size: 12
                color: Theme.textFaint
            }
            // A line under the value that says where it is kept or whose it is.
            EText {
                id: helper
                objectName: "tx-fact-helper"
                visible: (line.modelData.helper || "") !== ""
                y: line.below
                x: line.valueX
                width: line.width - x
                text: line.modelData.helper || ""
                role: "small"; color: Theme.textFaint; wrapMode: Text.Wrap
            }
            ECopyButton {
                id: copy
                objectName: line.modelData.copyKey || ""
                visible: !!line.modelData.copy
                x: line.address ? line.valueX - Theme.px(6) : line.width - width
                y: line.address ? whole.y + whole.height : 0
                size: E.Inline
                value: line.modelData.copy || ""
                label: line.modelData.copyLabel || ""
            }
        }
    }
}

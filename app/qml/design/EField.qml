import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A labelled field frame: label line (optional marker, extra, trailing text),
// the input, and one of error, hint or a reserved empty line.
ColumnLayout {
    id: f
    readonly property bool isEField: true
    property string label
    property bool optional: false
    property string optionalText
    property string hint
    property string error
    property string trailingText
    property Item extra: null
    property bool reserveHintLine: false
    default property alias content: slot.data
    spacing: 0
    Flow {
        id: labelLine
        Layout.fillWidth: true
        spacing: Theme.px(12)
        readonly property bool wrapped: labelRow.implicitWidth + trail.implicitWidth + spacing > width
        RowLayout {
            id: labelRow
            spacing: Theme.px(8)
            EText { text: f.label; role: "label" }
            EText { visible: f.optional; text: f.optionalText; role: "small"; color: Theme.textFaint }
            Item {
                visible: f.extra !== null
                implicitWidth: f.extra ? f.extra.implicitWidth : 0
                implicitHeight: f.extra ? f.extra.implicitHeight : 0
                children: f.extra ? [f.extra] : []
            }
        }
        Item {
            visible: f.trailingText !== ""
            width: labelLine.wrapped ? trail.implicitWidth : labelLine.width - labelRow.implicitWidth - labelLine.spacing
            height: trail.implicitHeight + (labelLine.wrapped ? Theme.px(4) : 0)
            EText { id: trail; anchors.right: parent.right; anchors.bottom: parent.bottom; text: f.trailingText; role: "small" }
        }
    }
    Item {
        id: slot
        Layout.topMargin: Theme.px(6)
        Layout.fillWidth: true
        implicitHeight: childrenRect.height
        onWidthChanged: { for (let k = 0; k < children.length; ++k) children[k].width = width }
        // The field's label names the input for assistive technology.
        onChildrenChanged: {
            for (let k = 0; k < children.length; ++k) {
                children[k].width = width
                if (children[k].fieldLabel !== undefined) children[k].fieldLabel = Qt.binding(() => f.label)
            }
        }
    }
    RowLayout {
        visible: f.error !== ""
        Layout.topMargin: Theme.px(6)
        Layout.fillWidth: true
        spacing: Theme.px(6)
        EIcon { name: "error"; size: 16; color: Theme.risk; Layout.alignment: Qt.AlignTop; Layout.topMargin: 1 }
        EText {
            text: f.error; role: "small"; color: Theme.risk; font.weight: 500
            Layout.fillWidth: true; wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
        }
    }
    EText {
        visible: f.error === "" && (f.hint !== "" || f.reserveHintLine)
        Layout.topMargin: Theme.px(6)
        Layout.fillWidth: true
        text: f.hint; role: "small"; wrapMode: Text.Wrap
    }
}

import QtQuick
import Korvo.Design

// The step rail: steps are { label, done, current }; doneSuffix is added to a finished step's name.
Column {
    id: r
    property var steps: []
    property string doneSuffix
    spacing: 2
    Repeater {
        model: r.steps
        Rectangle {
            required property var modelData
            required property int index
            width: r.width
            height: Theme.px(44)
            radius: Theme.px(8)
            color: modelData.current ? Theme.track : "transparent"
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.done ? modelData.label + r.doneSuffix : modelData.label
            Rectangle {
                id: mark
                x: Theme.px(12)
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.px(24); height: width; radius: 6
                color: "transparent"
                border.width: modelData.done ? 0 : 1
                border.color: modelData.current ? Theme.controlBorder : Theme.lineStrong
                EIcon { anchors.centerIn: parent; visible: modelData.done; name: "check"; size: 18; color: Theme.ok }
                EText {
                    anchors.centerIn: parent; visible: !modelData.done
                    text: index + 1; role: "mono"; monoSize: 12
                    color: modelData.current ? Theme.text : Theme.textFaint
                    Accessible.ignored: true
                }
            }
            EText {
                anchors.left: mark.right; anchors.leftMargin: Theme.px(12)
                anchors.right: parent.right; anchors.rightMargin: Theme.px(12)
                anchors.verticalCenter: parent.verticalCenter
                // A long step name takes the row's second line before it is cut.
                text: modelData.label; font.weight: 500; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                color: modelData.current ? Theme.text : modelData.done ? Theme.textDim : Theme.textFaint
                Accessible.ignored: true
            }
        }
    }
}

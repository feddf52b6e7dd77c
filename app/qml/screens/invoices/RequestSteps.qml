import QtQuick
import QtQuick.Layouts
import Korvo.Design

// How far an issued invoice's payment came: issued, paid, confirming,
// completed, joined by bars that fill as it moves on.
RowLayout {
    id: s
    property int stage: 0
    property var labels: []
    spacing: Theme.px(6)
    Accessible.role: Accessible.StaticText
    Accessible.name: labels.length > stage && stage >= 0 ? labels[stage] : ""
    Repeater {
        model: 4
        RowLayout {
            required property int index
            spacing: Theme.px(6)
            Layout.fillWidth: index > 0
            Rectangle {
                visible: index > 0
                Layout.fillWidth: true
                implicitHeight: Theme.px(2)
                color: s.stage >= index ? Theme.ok : Theme.line
            }
            ColumnLayout {
                spacing: Theme.px(4)
                EIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: index <= s.stage ? "check-circle" : "info"
                    size: Theme.px(18)
                    color: (index < s.stage || (index === 3 && s.stage === 3)) ? Theme.ok
                           : index === s.stage ? Theme.info : Theme.textFaint
                }
                EText {
                    Layout.alignment: Qt.AlignHCenter
                    text: s.labels[index] ?? ""; role: "caption"
                    color: index <= s.stage ? Theme.text : Theme.textFaint
                    Accessible.ignored: true
                }
            }
        }
    }
}

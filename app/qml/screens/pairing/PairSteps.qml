import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The four steps of a pairing by link messages, the current one marked.
RowLayout {
    id: s
    // 1 to 4.
    property int step: 1
    readonly property var labels: [L10n.pairStepInvite(), L10n.pairStepReply(), L10n.pairStepFinish(), L10n.pairStepWords()]
    objectName: "pair-steps"
    spacing: Theme.px(4)
    Accessible.role: Accessible.StaticText
    Accessible.name: L10n.pairStepOf(s.step, s.labels[Math.max(0, Math.min(3, s.step - 1))])
    Repeater {
        model: 4
        delegate: ColumnLayout {
            required property int index
            readonly property int n: index + 1
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: Theme.px(4)
            Accessible.ignored: true
            Rectangle {
                objectName: "pair-step-bar-" + parent.n
                Layout.fillWidth: true
                implicitHeight: Theme.px(3)
                radius: Theme.px(2)
                color: parent.n === s.step ? Theme.accent
                     : parent.n < s.step ? Theme.alpha(Theme.accent, 0.55) : Theme.line
            }
            Text {
                Layout.fillWidth: true
                text: s.labels[index]
                font.family: Theme.body
                font.pixelSize: Theme.fs(13)
                font.weight: parent.n === s.step ? Font.DemiBold : Font.Normal
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Theme.px(8)
                color: parent.n === s.step ? Theme.text : Theme.textDim
                Accessible.ignored: true
            }
        }
    }
}

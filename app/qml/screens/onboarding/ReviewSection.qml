import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Screens.Onboarding
import Korvo.L10n

// One section of the setup review: a title, label and value rows, an optional
// caption, and a link back to the step that sets it.
RowLayout {
    id: s
    property string title
    property var rows: []      // [{ label, value, mono }]
    property string caption
    property string changeLabel
    property string changeKey
    signal change()
    Layout.fillWidth: true
    spacing: Theme.px(12)
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.px(4)
        EText { text: s.title; role: "label"; Accessible.role: Accessible.Heading }
        Repeater {
            model: s.rows
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: Theme.px(8)
                // A label longer than its column wraps instead of running under the value.
                EText {
                    objectName: "review-label"
                    Layout.preferredWidth: Theme.px(120); Layout.alignment: Qt.AlignTop
                    text: modelData.label; role: "bodyDim"; wrapMode: Text.Wrap
                }
                EText { objectName: "review-value"; Layout.fillWidth: true; Layout.alignment: Qt.AlignTop; text: modelData.value; role: modelData.mono ? "mono" : "body"; elide: Text.ElideRight }
            }
        }
        EText { visible: s.caption !== ""; Layout.fillWidth: true; text: s.caption; role: "caption"; wrapMode: Text.Wrap }
    }
    ELink {
        objectName: s.changeKey
        Layout.alignment: Qt.AlignTop
        text: L10n.deskSetupChange()
        Accessible.name: s.changeLabel
        onClicked: s.change()
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// One action card of the outputs screen: title, what it does, where it
// stands (announced when it changes) and its button.
Rectangle {
    id: c
    property string title
    property string text
    property string line
    property string button
    property bool on: false
    signal open()
    implicitHeight: col.implicitHeight + Theme.px(40)
    radius: Theme.px(12); color: Theme.surface; border.color: Theme.line
    Accessible.role: Accessible.Grouping
    Accessible.name: title
    ColumnLayout {
        id: col
        anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
        anchors.margins: Theme.px(20)
        spacing: Theme.px(8)
        EText { text: c.title; role: "label" }
        EText { Layout.fillWidth: true; text: c.text; role: "small"; wrapMode: Text.Wrap }
        EText {
            Layout.fillWidth: true
            text: c.line; role: "caption"; wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
        }
        EButton {
            objectName: c.objectName + "-button"
            kind: E.Secondary; size: E.Sm
            text: c.button
            enabled: c.on
            opacity: c.on ? 1 : 0.6
            Behavior on opacity { NumberAnimation { duration: Theme.dur(160) } }
            Accessible.name: text
            onClicked: c.open()
        }
    }
}

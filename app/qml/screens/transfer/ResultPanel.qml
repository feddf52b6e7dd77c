import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The outcome of a file step: a check-mark tile, the title, the text, an
// optional extra row and the actions.
EPanel {
    id: panel
    property string heading
    property string text
    property string glyph: "check"
    default property alias extra: extraSlot.data
    property list<Item> actions

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(12)
        // The result glyph: a 48-unit tile in the ok tone; not read out.
        Rectangle {
            implicitWidth: Theme.px(48)
            implicitHeight: Theme.px(48)
            radius: Theme.px(8)
            color: Theme.okSoft
            Accessible.ignored: true
            EIcon { anchors.centerIn: parent; name: panel.glyph; size: Theme.px(24); color: Theme.ok }
        }
        EText {
            objectName: panel.objectName + "-title"
            Layout.fillWidth: true
            role: "h2"
            wrapMode: Text.Wrap
            text: panel.heading
            Accessible.role: Accessible.Heading
        }
        EText {
            objectName: panel.objectName + "-text"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.textDim
            text: panel.text
        }
        ColumnLayout {
            id: extraSlot
            Layout.fillWidth: true
            spacing: Theme.px(8)
        }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.px(8)
            data: panel.actions
        }
    }
}

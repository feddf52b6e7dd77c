import QtQuick
import QtQuick.Layouts
import Korvo.Design

// An amber strip with a warning under the relay list's filter field.
Rectangle {
    id: w
    property string text
    color: Theme.warnSoft
    radius: Theme.px(8)
    implicitWidth: Theme.px(440)
    implicitHeight: row.implicitHeight + 2 * Theme.px(8)
    Accessible.role: Accessible.Note
    Accessible.name: text
    Rectangle { width: 2; height: parent.height; color: Theme.warn }
    RowLayout {
        id: row
        x: Theme.px(12); y: Theme.px(8)
        width: parent.width - 2 * Theme.px(12)
        spacing: Theme.px(8)
        EIcon { name: "warning"; size: 16; color: Theme.warn; Layout.alignment: Qt.AlignTop; Layout.topMargin: 1 }
        EText { text: w.text; role: "small"; color: Theme.text; wrapMode: Text.Wrap; Layout.fillWidth: true; Accessible.ignored: true }
    }
}

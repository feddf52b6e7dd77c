import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A red error line, announced when shown or changed.
RowLayout {
    id: l
    property string text
    spacing: Theme.px(6)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    EIcon { name: "error"; size: 16; color: Theme.risk; Layout.alignment: Qt.AlignTop; Layout.topMargin: 2 }
    EText { text: l.text; role: "small"; color: Theme.risk; wrapMode: Text.Wrap; Layout.fillWidth: true; Accessible.ignored: true }
}

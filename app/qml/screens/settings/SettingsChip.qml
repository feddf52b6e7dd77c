import QtQuick
import QtQuick.Layouts
import Korvo.Design

// One item of the settings sub-navigation in a narrow window.
FocusScope {
    id: c
    property string icon
    property string label
    property bool selected: false
    signal tapped()
    implicitHeight: Theme.px(36)
    implicitWidth: row.implicitWidth + 2 * Theme.px(12)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: c.tapped()
    Keys.onPressed: (e) => { if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { c.tapped(); e.accepted = true } }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: c.selected ? Theme.raised : ma.containsMouse ? Theme.track : "transparent"
        border.width: 1
        border.color: c.selected ? Theme.lineStrong : Theme.line
        FocusRing { visible: c.activeFocus }
    }
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: Theme.px(8)
        EIcon { name: c.icon; size: 16; color: c.selected ? Theme.accent : Theme.textDim }
        EText { text: c.label; role: "body"; color: c.selected ? Theme.text : Theme.textDim; Accessible.ignored: true }
    }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: c.tapped() }
}

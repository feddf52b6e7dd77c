import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A selectable card with an icon, title and text.
FocusScope {
    id: c
    property string title
    property string text
    property string icon
    property bool selected: false
    /// The text's style (an EText role), at most this many lines (0: any),
    /// and whether it stands for an absent value (italic, faint).
    property string textRole: "small"
    property int textLines: 0
    property bool textAbsent: false
    signal chosen()
    implicitWidth: Theme.px(280)
    implicitHeight: col.implicitHeight + 2 * Theme.px(16)
    activeFocusOnTab: true
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.name: text !== "" ? title + ", " + text : title
    Accessible.onPressAction: c.chosen()
    Keys.onPressed: (e) => { if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { c.chosen(); e.accepted = true } }
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        color: c.selected ? Theme.goldFaint : hov.containsMouse ? Theme.hover : Theme.raised
        border.color: c.selected ? Theme.accent : Theme.lineStrong
        FocusRing { visible: c.activeFocus }
    }
    RowLayout {
        id: col
        x: Theme.px(16); y: Theme.px(16)
        width: parent.width - 2 * Theme.px(16)
        spacing: Theme.px(12)
        EIcon { visible: c.icon !== ""; name: c.icon; size: 20; color: c.selected ? Theme.gold : Theme.textDim; Layout.alignment: Qt.AlignTop }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            EText { text: c.title; role: "label"; Layout.fillWidth: true; wrapMode: Text.Wrap; Accessible.ignored: true }
            EText {
                visible: c.text !== ""; text: c.text; role: c.textRole; monoSize: 12
                Layout.fillWidth: true; wrapMode: Text.Wrap; Accessible.ignored: true
                maximumLineCount: c.textLines > 0 ? c.textLines : 1000000
                elide: c.textLines > 0 ? Text.ElideRight : Text.ElideNone
                font.italic: c.textAbsent
                color: c.textAbsent ? Theme.textFaint : _r[3]
            }
        }
    }
    MouseArea { id: hov; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: { c.forceActiveFocus(); c.chosen() } }
}

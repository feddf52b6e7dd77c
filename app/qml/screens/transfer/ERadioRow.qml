import QtQuick
import QtQuick.Layouts
import Korvo.Design

// One choice of a group: a circle, the title with an optional tag and a text
// below. Without a handler (`selectable` false) it is disabled and faded.
FocusScope {
    id: r
    property bool selected: false
    property string title
    property string text
    property string tag
    property bool selectable: true
    signal select()
    implicitHeight: body.implicitHeight + Theme.px(16)
    implicitWidth: body.implicitWidth + Theme.px(16)
    opacity: selectable ? 1 : 0.5
    activeFocusOnTab: selectable
    enabled: selectable
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.name: title + (tag !== "" ? ", " + tag : "") + ". " + text
    Accessible.onPressAction: if (selectable) r.select()
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { r.select(); e.accepted = true }
        else if (e.key === Qt.Key_Down) { r.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); e.accepted = true }
        else if (e.key === Qt.Key_Up) { r.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); e.accepted = true }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        color: r.selectable && ma.containsMouse ? Theme.hover : "transparent"
    }
    FocusRing { visible: r.activeFocus; radius_: Theme.px(8) }
    MouseArea {
        id: ma
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: r.selectable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (r.selectable) r.select()
    }
    RowLayout {
        id: body
        anchors.fill: parent
        anchors.margins: Theme.px(8)
        spacing: Theme.px(12)
        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Theme.px(1)
            Layout.preferredWidth: Theme.px(18); Layout.preferredHeight: Theme.px(18)
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: r.selected ? Theme.accent : r.selectable ? Theme.controlBorder : Theme.line
            Rectangle {
                anchors.centerIn: parent
                visible: r.selected
                width: Theme.px(8); height: width; radius: width / 2
                color: Theme.accent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.px(2)
            RowLayout {
                spacing: Theme.px(8)
                EText { text: r.title; role: "label"; Accessible.ignored: true }
                EBadge { visible: r.tag !== ""; label: r.tag; Accessible.ignored: true }
            }
            EText {
                Layout.fillWidth: true
                text: r.text
                role: "small"
                color: Theme.textDim
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
    }
}

import QtQuick
import Korvo.Design

// One entry of a title-bar menu: an icon (or a leading view), the label and
// a shortcut text (or a trailing view). Choosing it closes its menu, then
// runs `chosen`. Without `active` it shows faint and cannot be chosen.
FocusScope {
    id: e
    property string label
    property string icon
    property string keys
    property Component leading
    property Component trailing
    property bool active: true
    property var menu: null
    signal chosen()
    width: parent ? parent.width : implicitWidth
    implicitWidth: row.implicitWidth + tail.implicitWidth + 2 * Theme.px(10)
    implicitHeight: Math.max(Theme.px(36), row.implicitHeight + Theme.px(8))
    activeFocusOnTab: true
    Accessible.role: Accessible.MenuItem
    Accessible.name: label
    enabled: active
    Accessible.onPressAction: e.choose()
    function choose() {
        if (!active) return
        if (menu) menu.close()
        chosen()
    }
    Keys.onPressed: (k) => {
        if (k.key === Qt.Key_Space || k.key === Qt.Key_Return || k.key === Qt.Key_Enter) { e.choose(); k.accepted = true }
        else if (k.key === Qt.Key_Down) { e.nextItemInFocusChain(true).forceActiveFocus(); k.accepted = true }
        else if (k.key === Qt.Key_Up) { e.nextItemInFocusChain(false).forceActiveFocus(); k.accepted = true }
    }
    // Labels keep a line height of 1 so they sit level with the icon.
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(6)
        color: (ma.containsMouse || e.activeFocus) ? Theme.hover : "transparent"
    }
    Row {
        id: row
        x: Theme.px(10)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.px(4)
        Loader {
            id: lead
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: e.leading ? e.leading : (e.icon !== "" ? iconPart : null)
        }
        EText {
            id: text
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, e.width - 2 * Theme.px(10) - lead.width - tail.width - Theme.px(4))
            elide: Text.ElideRight
            text: e.label
            font.pixelSize: Theme.fs(14)
            font.weight: 400
            lineHeight: 1
            color: e.active ? Theme.text : Theme.textFaint
            Accessible.ignored: true
        }
    }
    Loader {
        id: tail
        anchors { right: parent.right; rightMargin: Theme.px(10); verticalCenter: parent.verticalCenter }
        sourceComponent: e.keys !== "" ? keysPart : e.trailing
    }
    Component { id: iconPart; EIcon { name: e.icon; size: 19; color: Theme.textDim } }
    Component {
        id: keysPart
        EText { text: e.keys; role: "caption"; lineHeight: 1; leftPadding: Theme.px(24); Accessible.ignored: true }
    }
    MouseArea {
        id: ma
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: e.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: e.choose()
    }
}

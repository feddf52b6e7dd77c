import QtQuick
import Korvo.Design

// One service in the status menu: its icon, name and summary line, its
// state dot and status word. Choosing it opens the service's settings.
FocusScope {
    id: r
    property var item: ({})
    property var menu: null
    signal chosen()
    objectName: "status-row-" + item.jump
    width: parent ? parent.width : Theme.px(288)
    implicitWidth: Theme.px(288)
    implicitHeight: Math.max(Theme.px(52), mid.implicitHeight + 2 * Theme.px(8))
    activeFocusOnTab: true
    Accessible.role: Accessible.MenuItem
    Accessible.name: item.longLine
    Accessible.onPressAction: r.choose()
    function choose() { if (menu) menu.close(); chosen() }
    Keys.onPressed: (k) => {
        if (k.key === Qt.Key_Space || k.key === Qt.Key_Return || k.key === Qt.Key_Enter) { r.choose(); k.accepted = true }
        else if (k.key === Qt.Key_Down) { r.nextItemInFocusChain(true).forceActiveFocus(); k.accepted = true }
        else if (k.key === Qt.Key_Up) { r.nextItemInFocusChain(false).forceActiveFocus(); k.accepted = true }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(6)
        color: (ma.containsMouse || r.activeFocus) ? Theme.hover : "transparent"
    }
    Item {
        id: lead
        x: Theme.px(10)
        width: Theme.px(24); height: parent.height
        EIcon { anchors.centerIn: parent; name: r.item.icon; size: 19; color: Theme.textDim }
    }
    Column {
        id: mid
        anchors { left: lead.right; leftMargin: Theme.px(4); verticalCenter: parent.verticalCenter }
        width: Math.min(Theme.px(170), r.width - lead.width - tail.width - Theme.px(10 + 4 + 16 + 10))
        // A line of 1.3 with the letters in its middle.
        EText {
            width: parent.width; elide: Text.ElideRight
            text: r.item.name; role: "label"
            lineHeight: 1; topPadding: Math.round(0.15 * font.pixelSize); bottomPadding: topPadding
            Accessible.ignored: true
        }
        EText {
            visible: r.item.showLine === true
            width: parent.width
            elide: Text.ElideRight
            text: r.item.line
            role: r.item.mono ? "mono" : "caption"
            monoSize: 12
            font.pixelSize: Theme.fs(12)
            color: Theme.textDim
            Accessible.ignored: true
        }
    }
    Row {
        id: tail
        anchors { right: parent.right; rightMargin: Theme.px(10); verticalCenter: parent.verticalCenter }
        spacing: Theme.px(8)
        EStateDot { anchors.verticalCenter: parent.verticalCenter; state_: r.item.state ?? E.StateOff }
        EText { anchors.verticalCenter: parent.verticalCenter; text: r.item.status; role: "small"; lineHeight: 1; Accessible.ignored: true }
    }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: r.choose() }
}

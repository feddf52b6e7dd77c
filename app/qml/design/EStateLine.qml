import QtQuick
import Korvo.Design

// The status line of a receiving method: dot, title in the tone, optional detail and button.
Item {
    id: l
    property string title
    property string detail
    property int state_: E.StateOk
    property Item action: null
    readonly property string lineText: detail !== "" ? title + " · " + detail : title
    implicitHeight: Math.max(txt.implicitHeight, l.action ? l.action.implicitHeight : 0)
    implicitWidth: Theme.px(16) + txt.implicitWidth
    Accessible.role: Accessible.Alert
    Accessible.name: lineText
    Rectangle {
        id: dot
        width: Theme.px(8); height: width; radius: width / 2
        anchors.verticalCenter: parent.verticalCenter
        color: l.state_ === E.StateOff ? "transparent" : Theme.stateColor(l.state_)
        border.width: l.state_ === E.StateOff ? 1.2 : 0
        border.color: Theme.textFaint
    }
    EText {
        id: txt
        anchors.left: dot.right; anchors.leftMargin: Theme.px(8)
        anchors.right: slot.left; anchors.rightMargin: l.action ? Theme.px(12) : 0
        anchors.verticalCenter: parent.verticalCenter
        role: "small"
        textFormat: Text.StyledText
        elide: Text.ElideRight
        text: DesignText.span(l.title, l.state_ === E.StateOff ? Theme.text : Theme.stateColor(l.state_), true)
              + (l.detail !== "" ? DesignText.span(" · " + l.detail, Theme.textDim) : "")
        Accessible.ignored: true
    }
    Item {
        id: slot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: l.action ? l.action.implicitWidth : 0
        height: l.action ? l.action.implicitHeight : 0
        children: l.action ? [l.action] : []
    }
}

import QtQuick
import Korvo.Design

// The small inline tag: a dot, an icon or a spinner in the tone colour and an optional label.
Item {
    id: b
    property string label
    property string icon
    property int tone: E.ToneNeutral
    property bool busy: false
    property string accessibleLabel
    property string tooltip
    property bool live: false
    readonly property color toneColor: tone === E.ToneNeutral ? Theme.textFaint : Theme.toneStrong(tone)
    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(Theme.px(16), row.implicitHeight)
    Accessible.role: live ? Accessible.Alert : Accessible.StaticText
    Accessible.name: accessibleLabel !== "" ? accessibleLabel : label
    Row {
        id: row
        anchors.centerIn: parent
        spacing: b.icon !== "" || b.busy ? Theme.px(4) : Theme.px(6)
        ESpinner {
            visible: b.busy
            size: 10
            color: b.toneColor
            anchors.verticalCenter: parent.verticalCenter
        }
        EIcon {
            visible: !b.busy && b.icon !== ""
            name: b.icon
            size: b.label !== "" ? 13 : 14
            color: b.toneColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            visible: !b.busy && b.icon === ""
            width: Theme.px(6); height: width; radius: width / 2
            color: b.tone === E.ToneNeutral ? "transparent" : b.toneColor
            border.width: b.tone === E.ToneNeutral ? Math.round(1.5 * Theme.scale) : 0
            border.color: Theme.textFaint
            anchors.verticalCenter: parent.verticalCenter
        }
        EText {
            visible: b.label !== ""
            text: b.label
            role: "badge"
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea { anchors.fill: parent; enabled: b.tooltip !== ""; onClicked: tip.visible = !tip.visible }
    ETipPopup { id: tip; text: b.tooltip; delay: 0 }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A toned notice: icon, title, optional text and child, actions beside or below.
Rectangle {
    id: n
    property string title
    property string text
    property color textColor: Theme.textDim
    property int tone: E.ToneNeutral
    property string icon
    property list<Item> actions
    property bool actionsBelow: false
    default property alias content: child.data
    readonly property color _strong: Theme.toneStrong(tone)
    readonly property bool _soft: tone === E.ToneWarn || tone === E.ToneRisk
    color: _soft ? Theme.toneSoft(tone) : tone === E.ToneGold ? Theme.goldFaint : Theme.surface
    border.width: 1
    border.color: _soft || tone === E.ToneGold ? Theme.alpha(_strong, 0.4) : Theme.lineStrong
    radius: Theme.px(8)
    implicitHeight: grid.implicitHeight + 2 * Theme.px(12)
    implicitWidth: grid.implicitWidth + 2 * Theme.px(16)
    Accessible.role: n.tone === E.ToneRisk || n.tone === E.ToneWarn ? Accessible.AlertMessage : Accessible.Note
    Accessible.name: DesignText.sentences(n.title, n.text)
    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.leftMargin: Theme.px(16); anchors.rightMargin: Theme.px(16)
        anchors.topMargin: Theme.px(12); anchors.bottomMargin: Theme.px(12)
        columns: n.actions.length > 0 && !n.actionsBelow ? 3 : 2
        columnSpacing: Theme.px(12)
        rowSpacing: Theme.px(12)
        EIcon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            name: n.icon !== "" ? n.icon : n.tone === E.ToneOk ? "check-circle" : n.tone === E.ToneWarn ? "warning" : n.tone === E.ToneRisk ? "error" : "info"
            color: n._strong
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            // A notice with only a text has no empty title row above it.
            EText { visible: n.title !== ""; text: n.title; font.weight: 600; Layout.fillWidth: true; wrapMode: Text.Wrap; Accessible.ignored: true }
            EText {
                visible: n.text !== ""
                text: n.text; role: "small"; color: n.textColor
                Layout.topMargin: n.title !== "" ? 2 : 1; Layout.fillWidth: true; wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            Item {
                id: child
                visible: children.length > 0
                Layout.topMargin: Theme.px(8)
                Layout.fillWidth: true
                implicitHeight: childrenRect.height
            }
        }
        Flow {
            visible: n.actions.length > 0
            Layout.row: n.actionsBelow ? 1 : 0
            Layout.column: n.actionsBelow ? 1 : 2
            Layout.fillWidth: n.actionsBelow
            Layout.alignment: Qt.AlignTop
            spacing: Theme.px(8)
            children: n.actions
        }
    }
}

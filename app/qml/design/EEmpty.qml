import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The empty state: icon tile, title, text, actions; centred.
Item {
    id: e
    property string icon: "info"
    property string title
    property string text
    property list<Item> actions
    implicitWidth: col.implicitWidth + 2 * Theme.px(32)
    implicitHeight: col.implicitHeight + 2 * Theme.px(48)
    Accessible.role: Accessible.Grouping
    Accessible.name: DesignText.sentences(title, text)
    ColumnLayout {
        id: col
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.px(32), Math.max(implicitWidth, Theme.px(420)))
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: Theme.px(56); height: width
            color: "transparent"; border.color: Theme.lineStrong; radius: Theme.px(8)
            EIcon { anchors.centerIn: parent; name: e.icon; size: 24; color: Theme.gold }
        }
        EText {
            Layout.topMargin: Theme.px(16); Layout.fillWidth: true
            text: e.title; role: "h3"; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        EText {
            visible: e.text !== ""
            Layout.topMargin: Theme.px(8); Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: Theme.px(420); Layout.fillWidth: true
            text: e.text; role: "bodyDim"; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Flow {
            visible: e.actions.length > 0
            Layout.topMargin: Theme.px(16); Layout.alignment: Qt.AlignHCenter
            spacing: Theme.px(8)
            children: e.actions
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The content of a hint's tooltip: icon and title, then the text.
ColumnLayout {
    id: c
    property string title
    property string text
    property string icon
    width: Math.min(implicitWidth, Theme.px(360))
    spacing: Theme.px(8)
    RowLayout {
        spacing: Theme.px(8)
        EIcon { visible: c.icon !== ""; name: c.icon; size: 16; color: Theme.gold }
        EText { text: c.title; role: "small"; color: Theme.text; font.weight: 600; Layout.fillWidth: true; wrapMode: Text.Wrap }
    }
    EText { text: c.text; role: "small"; Layout.fillWidth: true; Layout.maximumWidth: Theme.px(360); wrapMode: Text.Wrap }
}

import QtQuick
import QtQuick.Controls.Basic
import Korvo.Design

// The tooltip of the design system.
ToolTip {
    id: tip
    property bool mono: false
    delay: 600
    contentItem: EText {
        text: tip.text
        role: tip.mono ? "mono" : "small"
        monoSize: 12
        color: Theme.text
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: Theme.dialog
        border.color: Theme.lineStrong
        radius: Theme.px(8)
    }
}

import QtQuick
import QtQuick.Controls.Basic
import Korvo.Design

// A hint icon whose card shows on hover and while it holds keyboard focus.
FocusScope {
    id: h
    property string text
    property string title
    property string icon
    implicitWidth: Theme.px(16)
    implicitHeight: Theme.px(16)
    activeFocusOnTab: true
    Accessible.role: Accessible.HelpBalloon
    Accessible.name: DesignText.sentences(title, text)
    EIcon { anchors.fill: parent; name: "info"; size: 16; color: ma.containsMouse || h.activeFocus ? Theme.text : Theme.textFaint }
    FocusRing { visible: h.activeFocus; radius_: 8 }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.WhatsThisCursor }
    ToolTip {
        visible: ma.containsMouse || h.activeFocus
        delay: h.activeFocus ? 0 : 400
        contentItem: EInfoCard { title: h.title; text: h.text; icon: h.icon }
        background: Rectangle { color: Theme.dialog; border.color: Theme.lineStrong; radius: Theme.px(8) }
    }
}

import QtQuick
import Korvo.Design

// A small text link: faint, main text with the hover wash while hovered.
Rectangle {
    id: t
    property string label
    signal tapped()
    implicitWidth: txt.implicitWidth + 2 * Theme.px(4)
    // A line of 1.4 with the letters in its middle.
    implicitHeight: Math.round(txt.font.pixelSize * 1.4) + 2 * Theme.px(2)
    radius: Theme.px(4)
    color: ma.containsMouse ? Theme.hover : "transparent"
    Behavior on color { ColorAnimation { duration: Theme.dur(120) } }
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: t.tapped()
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { t.tapped(); e.accepted = true }
    }
    FocusRing { visible: t.activeFocus; radius_: 4 }
    EText {
        id: txt
        x: Theme.px(4)
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, t.width - 2 * Theme.px(4))
        elide: Text.ElideRight
        text: t.label
        role: "caption"
        lineHeight: 1
        color: ma.containsMouse ? Theme.text : Theme.textFaint
        Behavior on color { ColorAnimation { duration: Theme.dur(120) } }
        Accessible.ignored: true
    }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: t.tapped() }
}

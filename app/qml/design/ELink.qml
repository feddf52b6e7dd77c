import QtQuick
import Korvo.Design

// A text link in the accent text colour.
FocusScope {
    id: l
    property string text
    signal clicked()
    implicitWidth: t.implicitWidth
    implicitHeight: t.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: l.clicked()
    Keys.onPressed: (e) => { if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { l.clicked(); e.accepted = true } }
    EText { id: t; text: l.text; role: "label"; color: Theme.gold; font.underline: ma.containsMouse }
    FocusRing { visible: l.activeFocus; radius_: 4 }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: l.clicked() }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Screens.Pairing

// One row of the contact list: the initials, the name with a star for a
// favourite and the trust mark of its pairing, the main address and the
// note. A click selects it; a double click sends to the contact.
Rectangle {
    id: r
    required property var row
    signal activated()
    signal sendTo()
    objectName: "contact-row-" + row.id
    implicitHeight: line.implicitHeight + Theme.px(20)
    radius: Theme.px(8)
    color: row.selected ? Theme.pressed : ma.containsMouse ? Theme.hover : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: row.trust && row.trust.label ? row.name + ", " + row.trust.label : row.name
    Accessible.selectable: true
    Accessible.selected: row.selected
    Accessible.onPressAction: r.activated()
    RowLayout {
        id: line
        anchors.left: parent.left; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Theme.px(10); anchors.rightMargin: Theme.px(10)
        spacing: Theme.px(12)
        EAvatar { name: r.row.name; size: 36 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.px(2)
            RowLayout {
                spacing: Theme.px(6)
                Layout.fillWidth: true
                EText { text: r.row.name; role: "label"; elide: Text.ElideRight; Layout.fillWidth: true; Accessible.ignored: true }
                EIcon { visible: r.row.favourite; name: "star"; color: Theme.gold; Accessible.ignored: true }
                TrustBadge { objectName: "contact-row-trust"; trust: r.row.trust || ({}); Accessible.ignored: true }
                PairPendingBadge { visible: r.row.inviting === true; Accessible.ignored: true }
            }
            EText {
                visible: r.row.address !== ""
                text: r.row.address
                role: "mono"; monoSize: 12
                color: Theme.textDim
                elide: Text.ElideMiddle
                Layout.fillWidth: true
                Accessible.ignored: true
            }
            EText {
                visible: r.row.note !== ""
                text: r.row.note
                role: "caption"
                elide: Text.ElideRight; maximumLineCount: 1
                Layout.fillWidth: true
                Accessible.ignored: true
            }
        }
    }
    MouseArea {
        id: ma
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: r.activated()
        onDoubleClicked: r.sendTo()
    }
}

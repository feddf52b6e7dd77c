import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A paired wallet that no contact holds yet: its initials, its label and
// the compact trust mark of the pairing.
Rectangle {
    id: r
    // {id, label, badge}
    required property var orphan
    objectName: "contact-orphan-" + orphan.id
    implicitHeight: line.implicitHeight + Theme.px(20)
    radius: Theme.px(8)
    color: "transparent"
    Accessible.role: Accessible.StaticText
    Accessible.name: r.orphan.badge && r.orphan.badge.label ? r.orphan.label + ", " + r.orphan.badge.label : r.orphan.label
    RowLayout {
        id: line
        anchors.left: parent.left; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Theme.px(10); anchors.rightMargin: Theme.px(10)
        spacing: Theme.px(12)
        EAvatar { name: r.orphan.label; size: 36 }
        EText { text: r.orphan.label; role: "label"; elide: Text.ElideRight; Layout.fillWidth: true; Accessible.ignored: true }
        TrustBadge { objectName: "contact-orphan-trust"; trust: r.orphan.badge || ({}); Accessible.ignored: true }
    }
}

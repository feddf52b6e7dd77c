import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Contacts

// A paired wallet that no contact holds yet: its initials, its label with
// the compact trust mark of the pairing and "Not in contacts", and under
// them the ways into the contact book and Remove pairing.
Rectangle {
    id: r
    // {id, label, badge}
    required property var orphan
    signal toast(int tone, string title, string text)
    objectName: "contact-orphan-" + orphan.id
    implicitHeight: line.implicitHeight + Theme.px(20)
    radius: Theme.px(8)
    color: "transparent"
    ColumnLayout {
        id: line
        anchors.left: parent.left; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Theme.px(10); anchors.rightMargin: Theme.px(10)
        spacing: Theme.px(8)
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.px(12)
            EAvatar { name: r.orphan.label; size: 36; Layout.preferredWidth: width; Layout.preferredHeight: height }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.px(2)
                Accessible.role: Accessible.StaticText
                Accessible.name: r.orphan.badge && r.orphan.badge.label ? r.orphan.label + ", " + r.orphan.badge.label : r.orphan.label
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.px(8)
                    EText { text: r.orphan.label; role: "label"; elide: Text.ElideRight; Layout.fillWidth: true; Accessible.ignored: true }
                    TrustBadge { objectName: "contact-orphan-trust"; trust: r.orphan.badge || ({}); Accessible.ignored: true }
                }
                EText { text: L10n.pairNotInContacts(); role: "small"; color: Theme.textDim; Accessible.ignored: true }
            }
        }
        ContactOrphanActions {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(48)
            pairingId: r.orphan.id
            label: r.orphan.label
            onToast: (tone, title, text) => r.toast(tone, title, text)
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// What a payment code's maker wrote about the payee: nobody checks it.
Rectangle {
    property SendModel vm
    objectName: "send-code-claims"
    visible: vm.codes.claimName !== "" || vm.codes.claimNote !== ""
    Layout.fillWidth: true
    implicitHeight: claims.implicitHeight + Theme.px(16)
    color: "transparent"
    Accessible.role: Accessible.StaticText
    Accessible.name: [
        vm.codes.claimName !== "" ? L10n.payeeNameLabel() + ": " + vm.codes.claimName : "",
        vm.codes.claimNote !== "" ? L10n.payeeNoteLabel() + ": " + vm.codes.claimNote : ""
    ].filter(t => t !== "").join(". ")
    Rectangle { width: Theme.px(3); height: parent.height; radius: Theme.px(2); color: Theme.lineStrong }
    ColumnLayout {
        id: claims
        x: Theme.px(16); y: Theme.px(8)
        width: parent.width - Theme.px(16)
        spacing: Theme.px(4)
        RowLayout {
            visible: vm.codes.claimName !== ""
            spacing: Theme.px(6)
            EText { role: "small"; text: L10n.payeeNameLabel(); Accessible.ignored: true }
            EInfoHint {
                title: L10n.payeeUnverifiedTitle()
                text: L10n.payeeUnverifiedHint()
            }
        }
        EText {
            objectName: "send-code-label"
            visible: vm.codes.claimName !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: vm.codes.claimName
            Accessible.ignored: true
        }
        EText {
            visible: vm.codes.claimNote !== ""
            role: "small"
            text: L10n.payeeNoteLabel()
            Accessible.ignored: true
        }
        EText {
            objectName: "send-code-note"
            visible: vm.codes.claimNote !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: vm.codes.claimNote
            Accessible.ignored: true
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The relay server in use is not answering, or this network blocks it: a
// one-press switch to another relay server. Embedded below a state line
// that already names the problem, it shows only what the line lacks.
ColumnLayout {
    id: notice
    property bool standalone: true
    readonly property alias model: vm
    visible: vm.form !== ""
    spacing: Theme.px(8)

    MuraboxNoticeModel { id: vm; controller: Desk.controller; l10n: L10n.catalogue; standalone: notice.standalone }

    ENotice {
        objectName: vm.form === "blocked" ? "murabox-blocked" : "murabox-down"
        visible: vm.form === "down" || (vm.form === "blocked" && notice.standalone)
        Layout.fillWidth: true
        tone: vm.form === "blocked" ? E.ToneRisk : E.ToneWarn
        icon: "murabox"
        title: vm.title
        text: vm.failure !== "" ? vm.text + "\n" + vm.failure : vm.text
        actionsBelow: vm.form === "blocked"
        actions: [
            EButton {
                objectName: vm.form === "blocked" ? "murabox-blocked-switch" : "murabox-down-switch"
                visible: vm.switchTo !== ""
                kind: E.Secondary; size: E.Sm
                busy: vm.switching
                enabled: !vm.switching
                text: vm.switchLabel
                onClicked: vm.switchNow()
            }
        ]
    }
    // The blocked form inside a panel: the switch and what it changes.
    EButton {
        objectName: "murabox-blocked-switch"
        visible: vm.form === "blocked" && !notice.standalone && vm.switchTo !== ""
        kind: E.Secondary
        busy: vm.switching
        enabled: !vm.switching
        text: vm.switchLabel
        onClicked: vm.switchNow()
    }
    EText {
        visible: vm.form === "blocked" && vm.switchTo !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        role: "small"
        color: Theme.textDim
        text: L10n.slSwitchBody()
    }
}

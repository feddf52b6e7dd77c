import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Onboarding

// The local node set-up: start the built-in node (its ports checked first)
// or use a node already running here. Closing it chooses nothing.
EDialog {
    id: d
    signal chosen(var choice)
    objectName: "local-node-setup-dialog"
    maxWidth: 640
    title: L10n.deskSetNodeLocalNode()
    text: L10n.deskOnbNodeDialogBody()
    icon: "monitor"
    closeLabel: L10n.commonCancel()
    // Taken ports open the port fields at the body's end, with their free ports to take.
    followEnd: vm.ports !== null && vm.ports.anyTaken
    LocalNodeSetupModel {
        id: vm
        controller: Desk.controller; nav: Desk.nav
        texts: L10n.catalogue
        onChosen: (choice) => { d.close(); d.chosen(choice) }
    }
    body: LocalNodeStep {
        key: "local-node"
        compact: true
        showPorts: true
        model: vm.step
        ports: vm.ports
    }
    actions: [
        EButton {
            objectName: "local-node-cancel"; kind: E.Ghost; size: E.Sm
            text: L10n.commonCancel()
            onClicked: d.close()
        },
        EButton {
            objectName: "local-node-confirm"
            enabled: vm.canConfirm
            busy: vm.busy
            text: vm.step.how === "existing" ? L10n.deskOnbNodeUseThis() : L10n.deskOnbNodeStart()
            onClicked: vm.confirm()
        }
    ]
}

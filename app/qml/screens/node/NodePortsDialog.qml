import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Onboarding

// The built-in node's two ports: the first setup's fields, Save once they
// differ from the ports at opening; a port another program holds is told in
// its field and nothing is written; a running node restarts on the new ports.
EDialog {
    id: d
    property var model: null
    objectName: "node-ports-dialog"
    title: L10n.deskSetLnodePortsTitle()
    text: L10n.deskSetLnodePortsDesc()
    icon: "node"
    closable: !(d.model && d.model.saving)
    closeLabel: L10n.commonCancel()
    maxWidth: 520
    Connections {
        target: d.model
        function onFinished() { d.close() }
    }
    body: ColumnLayout {
        spacing: Theme.px(12)
        LocalNodePortsFields {
            Layout.fillWidth: true
            ports: d.model ? d.model.ports : null
        }
        EText {
            visible: d.model !== null && d.model.running
            objectName: "node-ports-restart-note"
            Layout.fillWidth: true
            text: L10n.deskSetLnodePortsRestart()
            role: "small"; color: Theme.textDim; wrapMode: Text.Wrap
        }
    }
    actions: [
        EButton {
            objectName: "node-ports-cancel"; kind: E.Ghost; size: E.Sm
            text: L10n.commonCancel()
            enabled: !(d.model && d.model.saving)
            onClicked: d.close()
        },
        EButton {
            objectName: "node-ports-save"
            kind: E.Primary; size: E.Sm
            text: L10n.commonSave()
            enabled: d.model !== null && d.model.canSave
            busy: d.model !== null && d.model.saving
            onClicked: d.model.save()
        }
    ]
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The built-in node's API and P2P ports side by side, each with its error
// and, when another program holds the port, a link to the free one.
RowLayout {
    id: f
    // The ports' model: apiText, p2pText, their errors and suggestions.
    property var ports: null
    spacing: Theme.px(12)
    Repeater {
        model: [
            { which: "api", label: L10n.deskOnbNodeApiPort() },
            { which: "p2p", label: L10n.deskOnbNodeP2pPort() }
        ]
        ColumnLayout {
            id: col
            required property var modelData
            readonly property bool api: modelData.which === "api"
            readonly property string error: f.ports ? (api ? f.ports.apiError : f.ports.p2pError) : ""
            readonly property int suggestion: f.ports ? (api ? f.ports.apiSuggestion : f.ports.p2pSuggestion) : 0
            // Two equal halves whatever their texts: a long warning wraps in
            // its half instead of pushing the other field out of the dialog.
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignTop
            spacing: Theme.px(4)
            RowLayout {
                spacing: Theme.px(4)
                EText { text: col.modelData.label; role: "label" }
                EInfoHint { text: L10n.deskOnbNodePortsWhy() }
            }
            EInput {
                objectName: "local-node-port-" + col.modelData.which
                Layout.fillWidth: true
                label: col.modelData.label
                placeholder: f.ports ? String(col.api ? f.ports.apiDefault : f.ports.p2pDefault) : ""
                error: col.error !== ""
                text: f.ports ? (col.api ? f.ports.apiText : f.ports.p2pText) : ""
                onTextChanged: {
                    if (!f.ports) return
                    // Digits only, at most five.
                    const digits = text.replace(/[^0-9]/g, "").slice(0, 5)
                    if (col.api) f.ports.apiText = digits
                    else f.ports.p2pText = digits
                }
            }
            EText {
                visible: col.error !== ""
                objectName: "local-node-port-" + col.modelData.which + "-error"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: col.error; role: "small"; color: Theme.risk; wrapMode: Text.Wrap
                Accessible.role: Accessible.AlertMessage
            }
            ELink {
                visible: col.error !== "" && col.suggestion > 0
                objectName: "local-node-port-" + col.modelData.which + "-use"
                Layout.maximumWidth: col.width
                text: L10n.deskSetPrivUseStatus(String(col.suggestion))
                onClicked: col.api ? f.ports.useApiSuggestion() : f.ports.useP2pSuggestion()
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The public node the wallet uses until the built-in node is synced: the
// public list's https nodes, best first, the current one marked; a tap picks.
EDialog {
    id: d
    property var model: null
    objectName: "fallback-picker-dialog"
    title: L10n.deskSetLndPickTitle()
    text: L10n.deskSetLndPickDesc()
    icon: "node"
    closeLabel: L10n.commonCancel()
    maxWidth: 680
    Connections {
        target: d.model
        function onPicked() { d.close() }
    }
    body: ColumnLayout {
        spacing: 0
        EText {
            visible: !d.model || d.model.rows.length === 0
            objectName: "fallback-picker-empty"
            Layout.fillWidth: true
            text: L10n.deskSlNoNodeTitle()
            font.pixelSize: Theme.px(14); lineHeight: 1.5
        }
        Repeater {
            model: d.model ? d.model.rows : []
            ServerRow {
                required property var modelData
                required property int index
                objectName: "fallback-picker-row-" + index
                Layout.fillWidth: true
                host: modelData.host; addressText: modelData.address; name: modelData.name
                state_: modelData.state; behind: modelData.behind; behindText: modelData.behindText
                latencyText: modelData.latency; version: modelData.version; outdated: modelData.outdated
                selected: modelData.selected; accessibleLabel: modelData.label
                onTapped: d.model.pick(modelData.address)
            }
        }
        EText {
            visible: text !== ""
            Layout.topMargin: Theme.px(8)
            Layout.fillWidth: true
            text: d.model ? d.model.note : ""
            role: "small"; color: Theme.textDim; wrapMode: Text.Wrap
        }
    }
    actions: [
        EButton {
            objectName: "fallback-picker-cancel"; kind: E.Secondary; size: E.Sm
            text: L10n.commonCancel()
            onClicked: d.close()
        }
    ]
}

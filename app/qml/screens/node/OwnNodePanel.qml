import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// A node of the user's own: its status line, five facts, where the tip it is
// compared with came from, its own sync stage, peers and mempool and its
// peers tab once its owner secret is kept (side by side on a wide panel, else
// behind a Status / Peers switch), and the owner access row.
Rectangle {
    id: panel
    property var model: null
    signal accessRequested()
    // The tab of the narrow layout; the wide one shows both side by side.
    property string tab: "status"
    readonly property bool _hasStatus: model !== null && model.hasStatus
    readonly property bool _wide: width >= Theme.px(1040)
    objectName: "own-node-panel"
    implicitHeight: col.implicitHeight + 2 * Theme.px(20)
    radius: Theme.px(12)
    color: Theme.surface
    border.color: Theme.line
    border.width: 1
    Accessible.role: Accessible.Grouping
    Accessible.name: panel.model ? L10n.deskKitNodeSemantics(panel.model.statusText, panel.model.shownAddress) : ""

    ColumnLayout {
        id: col
        anchors.fill: parent
        anchors.margins: Theme.px(20)
        spacing: Theme.px(16)

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.px(4)
            EStatusGlyph {
                icon: "node"; size: 16
                state_: panel.model ? panel.model.statusState : E.StateOff
                label: panel.model ? panel.model.statusText : ""
                Accessible.ignored: true
            }
            EText {
                objectName: "own-node-header"
                Layout.fillWidth: true
                textFormat: Text.StyledText
                maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
                text: panel.model ? DesignText.span(panel.model.statusText, Theme.stateColor(panel.model.statusState), true)
                                    + DesignText.span(" · " + panel.model.label + " · ", Theme.textDim)
                                    + DesignText.span(panel.model.shownAddress, Theme.textDim, false, Theme.mono)
                                    + (panel.model.headerExtra !== "" ? DesignText.span(" · " + panel.model.headerExtra, Theme.textDim) : "") : ""
                Accessible.name: panel.model ? panel.model.statusText + " · " + panel.model.label + " · " + panel.model.shownAddress
                                               + (panel.model.headerExtra !== "" ? " · " + panel.model.headerExtra : "") : ""
            }
        }

        ENotice {
            id: notice
            readonly property var _n: panel.model ? panel.model.notice : ({})
            visible: _n.title !== undefined
            objectName: "own-node-notice"
            Layout.fillWidth: true
            title: _n.title !== undefined ? _n.title : ""
            text: _n.text !== undefined ? _n.text : ""
            tone: _n.tone === "risk" ? E.ToneRisk : _n.tone === "info" ? E.ToneInfo : E.ToneNeutral
            actionsBelow: true
            readonly property var _acts: _n.actions !== undefined ? _n.actions : []
            actions: [
                EButton {
                    visible: notice._acts.length > 0
                    objectName: "own-node-notice-" + (visible ? notice._acts[0].action : "0")
                    kind: E.Secondary; size: E.Inline
                    text: visible ? notice._acts[0].label : ""
                    onClicked: panel.model.act(notice._acts[0].action)
                },
                EButton {
                    visible: notice._acts.length > 1
                    objectName: "own-node-notice-" + (visible ? notice._acts[1].action : "1")
                    kind: E.Secondary; size: E.Inline
                    text: visible ? notice._acts[1].label : ""
                    onClicked: panel.model.act(notice._acts[1].action)
                }
            ]
        }

        Flow {
            id: facts
            Layout.fillWidth: true
            spacing: Theme.px(14)
            readonly property int _cols: width >= Theme.px(900) ? 5 : width >= Theme.px(560) ? 3 : 2
            readonly property real _each: Math.floor((width - (_cols - 1) * Theme.px(14)) / _cols)
            Repeater {
                model: panel.model ? panel.model.facts : []
                NodeFact {
                    required property var modelData
                    required property int index
                    objectName: "own-node-fact-" + index
                    width: facts._each
                    label: modelData.label; value: modelData.value; note: modelData.note; tone: modelData.tone
                }
            }
        }

        ESegmented {
            visible: panel._hasStatus && !panel._wide
            objectName: "own-node-tabs"
            label: panel.model ? panel.model.label : ""
            segments: [{ label: L10n.deskSetLnodeTabStatus(), value: "status" },
                       { label: L10n.deskSetLnodeTabPeers(), value: "peers" }]
            value: panel.tab
            onChosen: (v) => panel.tab = v
        }

        RowLayout {
            visible: panel._hasStatus
            Layout.fillWidth: true
            spacing: Theme.px(24)
        ColumnLayout {
            visible: panel._wide || panel.tab === "status"
            objectName: "own-node-status"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: panel._wide ? (col.width - Theme.px(24)) / 2 : col.width
            Layout.maximumWidth: panel._wide ? (col.width - Theme.px(24)) / 2 : col.width
            spacing: Theme.px(8)
            ColumnLayout {
                visible: panel.model && panel.model.showProgress
                Layout.fillWidth: true
                spacing: Theme.px(8)
                NodeSyncBar { Layout.fillWidth: true; value: panel.model ? panel.model.bar : -1 }
                RowLayout {
                    Layout.fillWidth: true
                    EText { Layout.fillWidth: true; text: panel.model ? panel.model.progressLeft : ""; role: "small"; color: Theme.textDim; elide: Text.ElideRight }
                    EText { text: panel.model ? panel.model.progressRight : ""; role: "small"; color: Theme.textDim }
                }
                StageStrip {
                    Layout.fillWidth: true
                    step: panel.model ? panel.model.step : -1
                    names: panel.model ? panel.model.stepNames : []
                    label: panel.model ? panel.model.stripLabel : ""
                }
            }
            Flow {
                id: tiles
                Layout.fillWidth: true
                spacing: Theme.px(12)
                readonly property int _cols: width >= Theme.px(480) ? 3 : 2
                readonly property real _each: Math.floor((width - (_cols - 1) * Theme.px(12)) / _cols)
                Repeater {
                    model: panel.model ? panel.model.tiles : []
                    NodeTile {
                        required property var modelData
                        required property int index
                        objectName: "own-node-tile-" + index
                        width: tiles._each
                        title: modelData.title; value: modelData.value; note: modelData.note; values: modelData.values
                        chartHeight: 32
                    }
                }
            }
            EText {
                Layout.fillWidth: true
                text: L10n.deskOwnAccessNote()
                role: "small"; color: Theme.textDim; wrapMode: Text.Wrap
            }
        }
        PeersTab {
            visible: panel._wide || panel.tab === "peers"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: panel._wide ? (col.width - Theme.px(24)) / 2 : col.width
            model: panel.model ? panel.model.peers : null
        }
        }

        EText {
            visible: text !== ""
            objectName: "own-node-source"
            Layout.fillWidth: true
            text: panel.model ? panel.model.sourceLine : ""
            role: "small"; color: Theme.textDim; wrapMode: Text.Wrap
        }

        EDivider { Layout.fillWidth: true }
        ESetRow {
            objectName: "own-node-access"
            Layout.fillWidth: true
            Layout.leftMargin: -Theme.px(20); Layout.rightMargin: -Theme.px(20); Layout.bottomMargin: -Theme.px(12)
            title: L10n.deskOwnAccess()
            hint: L10n.deskOwnAccessHint()
            text: panel.model ? panel.model.accessText : ""
            wrap: true
            control: Row {
                spacing: Theme.px(8)
                EBadge {
                    visible: panel.model && panel.model.refused
                    anchors.verticalCenter: parent.verticalCenter
                    tone: E.ToneWarn
                    label: L10n.deskOwnAccessRefusedBadge()
                }
                EButton {
                    visible: panel.model && panel.model.offerAdd
                    objectName: "own-node-access-add"
                    kind: E.Secondary; size: E.Sm
                    text: L10n.deskOwnAdd()
                    onClicked: { panel.model.addAccess(); panel.accessRequested() }
                }
                EButton {
                    visible: panel.model && panel.model.offerUpdate
                    objectName: "own-node-access-update"
                    kind: E.Secondary; size: E.Sm
                    text: L10n.deskOwnUpdate()
                    onClicked: { panel.model.addAccess(); panel.accessRequested() }
                }
                EButton {
                    visible: panel.model && panel.model.hasSecret
                    objectName: "own-node-access-remove"
                    kind: E.Secondary; size: E.Sm
                    text: L10n.pairRemove()
                    onClicked: panel.model.removeAccess()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The built-in node's panel: start, stop and restart, and its status: what
// the node does and what that means for the wallet, a notice with one action
// when the user can help, the sync bar and steps, recent values, a footer.
Rectangle {
    id: panel
    property var model: null
    signal logRequested()
    signal reuseRequested()
    signal deleteRequested()
    signal portsRequested()
    signal fallbackRequested()
    readonly property bool _wide: width >= Theme.px(1040)
    readonly property bool _busy: model && model.busyAction !== ""
    readonly property var _notice: model ? model.notice : ({})
    readonly property bool _hasNotice: _notice.title !== undefined
    property var _lastNotice: ({})
    // The tab of the narrow layout; the wide one shows both side by side.
    property string tab: "status"
    on_NoticeChanged: if (_hasNotice) _lastNotice = _notice
    objectName: "local-node-panel"
    implicitHeight: col.implicitHeight + 2 * Theme.px(20)
    radius: Theme.px(12)
    color: Theme.surface
    border.color: Theme.line
    border.width: 1

    ColumnLayout {
        id: col
        anchors.fill: parent
        anchors.margins: Theme.px(20)
        spacing: Theme.px(14)

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.px(8)
            EText {
                visible: panel._wide || !(panel.model && panel.model.hasState)
                Layout.fillWidth: true
                text: L10n.deskSetNodeLocalNode()
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            ESegmented {
                visible: !panel._wide && panel.model && panel.model.hasState
                objectName: "local-node-tabs"
                label: L10n.deskSetNodeLocalNode()
                segments: [{ label: L10n.deskSetLnodeTabStatus(), value: "status" },
                           { label: L10n.deskSetLnodeTabPeers(), value: "peers" }]
                value: panel.tab
                onChosen: (v) => panel.tab = v
            }
            Item { visible: !panel._wide && panel.model && panel.model.hasState; Layout.fillWidth: true }
            EButton {
                visible: panel.model && panel.model.offerStart
                objectName: "local-node-start"
                kind: E.Primary; size: E.Sm
                text: L10n.deskSetLnodeStart()
                busy: panel.model && panel.model.busyAction === "start"
                enabled: !panel._busy && !panel.model.offline
                onClicked: panel.model.start()
            }
            EButton {
                visible: panel.model && panel.model.running
                objectName: "local-node-stop"
                kind: E.Secondary; size: E.Sm
                text: L10n.deskSetLnodeStop()
                busy: panel.model && panel.model.busyAction === "stop"
                enabled: !panel._busy
                onClicked: panel.model.stop()
            }
            EButton {
                visible: panel.model && panel.model.running
                objectName: "local-node-restart"
                kind: E.Secondary; size: E.Sm
                icon: "refresh"
                text: L10n.deskSetLnodeRestart()
                busy: panel.model && panel.model.busyAction === "restart"
                enabled: !panel._busy && !panel.model.offline
                onClicked: panel.model.restart()
            }
        }

        RowLayout {
            visible: panel.model && panel.model.hasState
            Layout.fillWidth: true
            spacing: Theme.px(20)
        ColumnLayout {
            visible: panel._wide || panel.tab === "status"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: panel._wide ? (col.width - Theme.px(20)) / 2 : col.width
            Layout.maximumWidth: panel._wide ? (col.width - Theme.px(20)) / 2 : col.width
            spacing: Theme.px(12)

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                EStatusGlyph {
                    Layout.alignment: Qt.AlignTop
                    state_: panel.model ? panel.model.statusState : E.StateOff
                    Accessible.ignored: true
                }
                EText {
                    objectName: "local-node-status"
                    Layout.fillWidth: true
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    textFormat: Text.StyledText
                    text: panel.model ? "<b><font color=\"" + Theme.stateColor(panel.model.statusState) + "\">"
                                        + panel.model.statusTitle + "</font></b> · " + panel.model.statusLine : ""
                    Accessible.name: panel.model ? panel.model.statusTitle + " · " + panel.model.statusLine : ""
                }
            }

            ColumnLayout {
                visible: panel.model && panel.model.showProgress
                Layout.fillWidth: true
                spacing: Theme.px(6)
                NodeSyncBar {
                    objectName: "local-node-bar"
                    Layout.fillWidth: true
                    value: panel.model ? panel.model.bar : -1
                }
                RowLayout {
                    Layout.fillWidth: true
                    EText {
                        objectName: "local-node-stage"
                        Layout.fillWidth: true
                        text: panel.model ? panel.model.progressLeft : ""
                        role: "small"; color: Theme.textDim; elide: Text.ElideRight
                    }
                    EText {
                        text: panel.model ? panel.model.progressRight : ""
                        role: "small"; color: Theme.textDim
                        font.family: Theme.figures
                    }
                }
                StageStrip {
                    visible: panel.model && panel.model.showStrip
                    objectName: "local-node-steps"
                    Layout.fillWidth: true
                    step: panel.model ? panel.model.step : -1
                    names: panel.model ? panel.model.stepNames : []
                    label: panel.model ? panel.model.stripLabel : ""
                }
            }

            ExpandFade {
                Layout.fillWidth: true
                open: panel._hasNotice
                ENotice {
                    objectName: "local-node-notice"
                    width: parent ? parent.width : 0
                    title: panel._lastNotice.title || ""
                    text: panel._lastNotice.text || ""
                    tone: panel._lastNotice.risk ? E.ToneRisk : E.ToneNeutral
                    actions: [
                        EButton {
                            // The folder change has no dialog on this page yet: no button for it.
                            visible: (panel._lastNotice.action || "") !== "" && panel._lastNotice.action !== "folder"
                            objectName: "local-node-notice-act"
                            kind: E.Secondary; size: E.Inline
                            text: panel._lastNotice.actionLabel || ""
                            enabled: panel._lastNotice.action !== "restart" || !panel._busy
                            onClicked: panel._lastNotice.action === "log" ? panel.logRequested()
                                                                          : panel.model.act(panel._lastNotice.action)
                        }
                    ]
                }
            }

            ExpandFade {
                Layout.fillWidth: true
                open: panel.model && panel.model.restartNotice
                ENotice {
                    objectName: "local-node-restart-notice"
                    width: parent ? parent.width : 0
                    tone: E.ToneWarn
                    title: L10n.deskSetLnodeSettingsChanged()
                    text: L10n.deskSetLnodeSettingsChangedText()
                    actions: [
                        EButton {
                            objectName: "local-node-restart-now"
                            kind: E.Secondary; size: E.Inline
                            text: L10n.deskSetLnodeRestartNow()
                            enabled: !panel._busy
                            onClicked: panel.model.restart()
                        }
                    ]
                }
            }

            Flow {
                id: tiles
                visible: panel.model && panel.model.running
                Layout.fillWidth: true
                spacing: Theme.px(12)
                readonly property real _third: (width - 2 * Theme.px(12)) / 3
                readonly property real _each: Math.max(Math.min(Theme.px(150), width), Math.min(width,
                        _third < Theme.px(170) ? (width - Theme.px(12)) / 2 : _third))
                Repeater {
                    model: panel.model ? panel.model.tiles : []
                    NodeTile {
                        required property var modelData
                        required property int index
                        objectName: "local-node-tile-" + index
                        width: tiles._each
                        title: modelData.title
                        value: modelData.value
                        note: modelData.note
                        values: modelData.values
                        chartHeight: panel._wide ? 72 : 32
                    }
                }
            }
            EText {
                visible: tiles.visible
                text: L10n.deskSetLnodeSampled()
                role: "small"; color: Theme.textFaint
                Layout.fillWidth: true; wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                EText {
                    objectName: "local-node-footer"
                    Layout.fillWidth: true
                    text: panel.model ? panel.model.footer : ""
                    role: "small"; color: Theme.textDim; elide: Text.ElideRight
                }
                EButton {
                    objectName: "local-node-view-log"
                    kind: E.Ghost; size: E.Sm
                    icon: "receipt"
                    text: L10n.deskSetLnodeViewLog()
                    onClicked: panel.logRequested()
                }
            }
            EText {
                visible: panel.model && panel.model.handEdited
                text: L10n.deskSetLnodeTomlEdited()
                role: "small"; color: Theme.warn
                Layout.fillWidth: true; wrapMode: Text.Wrap
            }
        }
        PeersTab {
            visible: panel._wide || panel.tab === "peers"
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.preferredWidth: panel._wide ? (col.width - Theme.px(20)) / 2 : col.width
            model: panel.model ? panel.model.peers : null
            restartNeeded: panel.model && panel.model.restartNotice
            restartEnabled: !panel._busy
            onRestartRequested: panel.model.restart()
        }
        }

        EDivider { Layout.fillWidth: true; visible: panel.model && panel.model.hasState }
        // The rows bring their own inset; the panel's margins already give it.
        ESetRow {
            visible: panel.model && panel.model.hasState
            objectName: "local-node-autostart"
            Layout.fillWidth: true
            Layout.leftMargin: -Theme.px(20); Layout.rightMargin: -Theme.px(20)
            title: L10n.deskSetLnodeAutostart()
            hint: L10n.deskSetLnodeAutostartHint()
            control: ESwitch {
                objectName: "local-node-autostart-switch"
                value: panel.model ? panel.model.autostart : false
                accessibleLabel: L10n.deskSetLnodeAutostart()
                onToggled: (on) => panel.model.setAutostart(on)
            }
        }
        ESetRow {
            visible: panel.model && panel.model.hasState
            objectName: "local-node-ports"
            Layout.fillWidth: true
            Layout.leftMargin: -Theme.px(20); Layout.rightMargin: -Theme.px(20)
            title: L10n.deskSetLnodePorts()
            text: panel.model ? panel.model.portsText : ""
            hint: L10n.deskOnbNodePortsWhy()
            control: EButton {
                objectName: "local-node-ports-change"
                kind: E.Secondary; size: E.Sm
                text: L10n.deskSetLnodeChange()
                onClicked: { panel.model.openPorts(); panel.portsRequested() }
            }
        }
        ESetRow {
            visible: panel.model && panel.model.hasState
            objectName: "local-node-while-syncing"
            Layout.fillWidth: true
            Layout.leftMargin: -Theme.px(20); Layout.rightMargin: -Theme.px(20)
            title: L10n.deskSetLnodeWhileSyncing()
            text: panel.model ? panel.model.fallbackText : ""
            wrap: true
            control: Row {
                spacing: Theme.px(8)
                EButton {
                    objectName: "local-node-fallback-change"
                    anchors.verticalCenter: parent.verticalCenter
                    kind: E.Secondary; size: E.Sm
                    text: L10n.deskSetLnodeChange()
                    enabled: panel.model && panel.model.hasFallback
                    onClicked: { panel.model.openFallbackPicker(); panel.fallbackRequested() }
                }
                ESwitch {
                    objectName: "local-node-fallback-switch"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: panel.model && panel.model.hasFallback
                    value: panel.model ? panel.model.fallbackAccepted : false
                    accessibleLabel: panel.model ? panel.model.fallbackSwitchLabel : ""
                    onToggled: (on) => panel.model.answerFallback(on)
                }
            }
        }
        ESetRow {
            id: folderRow
            visible: panel.model && panel.model.hasState
            objectName: "local-node-data-folder"
            Layout.fillWidth: true
            Layout.leftMargin: -Theme.px(20); Layout.rightMargin: -Theme.px(20)
            title: L10n.deskSetLnodeDataFolder()
            controlBelow: true
            control: ColumnLayout {
                implicitWidth: Theme.px(720)
                spacing: Theme.px(6)
                EMiddleEllipsis {
                    objectName: "local-node-data-folder-path"
                    Layout.fillWidth: true
                    text: panel.model ? panel.model.dataFolder : ""
                    font.family: Theme.mono; font.pixelSize: Theme.px(13)
                    tooltip: true
                }
                EText {
                    objectName: "local-node-data-folder-line"
                    Layout.fillWidth: true
                    text: panel.model ? panel.model.dataFolderLine : ""
                    role: "small"; color: Theme.textDim; elide: Text.ElideRight
                }
                Row {
                    spacing: Theme.px(8)
                    EButton {
                        objectName: "local-node-data-folder-open"
                        kind: E.Secondary; size: E.Sm
                        text: L10n.deskSetLnodeOpen()
                        onClicked: panel.model.openDataFolder()
                    }
                    EButton {
                        objectName: "local-node-data-folder-change"
                        kind: E.Secondary; size: E.Sm
                        text: L10n.deskSetLnodeChange()
                        enabled: panel.model && !panel.model.folderChanging && !panel._busy
                        onClicked: panel.model.changeFolder()
                    }
                }
            }
        }
        ESetRow {
            visible: panel.model && panel.model.hasState
            objectName: "local-node-chain-data"
            Layout.fillWidth: true
            Layout.leftMargin: -Theme.px(20); Layout.rightMargin: -Theme.px(20)
            title: L10n.deskSetLnodeChainData()
            text: panel.model && panel.model.chainPointed ? L10n.deskSetLnodeChainPointed() : L10n.deskSetLnodeChainText()
            wrap: true
            Layout.bottomMargin: -Theme.px(12)
            control: Row {
                spacing: Theme.px(8)
                EButton {
                    objectName: "local-node-reuse"
                    kind: E.Secondary; size: E.Sm
                    text: L10n.deskSetLnodeReuse()
                    enabled: !panel._busy
                    onClicked: panel.reuseRequested()
                }
                EButton {
                    objectName: "local-node-delete"
                    kind: E.Danger; size: E.Sm
                    text: L10n.deskSetLnodeDelete()
                    enabled: !panel._busy && !(panel.model && panel.model.chainPointed)
                    onClicked: panel.deleteRequested()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// A node's peers: a summary line, the restart notice, the table of connected
// peers (eight rows, the rest behind a "more" link), the banned peers, and,
// for the built-in node, its peer settings (a node of the user's own keeps
// its settings to itself).
ColumnLayout {
    id: tab
    property var model: null
    property bool restartNeeded: false
    property bool restartEnabled: true
    signal restartRequested()
    property string _hover: ""
    property string _focus: ""
    readonly property real _headW: Math.max(width, Theme.px(600))
    readonly property bool _own: model !== null && model.own
    objectName: "peers-tab"
    component Head: EText {
        role: "small"; font.weight: Font.DemiBold; color: Theme.textDim
        elide: Text.ElideRight
    }
    // Watched while shown: the built-in node is asked for its peers every 10 s.
    onVisibleChanged: if (model) model.setShown(visible)
    onModelChanged: if (model) model.setShown(visible)
    Component.onDestruction: if (model) model.setShown(false)
    spacing: Theme.px(12)

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.px(8)
        EText {
            objectName: "peers-summary"
            Layout.fillWidth: true
            text: tab.model ? tab.model.summary : ""
            elide: Text.ElideRight
        }
        EText {
            text: tab.model ? tab.model.refreshed : ""
            role: "small"; color: Theme.textFaint
        }
    }

    ExpandFade {
        Layout.fillWidth: true
        open: tab.restartNeeded
        ENotice {
            objectName: "peers-restart-notice"
            width: parent ? parent.width : 0
            tone: E.ToneWarn
            title: L10n.deskSetLnodeSettingsChanged()
            text: L10n.deskSetLnodeSettingsChangedText()
            actions: [
                EButton {
                    objectName: "peers-restart-now"
                    kind: E.Secondary; size: E.Inline
                    text: L10n.deskSetLnodeRestartNow()
                    enabled: tab.restartEnabled
                    onClicked: tab.restartRequested()
                }
            ]
        }
    }

    Flickable {
        Layout.fillWidth: true
        Layout.preferredHeight: table.implicitHeight
        contentWidth: tab._headW
        contentHeight: table.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        interactive: contentWidth > width
        clip: true
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: table
            width: tab._headW
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.px(28)
                spacing: Theme.px(8)
                Head { Layout.fillWidth: true; text: L10n.deskConFieldAddress() }
                Head { Layout.preferredWidth: Theme.px(70); text: L10n.deskSetPeersColDirection() }
                Head { Layout.preferredWidth: Theme.px(70); text: L10n.deskKitFactVersion() }
                Head {
                    Layout.preferredWidth: Theme.px(90)
                    horizontalAlignment: Text.AlignRight
                    text: L10n.deskKitFactHeight()
                }
                RowLayout {
                    // Wide enough for the heading and its hint in every language of the catalogue.
                    Layout.preferredWidth: Theme.px(100)
                    Layout.maximumWidth: Theme.px(100)
                    spacing: Theme.px(4)
                    Head { Layout.fillWidth: true; text: L10n.deskSetPeersColFirstSeen() }
                    EInfoHint { text: L10n.deskSetPeersFirstSeenHint() }
                }
                Item { Layout.preferredWidth: Theme.px(70) }
            }
            EDivider { Layout.fillWidth: true }
            EText {
                visible: tab.model && tab.model.hasSnapshot && tab.model.rows.length === 0
                objectName: "peers-none"
                Layout.topMargin: Theme.px(10)
                text: L10n.deskSetPeersNone()
                color: Theme.textDim
            }
            Repeater {
                model: tab.model ? tab.model.rows : []
                FocusScope {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool _lit: tab._hover === modelData.address || tab._focus === modelData.address
                    visible: index < tab.model.shownRows
                    objectName: "peer-row-" + modelData.address
                    Layout.fillWidth: true
                    Layout.preferredHeight: Theme.px(36)
                    onActiveFocusChanged: {
                        if (activeFocus) tab._focus = modelData.address
                        else if (tab._focus === modelData.address) tab._focus = ""
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.px(6)
                        color: row._lit ? Theme.raised : "transparent"
                    }
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                        onEntered: tab._hover = row.modelData.address
                        onExited: if (tab._hover === row.modelData.address) tab._hover = ""
                    }
                    RowLayout {
                        anchors.fill: parent
                        spacing: Theme.px(8)
                        EText {
                            Layout.fillWidth: true
                            text: row.modelData.address
                            font.family: Theme.mono
                            elide: Text.ElideRight
                        }
                        EText { Layout.preferredWidth: Theme.px(70); text: row.modelData.direction; color: Theme.textDim }
                        EText {
                            Layout.preferredWidth: Theme.px(70)
                            text: row.modelData.version
                            font.family: Theme.mono
                            elide: Text.ElideRight
                        }
                        EText {
                            Layout.preferredWidth: Theme.px(90)
                            horizontalAlignment: Text.AlignRight
                            text: row.modelData.height
                            font.family: Theme.mono
                        }
                        EText { Layout.preferredWidth: Theme.px(100); text: row.modelData.firstSeen; color: Theme.textDim }
                        Item {
                            Layout.preferredWidth: Theme.px(70)
                            Layout.fillHeight: true
                            EButton {
                                objectName: "peer-ban-" + row.modelData.address
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                kind: E.Ghost; size: E.Inline
                                text: L10n.deskSetPeersBan()
                                Accessible.name: L10n.deskSetPeersBan() + " " + row.modelData.address
                                opacity: row._lit || activeFocus ? 1 : 0
                                busy: tab.model && tab.model.busyPeer === row.modelData.address
                                enabled: tab.model && tab.model.busyPeer === ""
                                onClicked: tab.model.ban(row.modelData.address)
                                onActiveFocusChanged: {
                                    if (activeFocus) tab._focus = row.modelData.address
                                    else if (tab._focus === row.modelData.address) tab._focus = ""
                                }
                            }
                        }
                    }
                }
            }
            ELink {
                visible: tab.model && tab.model.hidden > 0
                objectName: "peers-more"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Theme.px(6)
                text: tab.model ? L10n.deskSetPeersMore(tab.model.hidden) : ""
                onClicked: tab.model.showAll()
            }
        }
    }

    ColumnLayout {
        visible: tab.model && tab.model.banned.length > 0
        Layout.fillWidth: true
        spacing: 0
        EText {
            Layout.topMargin: Theme.px(6)
            Layout.bottomMargin: Theme.px(4)
            text: L10n.deskSetPeersBanned().toUpperCase()
            role: "small"; font.weight: Font.DemiBold; font.letterSpacing: 1; color: Theme.textDim
        }
        Repeater {
            model: tab.model ? tab.model.banned : []
            RowLayout {
                required property var modelData
                objectName: "banned-row-" + modelData.address
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.px(36)
                spacing: Theme.px(12)
                EMonoText { text: parent.modelData.address }
                EText {
                    Layout.fillWidth: true
                    text: parent.modelData.details
                    role: "small"; color: Theme.textDim
                    elide: Text.ElideRight
                }
                EButton {
                    objectName: "peer-unban-" + parent.modelData.address
                    kind: E.Ghost; size: E.Inline
                    text: L10n.deskSetPeersUnban()
                    Accessible.name: L10n.deskSetPeersUnban() + " " + parent.modelData.address
                    busy: tab.model && tab.model.busyPeer === parent.modelData.address
                    enabled: tab.model && tab.model.busyPeer === ""
                    onClicked: tab.model.unban(parent.modelData.address)
                }
            }
        }
    }

    EDivider { visible: !tab._own; Layout.fillWidth: true }
    Flow {
        visible: !tab._own
        Layout.fillWidth: true
        spacing: Theme.px(10)
        EText {
            height: Theme.px(36); verticalAlignment: Text.AlignVCenter
            text: L10n.deskSetPeersPreferred()
        }
        EInput {
            objectName: "peers-preferred-input"
            width: Theme.px(220); height: Theme.px(36)
            placeholder: "ip:port"
            label: L10n.deskSetPeersPreferredLabel()
            error: tab.model && tab.model.preferredError !== ""
            text: tab.model ? tab.model.preferredText : ""
            onTextChanged: if (tab.model) tab.model.preferredText = text
            onAccepted: if (tab.model && tab.model.optionsLoaded) tab.model.addPreferred()
        }
        EButton {
            objectName: "peers-preferred-add"
            kind: E.Secondary; size: E.Sm
            text: L10n.deskSetPeersAdd()
            enabled: tab.model && tab.model.optionsLoaded
            onClicked: tab.model.addPreferred()
        }
        EText {
            height: Theme.px(36); verticalAlignment: Text.AlignVCenter
            text: L10n.deskSetPeersMaxIn()
        }
        EInput {
            objectName: "peers-max-in"
            width: Theme.px(64); height: Theme.px(36)
            label: L10n.deskSetPeersMaxInLabel()
            error: tab.model && tab.model.maxError !== ""
            text: tab.model ? tab.model.maxInText : ""
            onTextChanged: if (tab.model) tab.model.maxInText = text
            onAccepted: if (tab.model && tab.model.optionsLoaded) tab.model.setMax(true)
            onActiveFocusChanged: if (!activeFocus && tab.model && tab.model.optionsLoaded) tab.model.setMax(true)
        }
        EText {
            height: Theme.px(36); verticalAlignment: Text.AlignVCenter
            text: L10n.deskSetPeersMaxOut()
        }
        EInput {
            objectName: "peers-max-out"
            width: Theme.px(64); height: Theme.px(36)
            label: L10n.deskSetPeersMaxOutLabel()
            error: tab.model && tab.model.maxError !== ""
            text: tab.model ? tab.model.maxOutText : ""
            onTextChanged: if (tab.model) tab.model.maxOutText = text
            onAccepted: if (tab.model && tab.model.optionsLoaded) tab.model.setMax(false)
            onActiveFocusChanged: if (!activeFocus && tab.model && tab.model.optionsLoaded) tab.model.setMax(false)
        }
    }
    EText {
        visible: !tab._own && tab.model && (tab.model.preferredError !== "" || tab.model.maxError !== "")
        objectName: "peers-error"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: Theme.risk
        text: !tab.model ? "" : tab.model.preferredError !== "" ? tab.model.preferredError : tab.model.maxError
    }
    Flow {
        visible: !tab._own && tab.model && tab.model.preferred.length > 0
        Layout.fillWidth: true
        spacing: Theme.px(8)
        EText { text: tab.model ? L10n.deskSetPeersPreferredCount(tab.model.preferred.length) : "" }
        Repeater {
            model: tab.model ? tab.model.preferred : []
            Row {
                required property string modelData
                spacing: Theme.px(2)
                EMonoText { anchors.verticalCenter: parent.verticalCenter; text: parent.modelData }
                EIconButton {
                    objectName: "peers-forget-" + parent.modelData
                    icon: "close"
                    size: E.Inline
                    label: L10n.deskSetPeersForget(parent.modelData)
                    onClicked: tab.model.removePreferred(parent.modelData)
                }
            }
        }
    }
    EText {
        visible: !tab._own
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: L10n.deskSetPeersNote(8, 500, 128)
        role: "small"; color: Theme.textDim
    }
}

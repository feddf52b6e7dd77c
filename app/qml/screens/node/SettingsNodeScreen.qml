import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Onboarding
import Korvo.Screens.Settings
import Korvo.Screens.Node

// Settings › Node: the node the wallet reads the chain through and sends
// with, the switch between the built-in node, an own node and the public
// nodes, and what is known of the node in use.
Item {
    id: screen
    property var arg
    objectName: "settings-node-screen"
    SettingsNodeModel {
        id: vm
        controller: Desk.controller; nav: Desk.nav
        texts: L10n.catalogue
        demo: screen.arg === undefined ? null : screen.arg
        onSetupRequested: setupDialog.open()
        onNotice: (tone, title, text) => screen.showNotice(tone, title, text)
    }
    // A step that went as asked is told in the window's toast; what needs
    // reading (a warning, a failure, information) in a dialog.
    function showNotice(tone, title, text) {
        if (tone === "ok") {
            Desk.toast(text === "" ? title : title + "\n" + text, E.ToneOk)
            return
        }
        toast.title = title; toast.text = text
        toast.tone = tone === "risk" ? E.ToneRisk : tone === "warn" ? E.ToneWarn : E.ToneInfo
        toast.icon = tone === "risk" || tone === "warn" ? "warning" : "info"
        toast.open()
    }

    SettingsFrame {
        anchors.fill: parent
        route: "settingsNode"
        wide: true
        loading: vm.loading
        ColumnLayout {
            width: Math.min(parent.width, Theme.px(720 + 2 * 20))
            spacing: Theme.px(24)
            ESetGroup {
                Layout.fillWidth: true
                objectName: "node-server"
                TourTarget.tourId: "node-server"
                title: L10n.deskSetFrameNode()
                trailing: Row {
                    objectName: "settings-node-status"
                    spacing: Theme.px(6)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: vm.statusText
                    EStateDot { anchors.verticalCenter: parent.verticalCenter; state_: vm.statusState }
                    EText {
                        text: vm.statusText
                        font.pixelSize: Theme.px(13); font.weight: Font.DemiBold
                        color: Theme.stateColor(vm.statusState)
                        Accessible.ignored: true
                    }
                }
                ESetRow {
                    title: L10n.deskSetNodeServer()
                    hint: L10n.deskSetNodeServerHint()
                    controlBelow: true
                    control: ColumnLayout {
                        implicitWidth: Theme.px(720)
                        spacing: Theme.px(6)
                        ServerListPanel {
                            key: "settings-node-list"
                            Layout.fillWidth: true
                            model: vm.panel
                            openAtStart: vm.openListAtStart
                            label: L10n.deskSetNodeServer()
                            emptyText: vm.builtin ? L10n.deskSetNodeLocalNode() : ""
                            note: vm.siteHost !== "" ? L10n.deskSetNodeListNote(vm.siteHost) : ""
                            localTitle: vm.localRow ? L10n.deskSetNodeLocalNode() : ""
                            localDetail: vm.localDetail !== "" ? L10n.deskSetNodeGroupComputer() + " · " + vm.localDetail
                                                               : L10n.deskSetNodeGroupComputer()
                            localSelected: vm.builtin
                        }
                        EText {
                            visible: vm.currentLine !== ""
                            objectName: "settings-node-line"
                            Layout.fillWidth: true
                            text: vm.currentLine; role: "small"; color: Theme.textDim; elide: Text.ElideRight
                        }
                        RowLayout {
                            visible: vm.busy
                            spacing: Theme.px(8)
                            ESpinner { size: 14 }
                            EText { objectName: "settings-node-busy"; text: L10n.deskSetNodeChecking(); role: "small"; color: Theme.textDim }
                        }
                        ServerErrorLine {
                            visible: vm.errorText !== ""
                            objectName: "settings-node-error"
                            Layout.fillWidth: true
                            text: vm.errorText
                        }
                    }
                }
            }
            OwnNodePanel {
                visible: !vm.builtin && !vm.loading && ownNode.isOwn
                Layout.fillWidth: true
                model: ownNode
                tab: vm.startTab
                onAccessRequested: ownerDialog.open()
            }
            NodeCard {
                visible: vm.showCard && !ownNode.isOwn
                objectName: "settings-node-card"
                Layout.fillWidth: true
                model: vm.card
                onSwitchRequested: vm.card.switchNow()
            }
            LocalNodePanel {
                visible: vm.builtin
                Layout.fillWidth: true
                model: vm.local
                tab: vm.startTab
                onLogRequested: logDialog.open()
                onReuseRequested: vm.reuseFromPanel()
                onDeleteRequested: deleteDialog.open()
                onPortsRequested: portsDialog.open()
                onFallbackRequested: fallbackDialog.open()
            }
            ESetGroup {
                visible: vm.offerMine
                Layout.fillWidth: true
                ESetRow {
                    objectName: "settings-node-mine"
                    title: L10n.deskOwnMine()
                    hint: L10n.deskOwnMineHint(vm.siteHost)
                    control: ESwitch {
                        objectName: "settings-node-mine-switch"
                        value: vm.mine
                        accessibleLabel: L10n.deskOwnMine()
                        onToggled: (on) => vm.setMine(on)
                    }
                }
            }
        }
    }

    // While the built-in node's panel is shown: the once-per-run question about a public node meanwhile.
    FallbackQuestionModel {
        id: question
        controller: vm.builtin ? Desk.controller : null
        onAsk: Qt.callLater(() => { if (vm.builtin) questionDialog.open() })
    }
    FallbackQuestionDialog {
        id: questionDialog
        model: question
    }
    // The node of the user's own the page describes, with its owner access.
    OwnNodePanelModel {
        id: ownNode
        controller: Desk.controller
        texts: L10n.catalogue
        pageAddress: vm.builtin ? "" : vm.panel.value
        demoFailover: vm.demoFailover
        onToast: (tone, title, detail) => screen.showNotice(tone, title, detail)
    }
    // The ownDialog demonstration opens the owner access dialog once, as soon as the own node's panel shows.
    property bool _ownerDialogShown: false
    readonly property bool _ownerDialogDue: vm.openOwnerDialog && !vm.builtin && !vm.loading && ownNode.isOwn
    on_OwnerDialogDueChanged: if (_ownerDialogDue && !_ownerDialogShown) {
        _ownerDialogShown = true
        ownNode.addAccess()
        ownerDialog.open()
    }
    OwnerAccessDialog {
        id: ownerDialog
        model: ownNode.access
        onPickRequested: (folder) => {
            if (folder !== "") secretChooser.currentFolder = secretChooser._fileUrl(folder)
            secretChooser.choose()
        }
    }
    DeskFileChooser {
        id: secretChooser
        objectName: "owner-secret-chooser"
        title: L10n.deskOwnDlgPick()
        fileMode: 0
        homeFolder: Desk.homeFolder
        homeLabel: L10n.fileChooserHome()
        upLabel: L10n.fileChooserUp()
        pathLabel: L10n.fileChooserPath()
        openLabel: L10n.fileChooserOpen()
        saveLabel: L10n.commonSave()
        cancelLabel: L10n.commonCancel()
        portal: typeof DeskFilePortal === "undefined" ? null : DeskFilePortal
        onAccepted: ownNode.access.picked(secretChooser._pathOf(selectedFile))
    }
    LocalNodeSetupDialog {
        id: setupDialog
        onChosen: (choice) => vm.setupChosen(choice)
    }
    readonly property var reuseModel: vm.reuse
    onReuseModelChanged: if (reuseModel !== null) reuseDialog.open()
    ReuseChainDataDialog {
        id: reuseDialog
        model: screen.reuseModel
        onDismissed: vm.dismissReuse()
        onToast: (tone, title, detail) => screen.showNotice(tone, title, detail)
    }
    Connections {
        target: vm.local
        function onNotify(tone, title, text) { screen.showNotice(tone, title, text) }
        function onLogRequested() { logDialog.open() }
        function onOpenFolderRequested(folder) { vm.openFolder(folder) }
    }
    // The dialogs reconnect the wallet and read the node list through the page's controller.
    Binding { target: vm.local.portsDialog; property: "controller"; value: Desk.controller }
    Binding { target: vm.local.fallbackPicker; property: "controller"; value: Desk.controller }
    NodePortsDialog {
        id: portsDialog
        model: vm.local.portsDialog
    }
    FallbackPickerDialog {
        id: fallbackDialog
        model: vm.local.fallbackPicker
    }
    ChangeFolderDialogs {
        model: vm.local.folderFlow
        homeFolder: Desk.homeFolder
        dataFolder: vm.local.dataFolder
    }
    DeleteChainDataDialog {
        id: deleteDialog
        model: vm.local.deletion
        onToast: (tone, title, detail) => screen.showNotice(tone, title, detail)
    }
    NodeLogDialog {
        id: logDialog
        model: vm.log
        onToast: (tone, title, detail) => screen.showNotice(tone, title, detail)
        onOpenFolderRequested: (folder) => vm.openFolder(folder)
    }
    EDialog {
        id: toast
        objectName: "settings-node-toast"
        closeLabel: L10n.commonClose()
    }
}

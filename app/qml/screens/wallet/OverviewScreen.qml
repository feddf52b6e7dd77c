import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet
import Korvo.Screens.Settings

// The first page of an open wallet: why it cannot do everything now (restore
// scan, node, network, history not exported), the balance with its
// breakdown, the five newest payments and the file payments that wait for
// their answer.
Item {
    id: screen
    property var arg
    objectName: "overview-screen"
    OverviewModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => toast.show(tone, title, text)
        // After the current frame, and only while this page still shows.
        onHistoryImportOffer: Qt.callLater(() => importOffer.open())
    }
    HistoryImportOfferDialog {
        id: importOffer
        linkOffer: vm.linkOffersOn
        onAnswered: (importNow) => { if (importNow) importDialog.open() }
    }
    ExportHistoryDialog {
        id: exportDialog
        onSaved: { vm.backupChanged(); if (Desk.dialogs) Desk.dialogs.exportHistorySaveEnded() }
        onClosed: if (Desk.dialogs) Desk.dialogs.exportHistoryClosed()
    }
    // The desktop's own requests for the export (the history reminder's
    // action outside this page) open the same dialog.
    Connections {
        target: Desk.dialogs ?? null
        ignoreUnknownSignals: true
        function onExportHistoryRequested() { exportDialog.open() }
    }
    ImportHistoryDialog {
        id: importDialog
        onImported: vm.backupChanged()
    }
    EPage {
        id: page
        anchors.fill: parent
        title: L10n.deskOvTitle()
        scroll: true
        actions: [
            EIconButton {
                objectName: "overview-hide-amounts"
                icon: vm.hideAmounts ? "eye-off" : "eye"
                selected: vm.hideAmounts
                label: vm.hideAmounts ? L10n.deskOvShowAmounts() : L10n.deskOvHideAmounts()
                onClicked: vm.toggleHideAmounts()
            },
            Item {
                implicitWidth: Theme.px(32); implicitHeight: Theme.px(32)
                ESpinner { anchors.centerIn: parent; visible: vm.refreshing }
                EIconButton {
                    objectName: "overview-refresh"
                    anchors.centerIn: parent
                    visible: !vm.refreshing
                    enabled: vm.netBlock === 0
                    icon: "refresh"
                    label: vm.refreshTip
                    onClicked: vm.refresh()
                }
            }
        ]
        ColumnLayout {
            width: parent.width
            spacing: Theme.px(16)
            RestoreScanPanel {
                Layout.fillWidth: true
                onToast: (tone, title, text) => toast.show(tone, title, text)
            }
            ENotice {
                objectName: "overview-warning"
                visible: vm.warning !== "" && !vm.nodeDown
                Layout.fillWidth: true
                tone: E.ToneWarn; icon: "warning"
                title: vm.warning
            }
            ENotice {
                objectName: "overview-history-reminder"
                visible: vm.reminderShown
                Layout.fillWidth: true
                tone: E.ToneWarn; icon: "document"
                title: vm.reminderTitle
                text: L10n.deskSetBackupReminderBody()
                actions: [
                    EButton {
                        objectName: "overview-reminder-not-now"
                        kind: E.Ghost; size: E.Inline
                        busy: vm.reminderBusy; enabled: !vm.reminderBusy
                        text: L10n.deskSetBackupNotNow()
                        Accessible.name: text
                        onClicked: vm.reminderNotNow()
                    },
                    EButton {
                        objectName: "overview-reminder-export"
                        kind: E.Secondary; size: E.Inline
                        icon: "download"
                        text: L10n.deskSetBackupExportTitle()
                        Accessible.name: text
                        onClicked: exportDialog.open()
                    }
                ]
            }
            ENotice {
                objectName: "overview-no-node"
                visible: vm.nodeDown && vm.noNode
                Layout.fillWidth: true
                tone: E.ToneWarn
                title: L10n.deskSlNoNodeTitle()
                text: L10n.deskSlNoNodeText()
                actions: [
                    EButton {
                        objectName: "overview-no-node-settings"
                        kind: E.Secondary; size: E.Inline
                        text: L10n.deskOvNodeSettings()
                        Accessible.name: text
                        onClicked: Desk.nav.go("settingsNode", undefined)
                    }
                ]
            }
            ENotice {
                objectName: "overview-node-down"
                visible: vm.nodeDown && !vm.noNode
                Layout.fillWidth: true
                tone: E.ToneRisk
                title: vm.nodeDownTitle
                text: vm.nodeDownText
                actions: [
                    EButton {
                        objectName: "overview-start-node"
                        visible: vm.startOffered
                        kind: E.Secondary; size: E.Inline
                        icon: "refresh"
                        busy: vm.nodeStarting; enabled: !vm.nodeStarting
                        text: vm.nodeStarting ? L10n.deskOvStarting() : L10n.deskOvStartNode()
                        Accessible.name: text
                        onClicked: vm.startNode()
                    },
                    EButton {
                        objectName: "overview-node-settings"
                        kind: E.Ghost; size: E.Inline
                        text: L10n.deskOvNodeSettings()
                        Accessible.name: text
                        onClicked: Desk.nav.go("settingsNode", undefined)
                    }
                ]
            }
            ENotice {
                objectName: "overview-waiting-tor"
                visible: vm.waitingTor
                Layout.fillWidth: true
                tone: E.ToneInfo
                text: L10n.deskNetWaitingTorReason()
                actions: [
                    EButton {
                        objectName: "overview-open-advanced"
                        kind: E.Secondary; size: E.Inline
                        text: L10n.deskNetOpenAdvanced()
                        Accessible.name: text
                        onClicked: Desk.nav.go("settingsAdvanced", undefined)
                    }
                ]
            }
            BalancePanel {
                objectName: "balance"
                TourTarget.tourId: "balance"
                Layout.fillWidth: true
                vm: vm
            }
            ESectionHead {
                visible: vm.showRecent
                Layout.fillWidth: true
                title: L10n.deskOvRecent()
                trailing: ELink {
                    objectName: "overview-view-all"
                    visible: vm.paymentCount > 0
                    text: L10n.deskOvViewAll(String(vm.paymentCount))
                    Accessible.name: text
                    onClicked: Desk.nav.go("activity", undefined)
                }
            }
            Rectangle {
                objectName: "overview-recent"
                visible: vm.showRecent
                Layout.fillWidth: true
                implicitHeight: recentBox.implicitHeight + Theme.px(16)
                radius: Theme.px(12)
                color: Theme.surface
                border.color: Theme.line
                ColumnLayout {
                    id: recentBox
                    anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                    anchors.margins: Theme.px(8)
                    spacing: 0
                    RowLayout {
                        visible: !vm.recentLoaded
                        Layout.alignment: Qt.AlignHCenter
                        Layout.margins: Theme.px(16)
                        spacing: Theme.px(8)
                        ESpinner {}
                        EText { text: L10n.deskOvLoading(); role: "bodyDim" }
                    }
                    EEmpty {
                        objectName: "overview-empty"
                        visible: vm.recentLoaded && vm.recent.length === 0
                        Layout.fillWidth: true
                        icon: "info"
                        title: L10n.deskOvEmptyTitle()
                        text: L10n.deskOvEmptyText(vm.minConfirmations)
                        actions: [
                            EButton {
                                objectName: "overview-show-address"
                                text: L10n.deskOvShowAddress()
                                Accessible.name: text
                                onClicked: Desk.nav.go("receive", undefined)
                            },
                            EButton {
                                objectName: "overview-receive-file"
                                kind: E.Ghost
                                text: L10n.deskOvReceiveFile()
                                Accessible.name: text
                                onClicked: Desk.nav.go("importTx", undefined)
                            }
                        ]
                    }
                    Repeater {
                        model: vm.recent
                        delegate: ColumnLayout {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 0
                            EDivider { visible: index > 0; Layout.fillWidth: true }
                            TxRowView {
                                Layout.fillWidth: true
                                row: modelData
                                stacked: true
                                onActivated: Desk.nav.go("activity", modelData.txId)
                            }
                        }
                    }
                }
            }
            ENotice {
                objectName: "overview-pending-files"
                visible: vm.pendingFiles > 0
                Layout.fillWidth: true
                tone: E.ToneInfo; icon: "document"
                title: L10n.deskOvPendingFiles(vm.pendingFiles)
                text: L10n.deskOvPendingText()
                actions: [
                    EButton {
                        objectName: "overview-finalize"
                        kind: E.Ghost; size: E.Inline
                        text: L10n.deskOvFinalize()
                        Accessible.name: text
                        onClicked: Desk.nav.go("finalize", undefined)
                    }
                ]
            }
            OverviewInvoicesCard {
                Layout.fillWidth: true
            }
        }
    }
    WalletToast { id: toast }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet

// The wallet's payments, twelve a page, with filters and their counts, a
// search (also by amount), day headers and a pager; the selected payment's
// detail beside the list on wide windows, as a page of its own on narrow ones.
Item {
    id: screen
    property var arg
    readonly property bool _wide: width >= Theme.px(1000)
    readonly property bool _searchInBar: width >= Theme.px(900)
    objectName: "activity-screen"
    ActivityModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        arg: screen.arg
        onToast: (tone, title, text) => toast.show(tone, title, text)
    }
    EPage {
        id: detailPage
        objectName: "activity-detail-page"
        visible: !screen._wide && vm.hasSelected
        anchors.fill: parent
        scroll: true
        title: (vm.selected.invoice ? L10n.deskInvActBlock()
               : vm.selected.incoming ? L10n.deskActDetailReceived() : L10n.deskActDetailSent())
        backLabel: L10n.commonClose()
        Component.onCompleted: detailPage.onBack = function() { vm.clearSelection() }
        TxDetailView {
            width: parent.width
            txId: detailPage.visible ? vm.selectedId : -1
            onToast: (tone, title, text) => toast.show(tone, title, text)
        }
    }
    EPage {
        id: listPage
        visible: !detailPage.visible
        anchors.fill: parent
        scroll: true
        title: L10n.deskActTitle()
        actions: [
            SearchField {
                id: barSearch
                visible: screen._searchInBar
                width: Theme.px(screen.width >= Theme.px(1280) ? 560 : 400)
                vm: vm
            },
            EIconButton {
                objectName: "activity-hide-amounts"
                icon: vm.hideAmounts ? "eye-off" : "eye"
                label: vm.hideAmounts ? L10n.deskActShowAmounts() : L10n.deskActHideAmounts()
                onClicked: vm.toggleHideAmounts()
            },
            Item {
                implicitWidth: Theme.px(32); implicitHeight: Theme.px(32)
                ESpinner { anchors.centerIn: parent; visible: vm.refreshing }
                EIconButton {
                    objectName: "activity-refresh"
                    anchors.centerIn: parent
                    visible: !vm.refreshing
                    icon: "node"
                    label: L10n.deskActRefresh()
                    onClicked: vm.refresh()
                }
            }
        ]
        ColumnLayout {
            width: parent.width
            spacing: Theme.px(16)
            SearchField { visible: !screen._searchInBar; Layout.fillWidth: true; vm: vm }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(16)
                Rectangle {
                    objectName: "activity-list"
                    TourTarget.tourId: "activity-list"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: listCol.implicitHeight + Theme.px(24)
                    radius: Theme.px(12)
                    color: Theme.surface
                    border.color: Theme.line
                    ColumnLayout {
                        id: listCol
                        anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                        anchors.margins: Theme.px(12)
                        spacing: Theme.px(8)
                        RowLayout {
                            visible: vm.loading
                            Layout.alignment: Qt.AlignHCenter
                            Layout.margins: Theme.px(24)
                            spacing: Theme.px(8)
                            ESpinner {}
                            EText {
                                text: L10n.deskActLoading()
                                role: "bodyDim"
                                Accessible.role: Accessible.AlertMessage
                            }
                        }
                        EEmpty {
                            objectName: "activity-empty"
                            visible: vm.empty
                            Layout.fillWidth: true
                            title: L10n.deskActEmptyTitle()
                            text: L10n.deskActEmptyText()
                            actions: [
                                EButton {
                                    objectName: "activity-show-address"
                                    icon: "qr"
                                    text: L10n.deskActShowAddress()
                                    Accessible.name: text
                                    onClicked: Desk.nav.go("receive", undefined)
                                },
                                EButton {
                                    objectName: "activity-receive-file"
                                    kind: E.Ghost
                                    text: L10n.deskActReceiveFile()
                                    Accessible.name: text
                                    onClicked: Desk.nav.go("importTx", undefined)
                                }
                            ]
                        }
                        // What a payment goes through, for a wallet that has none yet.
                        ColumnLayout {
                            id: stagesCol
                            objectName: "activity-stages"
                            visible: vm.empty
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: Theme.px(440)
                            Layout.preferredWidth: Theme.px(440)
                            Layout.bottomMargin: Theme.px(16)
                            spacing: Theme.px(12)
                            readonly property int needed: Desk.controller ? Desk.controller.minConfirmations : 6
                            Repeater {
                                model: [
                                    { key: "waiting", done: -1 },
                                    { key: "confirming", done: 1 },
                                    { key: "spendable", done: stagesCol.needed }
                                ]
                                delegate: RowLayout {
                                    id: stage
                                    required property var modelData
                                    objectName: "activity-stage-" + modelData.key
                                    Layout.fillWidth: true
                                    spacing: Theme.px(12)
                                    readonly property string title: modelData.key === "waiting" ? L10n.deskActStageWaiting()
                                        : modelData.key === "confirming" ? L10n.deskActStageConfirming() : L10n.deskActStageSpendable()
                                    Item {
                                        Layout.alignment: Qt.AlignTop
                                        implicitWidth: Theme.px(22); implicitHeight: Theme.px(22)
                                        EIcon {
                                            anchors.centerIn: parent
                                            visible: stage.modelData.done < 0
                                            name: "hourglass"; size: 18; color: Theme.info
                                        }
                                        ERing {
                                            anchors.centerIn: parent
                                            visible: stage.modelData.done >= 0
                                            done: Math.max(stage.modelData.done, 0)
                                            needed: stagesCol.needed
                                            label: done >= needed ? L10n.deskKitRingConfirmed() : L10n.deskKitRingProgress(done, needed)
                                        }
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: Theme.px(2)
                                        EText { text: stage.title; role: "label" }
                                        EText {
                                            Layout.fillWidth: true
                                            wrapMode: Text.Wrap
                                            role: "small"
                                            text: stage.modelData.key === "waiting" ? L10n.deskActStageWaitingText()
                                                : stage.modelData.key === "confirming" ? L10n.deskActStageConfirmingText()
                                                : L10n.deskActStageSpendableText(stagesCol.needed)
                                        }
                                    }
                                }
                            }
                        }
                        Flickable {
                            id: filtersView
                            objectName: "activity-filters-view"
                            visible: !vm.loading && !vm.empty
                            Layout.fillWidth: true
                            implicitHeight: filters.implicitHeight
                            contentWidth: filters.implicitWidth
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            ESegmented {
                                id: filters
                                objectName: "activity-filters"
                                label: L10n.deskActFilterLabel()
                                fitWidth: filtersView.width
                                value: vm.filter
                                segments: vm.segments
                                onChosen: (v) => vm.filter = v
                            }
                        }
                        RowLayout {
                            visible: !vm.loading && !vm.empty && vm.matching > 0 && listCol.width >= Theme.px(560)
                            Layout.fillWidth: true
                            Layout.leftMargin: Theme.px(60); Layout.rightMargin: Theme.px(12)
                            spacing: Theme.px(12)
                            EText { text: L10n.deskActColFromTo(); role: "caption"; Layout.fillWidth: true; Layout.preferredWidth: 16 }
                            EText { text: L10n.deskActColStatus(); role: "caption"; Layout.fillWidth: true; Layout.preferredWidth: 10 }
                            EText { text: L10n.deskActColTime(); role: "caption"; Layout.preferredWidth: Theme.px(52); horizontalAlignment: Text.AlignRight }
                            EText { text: L10n.deskActColAmount(); role: "caption"; Layout.preferredWidth: Theme.px(150); horizontalAlignment: Text.AlignRight }
                        }
                        ListView {
                            id: rows
                            objectName: "activity-rows"
                            visible: vm.matching > 0
                            Layout.fillWidth: true
                            implicitHeight: contentHeight
                            interactive: false
                            // The page's rows as slots: a short last page hides the
                            // slots it does not fill, and the next full page shows them again.
                            model: vm.pageSlots
                            // The list stands as tall as its rows, so on a short page it would let
                            // go of the hidden slots and make them again on the next full page: a
                            // buffer past its end keeps every slot.
                            cacheBuffer: Theme.px(1200)
                            delegate: ColumnLayout {
                                id: rowItem
                                required property var row
                                required property string dayHeader
                                required property bool selected
                                required property bool present
                                required property int index
                                visible: present
                                width: rows.width
                                height: present ? implicitHeight : 0
                                spacing: 0
                                EDivider { visible: rowItem.index > 0 && rowItem.dayHeader === ""; Layout.fillWidth: true }
                                EText {
                                    visible: rowItem.dayHeader !== ""
                                    Layout.topMargin: Theme.px(rowItem.index > 0 ? 12 : 0)
                                    Layout.bottomMargin: Theme.px(4)
                                    text: rowItem.dayHeader
                                    role: "caption"
                                    Accessible.role: Accessible.Heading
                                }
                                TxRowView {
                                    Layout.fillWidth: true
                                    row: rowItem.row
                                    selected: rowItem.selected
                                    finalizable: true
                                    // A hidden slot keeps the row it showed last: it takes no part in an edit.
                                    labelEditable: rowItem.present
                                    onActivated: vm.selectedId = rowItem.row.txId
                                    onFinalize: Desk.nav.go("finalize", undefined)
                                }
                            }
                        }
                        EEmpty {
                            objectName: "activity-no-match"
                            visible: !vm.loading && !vm.empty && vm.matching === 0
                            Layout.fillWidth: true
                            title: vm.noMatchTitle
                            actions: [
                                EButton {
                                    objectName: "activity-clear-search"
                                    kind: E.Ghost; size: E.Sm
                                    text: L10n.deskActClearSearch()
                                    Accessible.name: text
                                    onClicked: vm.clearSearch()
                                }
                            ]
                        }
                        ListPagerView {
                            objectName: "activity-pager"
                            Layout.fillWidth: true
                            pages: vm.pages
                            current: vm.page
                            items: vm.pagerItems
                            pageText: vm.pageText
                            onChosen: (p) => vm.page = p
                        }
                    }
                }
                Rectangle {
                    objectName: "activity-detail-pane"
                    visible: screen._wide && vm.hasSelected
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: Math.min(Theme.px(screen.width >= Theme.px(1440) ? 480 : 400), listPage.width * 0.42)
                    implicitHeight: paneCol.implicitHeight + Theme.px(40)
                    radius: Theme.px(12)
                    color: Theme.surface
                    border.color: Theme.line
                    ColumnLayout {
                        id: paneCol
                        anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                        anchors.margins: Theme.px(20)
                        spacing: Theme.px(8)
                        RowLayout {
                            Layout.fillWidth: true
                            Item { Layout.fillWidth: true }
                            EIconButton {
                                objectName: "activity-detail-close"
                                icon: "close"
                                label: L10n.commonClose()
                                onClicked: vm.clearSelection()
                            }
                        }
                        TxDetailView {
                            Layout.fillWidth: true
                            drawTitle: true
                            txId: screen._wide && vm.hasSelected ? vm.selectedId : -1
                            onToast: (tone, title, text) => toast.show(tone, title, text)
                        }
                    }
                }
            }
        }
    }
    WalletToast { id: toast }
}

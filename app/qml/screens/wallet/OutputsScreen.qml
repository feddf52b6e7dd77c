import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings
import Korvo.Screens.Wallet

// The outputs the balance is made of: tiles of the balance, the list with
// its filter, search and pages, and the split and consolidate cards.
Item {
    id: screen
    property var arg
    objectName: "outputs-screen"
    OutputsModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => toast.show(tone, title, text)
    }
    EPage {
        id: page
        anchors.fill: parent
        scroll: true
        title: L10n.deskOutTitle()
        actions: [
            EIconButton {
                objectName: "outputs-hide-amounts"
                icon: vm.hideAmounts ? "eye-off" : "eye"
                label: vm.hideAmounts ? L10n.deskOutShowAmounts() : L10n.deskOutHideAmounts()
                onClicked: vm.toggleHideAmounts()
            },
            Item {
                implicitWidth: Theme.px(32); implicitHeight: Theme.px(32)
                ESpinner { anchors.centerIn: parent; visible: vm.refreshing }
                EIconButton {
                    objectName: "outputs-refresh"
                    anchors.centerIn: parent
                    visible: !vm.refreshing
                    icon: "node"
                    label: L10n.deskOutRefresh()
                    onClicked: vm.refresh()
                }
            }
        ]
        ColumnLayout {
            width: parent.width
            spacing: Theme.px(16)
            Rectangle {
                objectName: "outputs-tiles"
                visible: vm.tiles.length > 0
                Layout.fillWidth: true
                implicitHeight: tiles.implicitHeight + Theme.px(40)
                radius: Theme.px(12); color: Theme.surface; border.color: Theme.line
                Flow {
                    id: tiles
                    anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                    anchors.margins: Theme.px(20)
                    spacing: Theme.px(40)
                    Repeater {
                        model: vm.tiles
                        delegate: Column {
                            required property var modelData
                            objectName: "outputs-tile-" + modelData.key
                            spacing: Theme.px(4)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.label + (modelData.loading ? "" : ": " + modelData.count) + ", " + modelData.amount
                            Row {
                                spacing: Theme.px(6)
                                Item {
                                    visible: modelData.glyph !== ""
                                    width: Theme.px(16); height: Theme.px(16)
                                    anchors.verticalCenter: parent.verticalCenter
                                    ERing {
                                        anchors.centerIn: parent
                                        visible: modelData.glyph === "ring"
                                        size: 16; done: 1; needed: Math.max(1, vm.controller ? vm.controller.minConfirmations : 1)
                                        Accessible.ignored: true
                                    }
                                    EIcon {
                                        anchors.centerIn: parent
                                        visible: modelData.glyph !== "ring"
                                        name: modelData.glyph === "ring" ? "info" : modelData.glyph; size: 16
                                        color: modelData.glyph === "check-circle" ? Theme.ok
                                               : modelData.glyph === "hourglass" ? Theme.info : Theme.textDim
                                    }
                                }
                                EText { text: modelData.label; role: "small"; Accessible.ignored: true }
                                EInfoHint {
                                    objectName: "outputs-tile-hint-" + modelData.key
                                    visible: modelData.hint !== ""
                                    text: modelData.hint
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            // The count line: a grey bar until the outputs are known.
                            Rectangle {
                                objectName: "outputs-count-loading"
                                visible: modelData.loading
                                implicitWidth: Theme.px(72); implicitHeight: Theme.px(14)
                                radius: Theme.px(4); color: Theme.track
                            }
                            EText {
                                objectName: "outputs-count-" + modelData.key
                                visible: !modelData.loading
                                text: modelData.count; role: "label"
                                color: modelData.countZero ? Theme.textDim : Theme.text
                                Accessible.ignored: true
                            }
                            EText {
                                text: modelData.amount; role: "mono"; monoSize: 14
                                color: modelData.zero ? Theme.textFaint : Theme.textDim
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
            RowLayout {
                visible: !vm.loaded && !vm.failed
                spacing: Theme.px(8)
                ESpinner {}
                EText { text: L10n.deskOutLoading(); role: "bodyDim"; Accessible.role: Accessible.AlertMessage }
            }
            EEmpty {
                objectName: "outputs-not-loaded"
                visible: !vm.loaded && vm.failed
                Layout.fillWidth: true
                title: L10n.deskOutNotLoadedTitle()
                text: L10n.deskOutNotLoadedText()
                actions: [
                    EButton {
                        objectName: "outputs-retry"
                        text: L10n.deskOutRefresh()
                        Accessible.name: text
                        onClicked: vm.refresh()
                    }
                ]
            }
            EEmpty {
                objectName: "outputs-none"
                visible: vm.none
                Layout.fillWidth: true
                title: L10n.deskOutNoneTitle()
                text: L10n.deskOutNoneText()
            }
            // The controls wrap on a narrow page, so the rows can take their two-line form.
            Flow {
                visible: vm.loaded && !vm.none
                Layout.fillWidth: true
                spacing: Theme.px(16)
                // As tall as the search field, each control in its middle.
                Item {
                    implicitWidth: filters.implicitWidth; implicitHeight: Math.max(search.height, filters.implicitHeight)
                    ESegmented {
                        id: filters
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "outputs-filters"
                        label: L10n.deskOutFilterLabel()
                        value: vm.filter
                        segments: vm.segments
                        onChosen: (v) => vm.filter = v
                    }
                }
                EInput {
                    id: search
                    objectName: "outputs-search"
                    width: Theme.px(240)
                    label: L10n.deskOutSearchLabel()
                    placeholder: L10n.deskOutSearchHint()
                    text: vm.query
                    onTextChanged: if (vm.query !== text) vm.query = text
                    trailing: EIconButton {
                        objectName: "outputs-search-clear"
                        visible: search.text !== ""
                        icon: "close"
                        label: L10n.deskOutClearSearch()
                        onClicked: vm.query = ""
                    }
                }
                Item {
                    implicitWidth: spent.implicitWidth; implicitHeight: Math.max(search.height, spent.implicitHeight)
                    ECheckbox {
                        id: spent
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "outputs-show-spent"
                        label: L10n.deskOutShowSpent()
                        value: vm.showSpent
                        onToggled: (v) => vm.showSpent = v
                    }
                }
            }
            Rectangle {
                objectName: "outputs-list"
                visible: vm.matching > 0
                Layout.fillWidth: true
                implicitHeight: outList.implicitHeight + Theme.px(16)
                radius: Theme.px(12); color: Theme.surface; border.color: Theme.line
                Accessible.role: Accessible.List
                Accessible.name: L10n.deskOutTitle()
                ColumnLayout {
                    id: outList
                    // Wide enough for the confirmations and height columns. Set
                    // after the layout pass that changed the width: a change made
                    // inside that pass did not lay the rows out again.
                    property bool wide: false
                    // Below 560 inside the rows' side insets a row takes two
                    // lines: status and value, then commitment and payment.
                    property bool narrow: false
                    function settleWide() {
                        wide = width >= Theme.px(900)
                        narrow = width - Theme.px(24) < Theme.px(560)
                    }
                    onWidthChanged: Qt.callLater(settleWide)
                    Component.onCompleted: settleWide()
                    anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                    anchors.margins: Theme.px(8)
                    spacing: 0
                    RowLayout {
                        visible: outList.width >= Theme.px(600)
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.px(12); Layout.rightMargin: Theme.px(12)
                        spacing: Theme.px(12)
                        EText { text: L10n.deskOutColValue(); role: "caption"; Layout.preferredWidth: Theme.px(150); horizontalAlignment: Text.AlignRight }
                        EText { text: L10n.deskOutColStatus(); role: "caption"; Layout.preferredWidth: Theme.px(200) }
                        EText { visible: outList.wide; text: L10n.deskOutColConfirmations(); role: "caption"; Layout.preferredWidth: Theme.px(104); horizontalAlignment: Text.AlignRight }
                        EText { visible: outList.wide; text: L10n.deskOutColHeight(); role: "caption"; Layout.preferredWidth: Theme.px(88) }
                        EText { text: L10n.deskOutColTransaction(); role: "caption"; Layout.preferredWidth: Theme.px(140) }
                        EText { text: L10n.deskOutColCommitment(); role: "caption"; Layout.fillWidth: true }
                    }
                    Repeater {
                        // Slots kept over a short last page (hidden where it has no row).
                        model: vm.pageSlots
                        delegate: ColumnLayout {
                            id: out
                            required property var row
                            required property bool present
                            required property int index
                            visible: present
                            Layout.fillWidth: true
                            spacing: 0
                            EDivider { visible: out.index > 0; Layout.fillWidth: true }
                            GridLayout {
                                id: cells
                                objectName: "out-" + out.row.commitment
                                readonly property bool twoLines: outList.narrow
                                // The confirmations and height cells only in the widest layout.
                                readonly property bool confShown: outList.wide && !twoLines
                                Layout.fillWidth: true
                                Layout.minimumHeight: Theme.px(48)
                                Layout.leftMargin: Theme.px(12); Layout.rightMargin: Theme.px(12)
                                columns: twoLines ? 2 : confShown ? 5 : 4
                                columnSpacing: Theme.px(12)
                                rowSpacing: Theme.px(4)
                                opacity: out.row.spent ? 0.6 : 1
                                Accessible.role: Accessible.ListItem
                                // The short commitment last: rows of the same value
                                // and status read apart.
                                Accessible.name: out.row.value + ", " + out.row.status + (out.row.note === "" ? "" : ", " + out.row.note)
                                                 + ", " + L10n.deskOutColCommitment() + " " + out.row.short
                                EText {
                                    objectName: "out-value-" + out.row.commitment
                                    Layout.row: 0; Layout.column: parent.twoLines ? 1 : 0
                                    Layout.preferredWidth: parent.twoLines ? -1 : Theme.px(150)
                                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                                    horizontalAlignment: Text.AlignRight
                                    text: out.row.value; role: "mono"; monoSize: 13
                                    color: out.row.spent ? Theme.textFaint : Theme.text
                                    Accessible.ignored: true
                                }
                                RowLayout {
                                    objectName: "out-status-" + out.row.commitment
                                    Layout.row: 0; Layout.column: parent.twoLines ? 0 : 1
                                    Layout.preferredWidth: parent.twoLines ? -1 : Theme.px(200)
                                    Layout.maximumWidth: parent.twoLines ? Number.POSITIVE_INFINITY : Theme.px(200)
                                    Layout.fillWidth: parent.twoLines
                                    spacing: Theme.px(8)
                                    Item {
                                        Layout.preferredWidth: Theme.px(18); Layout.preferredHeight: Theme.px(18)
                                        // Awaiting finalization shows an empty ring of six.
                                        ERing {
                                            anchors.centerIn: parent
                                            visible: out.row.word === 1 || out.row.word === 2
                                            size: 18
                                            done: out.row.word === 2 ? 0 : out.row.done
                                            needed: out.row.word === 2 ? 6 : Math.max(1, out.row.needed)
                                            Accessible.ignored: true
                                        }
                                        EIcon {
                                            anchors.centerIn: parent
                                            visible: out.row.word === 0 || out.row.word === 3 || out.row.word === 4
                                                     || out.row.word === 5 || out.row.word === 6
                                            name: out.row.word === 0 ? "check-circle" : out.row.word === 3 ? "receipt"
                                                  : out.row.word === 6 ? "lock" : "hourglass"
                                            size: 18
                                            color: out.row.word === 0 ? Theme.ok
                                                   : (out.row.word === 4 || out.row.word === 5) ? Theme.info : Theme.textDim
                                        }
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 0
                                        EText {
                                            Layout.fillWidth: true
                                            text: out.row.status; role: "label"
                                            elide: Text.ElideRight
                                            color: out.row.word === 0 ? Theme.ok : out.row.word === 7 ? Theme.textFaint
                                                   : (out.row.word === 1 || out.row.word === 4 || out.row.word === 5) ? Theme.info : Theme.textDim
                                            Accessible.ignored: true
                                        }
                                        // Without the confirmations column a spendable
                                        // output says its confirmations here.
                                        EText {
                                            Layout.fillWidth: true
                                            readonly property string line: out.row.note !== "" ? out.row.note
                                                : out.row.word === 0 && !outList.wide ? out.row.confirmationsText : ""
                                            objectName: "out-note-" + out.row.commitment
                                            visible: line !== ""
                                            text: line; role: "caption"
                                            wrapMode: Text.Wrap; maximumLineCount: out.row.held ? 4 : 2
                                            Accessible.ignored: true
                                        }
                                    }
                                }
                                // The confirmations and height cells, one layout item.
                                Item {
                                    Layout.row: 0; Layout.column: 2
                                    Layout.preferredWidth: Theme.px(104 + 12 + 88)
                                    implicitHeight: confCell.implicitHeight
                                    visible: parent.confShown
                                    EText {
                                        id: confCell
                                        objectName: "out-confirmations-" + out.row.commitment
                                        width: Theme.px(104)
                                        anchors.verticalCenter: parent.verticalCenter
                                        horizontalAlignment: Text.AlignRight
                                        text: out.row.confirmations; role: "mono"; monoSize: 12
                                        color: out.row.spent ? Theme.textFaint : Theme.textDim
                                        Accessible.ignored: true
                                    }
                                    EText {
                                        objectName: "out-height-" + out.row.commitment
                                        x: Theme.px(104 + 12)
                                        width: Theme.px(88)
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: out.row.height; role: "mono"; monoSize: 12
                                        color: out.row.spent ? Theme.textFaint : Theme.textDim
                                        Accessible.ignored: true
                                    }
                                }
                                Item {
                                    Layout.row: parent.twoLines ? 1 : 0; Layout.column: parent.twoLines ? 1 : parent.confShown ? 3 : 2
                                    Layout.preferredWidth: Theme.px(140)
                                    Layout.alignment: parent.twoLines ? Qt.AlignRight | Qt.AlignVCenter : Qt.AlignVCenter
                                    implicitHeight: txLink.implicitHeight
                                    // Coins a linked device holds: released here after asking.
                                    ELink {
                                        objectName: "out-release-" + out.row.commitment
                                        anchors.right: cells.twoLines ? parent.right : undefined
                                        visible: out.row.held
                                        text: L10n.devicesRelease()
                                        Accessible.name: text
                                        onClicked: {
                                            const hold = vm.holdOf(out.row.commitment)
                                            if (hold.slateId !== undefined) release.ask(hold.deviceId, hold.slateId, hold.name)
                                        }
                                    }
                                    ELink {
                                        id: txLink
                                        objectName: "out-tx-" + out.row.commitment
                                        anchors.right: cells.twoLines ? parent.right : undefined
                                        visible: !out.row.held && out.row.txId >= 0
                                        text: out.row.txText
                                        Accessible.name: text
                                        onClicked: Desk.nav.go("activity", out.row.txId)
                                    }
                                    EText {
                                        anchors.right: cells.twoLines ? parent.right : undefined
                                        visible: !out.row.held && out.row.txId < 0; text: String.fromCharCode(0x2013); role: "caption"
                                    }
                                }
                                RowLayout {
                                    Layout.row: parent.twoLines ? 1 : 0; Layout.column: parent.twoLines ? 0 : parent.confShown ? 4 : 3
                                    Layout.fillWidth: true
                                    spacing: Theme.px(12)
                                    EText {
                                        Layout.fillWidth: true
                                        text: out.row.short; role: "mono"; monoSize: 12
                                        color: out.row.spent ? Theme.textFaint : Theme.textDim
                                        elide: Text.ElideMiddle
                                        Accessible.ignored: true
                                    }
                                    ECopyButton {
                                        objectName: "out-copy-" + out.row.commitment
                                        value: out.row.commitment
                                        label: out.row.copyLabel
                                    }
                                }
                            }
                        }
                    }
                }
            }
            EEmpty {
                objectName: "outputs-no-match"
                visible: vm.loaded && !vm.none && vm.matching === 0
                Layout.fillWidth: true
                title: L10n.deskOutNoMatchTitle()
                text: L10n.deskOutNoMatchText()
                actions: [
                    EButton {
                        objectName: "outputs-clear-filter"
                        kind: E.Secondary; size: E.Sm
                        text: L10n.deskOutClearFilter()
                        Accessible.name: text
                        onClicked: vm.clearFilter()
                    }
                ]
            }
            ListPagerView {
                objectName: "outputs-pager"
                Layout.fillWidth: true
                pages: vm.pages; current: vm.page; items: vm.pagerItems; pageText: vm.pageText
                onChosen: (p) => vm.page = p
            }
            ESectionHead { Layout.fillWidth: true; title: L10n.deskOutAdvanced() }
            RowLayout {
                objectName: "out-defaults-moved"
                visible: vm.defaultsMoved
                Layout.fillWidth: true
                spacing: Theme.px(12)
                EText {
                    Layout.fillWidth: true
                    text: L10n.deskOutDefaultsMoved(); role: "small"; wrapMode: Text.Wrap
                }
                EButton {
                    objectName: "out-defaults-open"
                    kind: E.Secondary; size: E.Sm
                    text: L10n.deskOutDefaultsOpen()
                    Accessible.name: text
                    onClicked: Desk.nav.go("settingsReceiving")
                }
            }
            EText { Layout.fillWidth: true; text: L10n.deskOutIntro(); role: "small"; wrapMode: Text.Wrap }
            GridLayout {
                Layout.fillWidth: true
                columns: width >= Theme.px(860) ? 2 : 1
                columnSpacing: Theme.px(16); rowSpacing: Theme.px(16)
                SelfSendCard {
                    objectName: "out-split-card"
                    Layout.fillWidth: true; Layout.fillHeight: true
                    title: L10n.deskOutSplitCardTitle()
                    text: L10n.deskOutSplitCardText()
                    line: vm.selfSendOffered ? vm.splitLine : L10n.deskOutSelfSendMissing()
                    button: L10n.deskOutSplitCardButton()
                    on: vm.splitEnabled
                    onOpen: { vm.dialogOpen = true; dialog.split = true; dialog.open() }
                }
                SelfSendCard {
                    objectName: "out-cons-card"
                    Layout.fillWidth: true; Layout.fillHeight: true
                    title: L10n.deskOutConsCardTitle()
                    text: L10n.deskOutConsCardText()
                    line: vm.selfSendOffered ? vm.consolidateLine : L10n.deskOutSelfSendMissing()
                    button: L10n.deskOutConsCardButton()
                    on: vm.consolidateEnabled
                    onOpen: { vm.dialogOpen = true; dialog.split = false; dialog.spendable = vm.spendableCount; dialog.open() }
                }
            }
        }
    }
    SelfSendDialog {
        id: dialog
        onClosed: vm.dialogOpen = false
        onToast: (tone, title, text) => toast.show(tone, title, text)
    }
    HeldReleaseDialog { id: release; onReleased: (deviceId, slateId) => vm.releaseHeld(deviceId, slateId) }
    WalletToast { id: toast }
}

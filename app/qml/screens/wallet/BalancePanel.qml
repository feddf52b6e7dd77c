import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// What the wallet can spend now in large figures, send and receive, and the
// coins that are not spendable yet with their reasons and the total.
ETicked {
    id: b
    property var vm
    /// The coin's unit, the same in every language.
    readonly property string unit: "MURA"
    readonly property bool _wide: width >= Theme.px(560)
    // All cells in one row when they fit at 180 each, else three to a row
    // (four cells two), and two below the width of three.
    readonly property int _perRow: width >= vm.cells.length * Theme.px(180) ? vm.cells.length
                                   : vm.cells.length === 4 || width < 3 * Theme.px(180) ? 2 : 3
    implicitWidth: 0
    implicitHeight: col.implicitHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.deskOvAvailable()
    ColumnLayout {
        id: col
        width: parent.width
        spacing: 0
        GridLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(32); Layout.rightMargin: Theme.px(32); Layout.topMargin: Theme.px(24)
            columns: b._wide ? 2 : 1
            columnSpacing: Theme.px(24); rowSpacing: Theme.px(16)
            ColumnLayout {
                id: left
                Layout.fillWidth: true
                // The row's width decides, never the amount: the amount fits itself to it.
                Layout.preferredWidth: 0
                spacing: Theme.px(8)
                RowLayout {
                    spacing: Theme.px(8)
                    EText { text: L10n.deskOvAvailable(); role: "bodyDim" }
                    EBadge {
                        objectName: "overview-updating"
                        visible: b.vm.updating
                        label: L10n.deskOvUpdating()
                        busy: true; live: true
                    }
                    EBadge {
                        objectName: "overview-offline"
                        visible: b.vm.offline
                        label: L10n.netOfflineWord()
                    }
                }
                Rectangle {
                    visible: b.vm.loading
                    implicitWidth: Theme.px(260); implicitHeight: Theme.px(40)
                    radius: Theme.px(6); color: Theme.track
                }
                Item {
                    id: amountBox
                    visible: !b.vm.loading
                    Layout.fillWidth: true
                    implicitHeight: amountRow.height
                    // The display style the amount is fitted in; never shown.
                    EText { id: displayProbe; visible: false; role: "display"; tabular: true; Accessible.ignored: true }
                    readonly property real fitted: DesignText.fitFontSize(
                        b.vm.amountWhole + b.vm.amountRest, displayProbe.font, [44, 28, 22], Theme.scale,
                        amountBox.width, unitText.implicitWidth + Theme.px(10))
                    ExactAmountTip {
                        objectName: "balance-exact"
                        exact: b.vm.amountExact
                        catalogue: L10n.catalogue
                        hidden: b.vm.hideAmounts
                        Row {
                            id: amountRow
                            objectName: "balance-row"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: b.vm.amountExact
                            EText {
                                id: whole
                                objectName: "balance-whole"
                                text: b.vm.amountWhole
                                role: "display"
                                fontSize: amountBox.fitted
                                tabular: true
                                color: b.vm.updating ? Theme.textDim : Theme.text
                                Accessible.ignored: true
                            }
                            EText {
                                text: b.vm.amountRest
                                role: "display"
                                fontSize: amountBox.fitted
                                tabular: true
                                color: Theme.textDim
                                Accessible.ignored: true
                            }
                            Item { width: Theme.px(10); height: 1 }
                            EText {
                                id: unitText
                                anchors.baseline: whole.baseline
                                text: b.unit
                                role: "mono"; monoSize: 14
                                font.weight: Font.Medium
                                Accessible.ignored: true
                            }
                        }
                    }
                }
                Item {
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.px(8)
                    implicitHeight: trace.implicitHeight
                    BalanceTrace {
                        id: trace
                        height: parent.height
                        width: b.vm.loading ? Theme.px(260) : Math.max(0, Math.min(amountRow.width, parent.width))
                    }
                }
                EText {
                    objectName: "balance-empty-hint"
                    visible: b.vm.empty
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: L10n.deskOvEmptyHint()
                    role: "small"
                }
            }
            ColumnLayout {
                spacing: Theme.px(8)
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignTop
                RowLayout {
                    spacing: Theme.px(8)
                    EButton {
                        objectName: "overview-receive-mura"
                        visible: b.vm.empty
                        icon: "qr"
                        text: L10n.deskOvReceiveMura()
                        Accessible.name: text
                        onClicked: Desk.nav.go("receive", undefined)
                    }
                    EButton {
                        objectName: "overview-send"
                        visible: !b.vm.empty
                        kind: E.Secondary
                        enabled: !b.vm.nodeDown
                        text: L10n.deskOvSend()
                        Accessible.name: text
                        onClicked: Desk.nav.go("send", undefined)
                    }
                    EButton {
                        objectName: "overview-receive"
                        visible: !b.vm.empty
                        kind: E.Secondary; icon: "qr"
                        text: L10n.deskOvReceive()
                        Accessible.name: text
                        onClicked: Desk.nav.go("receive", undefined)
                    }
                }
                EText {
                    visible: b.vm.nodeDown && !b.vm.empty
                    Layout.maximumWidth: Theme.px(240)
                    wrapMode: Text.Wrap
                    text: L10n.deskOvSendWaitsNode()
                    role: "small"
                }
            }
        }
        EDivider { Layout.fillWidth: true; Layout.topMargin: Theme.px(20) }
        // The cells are placed by hand, not by a layout: a wrapped label in a
        // layout keeps the width it had when first laid out (before the panel
        // was sized, or before the balance arrived), and the layout keeps the
        // height it reported for that width, so its second line ran into the
        // amount below. Here each label gets its cell's final width, and each
        // row is as tall as its tallest label, so the amounts of a row share
        // one line under labels of one line and of two.
        Item {
            id: grid
            objectName: "balance-cells"
            Layout.fillWidth: true
            readonly property int perRow: Math.max(1, b._perRow)
            readonly property int rows: Math.ceil(cellRepeater.count / perRow)
            /// How many cells row `r` holds: the last row may hold fewer, and
            /// its cells share the whole width between them.
            function inRow(r) { return Math.min(perRow, cellRepeater.count - r * perRow) }
            // Each row's tallest label and amount; read again when a cell's change.
            readonly property var rowParts: {
                const labels = [], amounts = [];
                for (let i = 0; i < cellRepeater.count; ++i) {
                    const c = cellRepeater.itemAt(i);
                    if (!c) continue;
                    const r = Math.floor(i / perRow);
                    labels[r] = Math.max(labels[r] || 0, c.labelNeed);
                    amounts[r] = Math.max(amounts[r] || 0, c.amountNeed);
                }
                const tops = [], heights = [];
                let y = 0;
                for (let r = 0; r < rows; ++r) {
                    tops[r] = y;
                    heights[r] = Theme.px(16) + (labels[r] || 0) + Theme.px(4) + (amounts[r] || 0) + Theme.px(16);
                    y += heights[r];
                }
                return { labels: labels, tops: tops, heights: heights, height: y };
            }
            implicitHeight: rowParts.height
            Repeater {
                id: cellRepeater
                model: b.vm.cells
                delegate: Item {
                    id: cell
                    required property var modelData
                    required property int index
                    readonly property int _row: Math.floor(index / grid.perRow)
                    readonly property int _col: index % grid.perRow
                    readonly property int _inRow: grid.inRow(_row)
                    readonly property bool _lastInRow: _col === _inRow - 1
                    readonly property bool _lastRow: _row === grid.rows - 1
                    // The first cell of a row starts where the head does; the
                    // others keep clear of the divider before them.
                    readonly property real _padLeft: Theme.px(_col === 0 ? 32 : 20)
                    readonly property real _padRight: Theme.px(20)
                    readonly property real _inner: Math.max(0, width - _padLeft - _padRight)
                    readonly property real labelNeed: Math.ceil(Math.max(iconBox.height, label.height))
                    readonly property real amountNeed: Math.ceil(modelData.loading ? placeholder.height : amount.height)
                    readonly property real _amountY: Theme.px(16) + (grid.rowParts.labels[_row] || 0) + Theme.px(4)
                    x: Math.round(_col * grid.width / _inRow)
                    y: Math.round(grid.rowParts.tops[_row] || 0)
                    width: Math.round((_col + 1) * grid.width / _inRow) - x
                    height: grid.rowParts.heights[_row] || (_amountY + amountNeed + Theme.px(16))
                    Rectangle {
                        objectName: "balance-divider-right-" + cell.index
                        visible: !cell._lastInRow
                        x: cell.width - width
                        width: 1; height: cell.height
                        color: Theme.line
                    }
                    Rectangle {
                        objectName: "balance-divider-below-" + cell.index
                        visible: !cell._lastRow
                        y: cell.height - height
                        width: cell.width; height: 1
                        color: Theme.line
                    }
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.label + ": " + modelData.amount
                    // The cell's icon in a square of 16: the confirming cell's
                    // ring counts one of the confirmations a payment needs.
                    Item {
                        id: iconBox
                        objectName: "balance-icon-" + cell.index
                        x: cell._padLeft
                        y: Theme.px(16)
                        width: Theme.px(16); height: Theme.px(16)
                        readonly property string kind: cell.modelData.icon
                        ERing {
                            anchors.centerIn: parent
                            visible: cell.modelData.icon === "ring"
                            size: 16; done: 1; needed: b.vm.minConfirmations > 0 ? b.vm.minConfirmations : 6
                            Accessible.ignored: true
                        }
                        EIcon {
                            anchors.centerIn: parent
                            visible: cell.modelData.icon !== "ring"
                            size: 14
                            name: cell.modelData.icon === "pen" ? "edit" : cell.modelData.icon
                            color: Theme.textDim
                        }
                    }
                    EText {
                        id: label
                        objectName: "balance-label-" + cell.index
                        x: cell._padLeft + iconBox.width + Theme.px(6)
                        y: Theme.px(16)
                        width: Math.max(0, cell.width - cell._padRight - x)
                        text: cell.modelData.label; role: "small"
                        maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                    Rectangle {
                        id: placeholder
                        visible: cell.modelData.loading
                        x: cell._padLeft
                        y: Math.round(cell._amountY)
                        width: Theme.px(90); height: Theme.px(16)
                        radius: Theme.px(4); color: Theme.track
                    }
                    EText {
                        id: amount
                        objectName: "balance-cell-" + cell.index
                        visible: !cell.modelData.loading
                        x: cell._padLeft
                        y: Math.round(cell._amountY)
                        width: cell._inner
                        text: cell.modelData.amount
                        role: "mono"; monoSize: 16
                        color: cell.modelData.zero || b.vm.updating ? Theme.textFaint : Theme.text
                        fontSizeMode: Text.HorizontalFit; minimumPixelSize: Theme.px(12)
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}

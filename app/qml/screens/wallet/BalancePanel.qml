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
    readonly property int _perRow: width >= vm.cells.length * Theme.px(180) ? vm.cells.length
                                   : vm.cells.length === 4 ? 2 : 3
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
        GridLayout {
            Layout.fillWidth: true
            columns: b._perRow
            columnSpacing: 0; rowSpacing: 0
            Repeater {
                model: b.vm.cells
                delegate: ColumnLayout {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    // Every cell takes its row's height, so the amounts share one
                    // line under labels of one line and of two.
                    Layout.fillHeight: true
                    Layout.leftMargin: Theme.px(index % b._perRow === 0 ? 32 : 20)
                    Layout.rightMargin: Theme.px(20)
                    Layout.topMargin: Theme.px(16); Layout.bottomMargin: Theme.px(16)
                    spacing: Theme.px(4)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.label + ": " + modelData.amount
                    RowLayout {
                        Layout.fillWidth: true
                        // Takes what a taller label of the row leaves over, at its top.
                        Layout.fillHeight: true
                        spacing: Theme.px(6)
                        // The cell's icon in a square of 16: the confirming cell's
                        // ring counts one of the confirmations a payment needs.
                        Item {
                            objectName: "balance-icon-" + index
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: Theme.px(16); Layout.preferredHeight: Theme.px(16)
                            readonly property string kind: modelData.icon
                            ERing {
                                anchors.centerIn: parent
                                visible: modelData.icon === "ring"
                                size: 16; done: 1; needed: b.vm.minConfirmations > 0 ? b.vm.minConfirmations : 6
                                Accessible.ignored: true
                            }
                            EIcon {
                                anchors.centerIn: parent
                                visible: modelData.icon !== "ring"
                                size: 14
                                name: modelData.icon === "pen" ? "edit" : modelData.icon
                                color: Theme.textDim
                            }
                        }
                        EText {
                            objectName: "balance-label-" + index
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            verticalAlignment: Text.AlignTop
                            text: modelData.label; role: "small"
                            maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                    }
                    Rectangle {
                        visible: modelData.loading
                        implicitWidth: Theme.px(90); implicitHeight: Theme.px(16)
                        radius: Theme.px(4); color: Theme.track
                    }
                    EText {
                        objectName: "balance-cell-" + index
                        visible: !modelData.loading
                        Layout.fillWidth: true
                        text: modelData.amount
                        role: "mono"; monoSize: 16
                        color: modelData.zero || b.vm.updating ? Theme.textFaint : Theme.text
                        fontSizeMode: Text.HorizontalFit; minimumPixelSize: Theme.px(12)
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Wallet

// One payment as a row: its mark, title and second line, status, time and
// amount. Below 560 units (or when asked) the row is stacked: the status
// goes under the title and the day and clock under the amount. A row that
// edits labels has a pen after its title that opens an editor in its place.
FocusScope {
    id: r
    property var row: ({})
    property bool stacked: false
    property bool selected: false
    property bool finalizable: false
    /// The row offers the label pen and edits the label in place.
    property bool labelEditable: false
    signal activated()
    signal finalize()
    readonly property bool _stack: stacked || width < Theme.px(560)
    readonly property color _amountColor: row.cancelled ? Theme.textFaint : row.asked ? Theme.text
                                          : row.incoming ? Theme.ok : Theme.text
    objectName: "tx-" + row.txId
    implicitHeight: Theme.px(_stack ? 60 : 56)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: row.spoken || ""
    Accessible.selected: selected
    Keys.onReturnPressed: r.activated()
    Keys.onSpacePressed: r.activated()
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        color: r.selected ? Theme.pressed : ma.containsMouse ? Theme.hover : "transparent"
    }
    FocusRing { anchors.fill: parent; visible: r.activeFocus }
    HoverHandler { id: rowHover }
    MouseArea {
        id: ma
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        // A click outside an open label editor saves it, as leaving it does.
        onClicked: {
            if (TxLabelEditing.key !== "") TxLabelEditing.commit(TxLabelEditing.key, TxLabelEditing.place)
            r.activated()
        }
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.px(12); anchors.rightMargin: Theme.px(12)
        spacing: Theme.px(12)
        TxIcon {
            row: r.row
            Layout.preferredWidth: Theme.px(36); Layout.preferredHeight: Theme.px(36)
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 16
            spacing: Theme.px(2)
            RowLayout {
                visible: !labelEditor.active
                Layout.fillWidth: true
                spacing: Theme.px(4)
                EText {
                    id: titleText
                    objectName: "tx-title-" + r.row.txId
                    // A plain address stands as the title: monospace, cut in
                    // the middle, the whole address in its tooltip.
                    readonly property string address: r.row.titleAddress || ""
                    readonly property string tip: (r.row.whoTip || "") !== "" ? r.row.whoTip : address
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)  // a layout gives whole pixels
                    text: r.row.title || ""
                    role: address !== "" ? "mono" : "label"
                    monoSize: 13
                    elide: address !== "" ? Text.ElideMiddle : Text.ElideRight
                    maximumLineCount: 1
                    Accessible.ignored: true
                    HoverHandler { id: titleHover; enabled: titleText.tip !== "" }
                    Loader {
                        anchors.fill: parent
                        active: titleHover.hovered
                        sourceComponent: ETipPopup {
                            objectName: "tx-who-tip-" + r.row.txId
                            visible: true
                            text: titleText.tip
                            mono: (r.row.whoTip || "") === ""
                        }
                    }
                }
                // Shown while the row is hovered, focused or open; reachable by
                // the keyboard always.
                TxPen {
                    id: pen
                    objectName: "tx-row-pen-" + r.row.txId
                    visible: r.labelEditable && r.row.labelEditable === true
                    Layout.preferredHeight: Theme.px(20)
                    alwaysVisible: r.selected || rowHover.hovered || r.activeFocus
                    hasLabel: (r.row.label || "") !== ""
                    onClicked: TxLabelEditing.open(r.row.key, "row", r.row.label || "")
                }
                Item { Layout.fillWidth: true }
            }
            Loader {
                id: labelEditor
                active: r.labelEditable && TxLabelEditing.key === r.row.key && TxLabelEditing.place === "row"
                visible: active
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.px(30)
                sourceComponent: TxLabelField {
                    objectName: "tx-row-label-field-" + r.row.txId
                    siteKey: r.row.key
                    sitePlace: "row"
                    initial: r.row.label || ""
                    // Enter or Escape: the pen takes the focus back once the field is gone.
                    onClosedByKey: Qt.callLater(() => pen.forceActiveFocus())
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(6)
                Loader {
                    active: r._stack
                    visible: active
                    sourceComponent: TxStateMark {
                        row: r.row
                        size: 15
                    }
                }
                EText {
                    id: stackLine
                    objectName: "tx-line-" + r.row.txId
                    readonly property bool deviceInfo: r._stack && (r.row.deviceInfo || "") !== ""
                    readonly property bool withWho: r._stack && (r.row.whoAfter || "") !== ""
                    Layout.fillWidth: !withWho && !deviceInfo
                    Layout.maximumWidth: withWho || deviceInfo ? Math.ceil(implicitWidth) : -1
                    text: (r._stack ? r.row.status : r.row.detail) || ""
                    role: "small"
                    color: !r._stack ? Theme.textDim
                           : r.row.tone === E.ToneOk ? Theme.textDim : Theme.toneStrong(r.row.tone)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
                // Stacked too, the status a linked device reported stands after the word.
                Loader {
                    active: stackLine.deviceInfo
                    visible: active
                    sourceComponent: EInfoHint {
                        objectName: "tx-device-info-" + r.row.txId
                        text: r.row.deviceInfo || ""
                        Accessible.name: r.row.deviceSpoken || ""
                    }
                }
                // Stacked, the status is followed by who the payment is with.
                EText {
                    objectName: "tx-who-" + r.row.txId
                    visible: r._stack && (r.row.whoAfter || "") !== ""
                    Layout.fillWidth: true
                    text: r.row.whoAfter || ""
                    role: "small"
                    color: Theme.textDim
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
                Loader {
                    active: !r._stack && r.row.manual === true
                    visible: active
                    sourceComponent: ManualTag {
                        objectName: "tx-manual-" + r.row.txId
                        tip: r.row.manualTip || ""
                        Accessible.ignored: true
                    }
                }
            }
        }
        RowLayout {
            visible: !r._stack
            Layout.fillWidth: true
            Layout.preferredWidth: 10
            spacing: Theme.px(8)
            TxStateMark {
                objectName: "tx-mark-" + r.row.txId
                row: r.row
            }
            EText {
                id: statusWord
                objectName: "tx-status-" + r.row.txId
                readonly property bool deviceInfo: (r.row.deviceInfo || "") !== ""
                visible: !(r.finalizable && r.row.finalize && (ma.containsMouse || r.activeFocus))
                Layout.fillWidth: !deviceInfo
                Layout.maximumWidth: deviceInfo ? implicitWidth : -1
                text: r.row.status || ""
                role: "small"
                color: r.row.tone === E.ToneOk ? Theme.textDim : Theme.toneStrong(r.row.tone)
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            // The status a linked device reported, until the chain has the payment.
            Loader {
                active: statusWord.deviceInfo
                visible: active && statusWord.visible
                sourceComponent: EInfoHint {
                    objectName: "tx-device-info-" + r.row.txId
                    text: r.row.deviceInfo || ""
                    Accessible.name: r.row.deviceSpoken || ""
                }
            }
            Item { visible: statusWord.deviceInfo; Layout.fillWidth: true }
            Loader {
                active: r.finalizable && r.row.finalize === true && (ma.containsMouse || r.activeFocus)
                visible: active
                sourceComponent: EButton {
                    objectName: "tx-finalize-" + r.row.txId
                    kind: E.Ghost; size: E.Inline; icon: "document"
                    text: L10n.deskTxFinalize()
                    Accessible.name: text
                    onClicked: r.finalize()
                }
            }
        }
        EText {
            visible: !r._stack
            Layout.preferredWidth: Theme.px(52)
            horizontalAlignment: Text.AlignRight
            text: r.row.time || ""
            role: "mono"; monoSize: 12
            color: Theme.textDim
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.preferredWidth: Theme.px(150)
            Layout.fillWidth: false
            spacing: 0
            EText {
                objectName: "tx-amount-" + r.row.txId
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: r.row.amount || ""
                role: "mono"; monoSize: 14
                color: r._amountColor
                font.strikeout: r.row.cancelled === true
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Theme.px(10)
                Accessible.ignored: true
            }
            EText {
                objectName: "tx-sub-" + r.row.txId
                Layout.fillWidth: true
                visible: text !== ""
                horizontalAlignment: Text.AlignRight
                // Stacked, the day and clock stand there, unless the payment is still unpaid.
                text: r._stack && !(r.row.asked === true && (r.row.sub || "") !== "") ? (r.row.compactTime || "")
                                                                                     : (r.row.sub || "")
                role: "caption"
                Accessible.ignored: true
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet
import Korvo.Screens.Settings
import Korvo.Screens.Pairing

// One payment in full: amount and who, where it stands now, its progress,
// its facts and technical details, and the actions that still apply.
ColumnLayout {
    id: d
    property alias txId: vm.txId
    property bool drawTitle: false
    property bool _more: false
    /// The facts and the technical facts stand on one label column.
    readonly property real _factLabels: 120
    /// A message for the user; the screen that holds the detail shows it.
    signal toast(int tone, string title, string text)
    objectName: "tx-detail"
    spacing: Theme.px(12)
    TxDetailModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => d.toast(tone, title, text)
    }
    // Drawn under a page that names the kind of payment, the title row holds
    // the label alone, or the label's field while it is added.
    TxLabelTitle {
        id: title
        visible: d.drawTitle || (vm.row.label || "") !== "" || title.editing
        showFallback: d.drawTitle
        Layout.fillWidth: true
        vm: vm
        bareFocus: labelButton
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.px(12)
        TxIcon {
            row: vm.row
            size: 44
            Layout.preferredWidth: Theme.px(44); Layout.preferredHeight: Theme.px(44)
        }
        ColumnLayout {
            id: head
            Layout.fillWidth: true
            spacing: Theme.px(2)
            // The amount takes the largest of its sizes that fits the column.
            EText { id: amountProbe; visible: false; role: "mono"; font.weight: 500; Accessible.ignored: true }
            readonly property real fitted: DesignText.fitFontSize(vm.row.amount || "", amountProbe.font, [22, 18, 16, 14],
                                                                  Theme.scale, head.width, 0)
            EText {
                objectName: "tx-detail-amount"
                Layout.fillWidth: true
                text: vm.row.amount || ""
                role: "mono"; monoSize: head.fitted
                font.weight: 500
                elide: Text.ElideRight
                color: vm.row.cancelled ? Theme.textFaint : vm.row.asked ? Theme.text
                       : vm.row.incoming ? Theme.ok : Theme.text
            }
            EText {
                objectName: "tx-detail-unpaid"
                visible: vm.unpaidCaption !== ""
                text: vm.unpaidCaption
                role: "small"
            }
            // Who it is with; the party stands apart from the words around
            // it, a bare address in the monospace face.
            Row {
                objectName: "tx-detail-who"
                Layout.fillWidth: true
                spacing: 0
                Accessible.role: Accessible.StaticText
                Accessible.name: vm.whoLine
                readonly property var parts: vm.whoParts
                readonly property real _room: Math.max(0, width - whoBefore.implicitWidth - whoAfter.implicitWidth)
                EText {
                    id: whoBefore
                    text: parent.parts.before || ""
                    role: "bodyDim"
                    Accessible.ignored: true
                }
                EText {
                    id: whoParty
                    objectName: "tx-detail-who-party"
                    anchors.baseline: whoBefore.baseline
                    width: Math.min(implicitWidth, parent._room)
                    text: parent.parts.party || ""
                    role: parent.parts.address ? "mono" : "body"
                    // The mono face has tabular, slashed-zero figures of its own.
                    monoSize: 12
                    elide: Text.ElideMiddle
                    Accessible.ignored: true
                }
                EText {
                    id: whoAfter
                    anchors.baseline: whoBefore.baseline
                    text: parent.parts.after || ""
                    role: "bodyDim"
                    Accessible.ignored: true
                }
            }
            EText {
                objectName: "tx-detail-who-tip"
                visible: vm.whoTip !== ""
                Layout.fillWidth: true
                text: vm.whoTip
                role: "small"
                color: Theme.textFaint
                wrapMode: Text.Wrap
            }
        }
    }
    Rectangle {
        objectName: "tx-detail-status"
        // An invoice payment's state is told by its invoice block, when one shows.
        visible: vm.showStatus && !(vm.row.invoice && invoiceSlot.visible)
        Layout.fillWidth: true
        implicitHeight: statusCol.implicitHeight + Theme.px(24)
        radius: Theme.px(10)
        color: Theme.raised; border.color: Theme.line
        ColumnLayout {
            id: statusCol
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            anchors.margins: Theme.px(12)
            spacing: Theme.px(6)
            RowLayout {
                spacing: Theme.px(8)
                TxStateMark { objectName: "tx-detail-mark"; row: vm.row }
                EBadge { objectName: "tx-detail-badge"; visible: vm.badge !== ""; label: vm.badge; tone: vm.badgeTone }
                EText { text: vm.row.status || ""; role: "label"; color: Theme.toneStrong(vm.row.tone || 0) }
            }
            EText { objectName: "tx-detail-now"; Layout.fillWidth: true; text: vm.nowText; wrapMode: Text.Wrap }
            DeskCancelNote {
                objectName: "tx-detail-hold"
                visible: vm.holdLine !== ""
                Layout.fillWidth: true
                text: vm.holdLine
                section: "receiving"
            }
        }
    }
    // The paired contact's keys or relay hold an outgoing payment up.
    ENotice {
        objectName: "tx-mailbox-notice"
        visible: vm.mailboxNoticeTitle !== ""
        Layout.fillWidth: true
        tone: E.ToneWarn; icon: "warning"
        title: vm.mailboxNoticeTitle
        text: vm.mailboxNoticeText
    }
    ENotice {
        objectName: "tx-withdrawal-notice"
        visible: vm.withdrawalNotice !== ""
        Layout.fillWidth: true
        tone: E.ToneInfo; icon: "info"
        title: vm.withdrawalNotice
        text: L10n.reqReceivedWaitingBody()
    }
    TxInvoiceSlot { id: invoiceSlot; Layout.fillWidth: true; txId: d.txId; onToast: (tone, title, text) => d.toast(tone, title, text) }
    EText {
        visible: vm.showTimeline
        text: L10n.deskTxSubProgress()
        role: "label"
        Layout.topMargin: Theme.px(12)
        Accessible.role: Accessible.Heading
    }
    Repeater {
        model: vm.showTimeline ? vm.steps : []
        delegate: RowLayout {
            required property var modelData
            required property int index
            objectName: "tx-step-" + index
            Layout.fillWidth: true
            spacing: Theme.px(12)
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.title + (modelData.note === "" ? "" : ", " + modelData.note)
            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: Theme.px(20); Layout.preferredHeight: Theme.px(20)
                radius: width / 2
                color: modelData.state === 0 ? Theme.ok : "transparent"
                border.width: modelData.state === 0 ? 0 : Theme.px(2)
                border.color: modelData.state === 1 ? Theme.accent : Theme.line
                EIcon { anchors.centerIn: parent; visible: modelData.state === 0; name: "check"; size: 13; color: Theme.onAccent }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                // Both wrap within the detail's width: a long note would
                // otherwise widen the whole detail past its pane.
                EText {
                    objectName: "tx-step-title-" + index
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: modelData.title
                    role: modelData.state === 2 ? "bodyDim" : "label"
                    Accessible.ignored: true
                }
                EText {
                    objectName: "tx-step-note-" + index
                    visible: modelData.note !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: modelData.note; role: "small"; Accessible.ignored: true
                }
            }
            EText { text: modelData.time; role: "mono"; monoSize: 12; color: Theme.textDim; Accessible.ignored: true }
        }
    }
    // The facts' bar: their heading, and the buttons that add to them.
    RowLayout {
        objectName: "tx-facts-bar"
        Layout.fillWidth: true
        Layout.topMargin: Theme.px(12)
        spacing: Theme.px(4)
        EText {
            Layout.fillWidth: true
            text: L10n.deskTxFactsTitle()
            font.pixelSize: Theme.fs(14); font.weight: 600
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        EButton {
            objectName: "tx-details-open"
            visible: vm.detailsOffered
            kind: E.Ghost
            size: E.Inline
            icon: vm.detailsHad ? "edit" : "plus"
            text: vm.detailsHad ? L10n.deskTxDetailsEdit() : L10n.deskTxDetailsAdd()
            onClicked: detailsDialog.openFor(vm.txId)
        }
        // Opens the label's field in the title.
        EButton {
            id: labelButton
            objectName: "tx-facts-label"
            visible: vm.labelEditable
            kind: E.Ghost
            size: E.Inline
            icon: (vm.row.label || "") !== "" ? "edit" : "plus"
            text: (vm.row.label || "") !== "" ? L10n.deskTxLabelEdit() : L10n.deskTxLabelAdd()
            Accessible.name: text
            onClicked: title.open()
        }
    }
    TxDetailsDialog {
        id: detailsDialog
        onToast: (tone, title, text) => d.toast(tone, title, text)
    }
    TxFactLines {
        objectName: "tx-detail-facts"
        Layout.fillWidth: true
        facts: vm.facts
        labelWidth: d._factLabels
    }
    // A field other than the label typed by hand: the first of them says so.
    ManualTag {
        objectName: "tx-detail-manual"
        visible: vm.row.manual === true
        tip: vm.row.manualTip || ""
    }
    EButton {
        objectName: "tx-add-contact"
        visible: vm.contactOffered
        kind: E.Ghost; size: E.Inline
        icon: "people"
        text: L10n.txDetailsAddToContacts()
        Accessible.name: text
        onClicked: Desk.nav.go("contacts", vm.contactArgs)
    }
    PairedFromButtons { Layout.fillWidth: true; txId: vm.txId; onToast: (tone, title, text) => d.toast(tone, title, text) }
    ColumnLayout {
        objectName: "tx-device-note"
        visible: vm.deviceNote !== ""
        Layout.fillWidth: true
        spacing: Theme.px(4)
        EText { Layout.fillWidth: true; text: vm.deviceNote; role: "small"; wrapMode: Text.Wrap }
        EText { visible: vm.deviceHeld !== ""; Layout.fillWidth: true; text: vm.deviceHeld; role: "small"; color: Theme.textDim; wrapMode: Text.Wrap }
    }
    // With technical details switched on in Advanced they fold out under
    // their title; otherwise a More/Less link shows them.
    EDetails {
        objectName: "tx-detail-tech-details"
        visible: vm.techFoldOut
        Layout.fillWidth: true
        title: L10n.deskTxTechTitle()
        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(8)
            Loader { Layout.fillWidth: true; active: vm.techFoldOut; sourceComponent: techBlock }
        }
    }
    ELink {
        objectName: "tx-detail-more"
        visible: !vm.techFoldOut
        text: d._more ? L10n.deskTxLess() : L10n.deskTxMore()
        Accessible.name: text
        onClicked: d._more = !d._more
    }
    Loader {
        objectName: "tx-detail-tech-more"
        Layout.fillWidth: true
        visible: active
        active: !vm.techFoldOut && d._more
        sourceComponent: techBlock
    }
    Component {
        id: techBlock
        ColumnLayout {
            spacing: Theme.px(8)
            TxFactLines {
                objectName: "tx-detail-tech"
                Layout.fillWidth: true
                facts: vm.techFacts
                labelWidth: d._factLabels
            }
            EButton {
                objectName: "tx-copy-explorer"
                visible: vm.explorerLink !== ""
                kind: E.Ghost; size: E.Inline
                icon: copiedLink.running ? "check" : "copy"
                text: L10n.txDetailsExplorerLink()
                Accessible.name: text
                onClicked: if (DesignText.copy(vm.explorerLink)) copiedLink.restart()
            }
        }
    }
    DeskLinkOffer {
        objectName: "tx-other-wallet-offer"
        Layout.fillWidth: true
        on: vm.otherWalletOffer
        text: vm.incoming ? L10n.deskDevOfferReceived() : L10n.offerLinkOtherWallet()
    }
    Timer { id: copiedLink; interval: 1500 }
    EDivider { visible: actionsRow.visible; Layout.fillWidth: true; Layout.topMargin: Theme.px(20) }
    RowLayout {
        id: actionsRow
        visible: vm.canCancel || vm.canSendAgain || vm.canPostAgain || vm.canFinalize
        spacing: Theme.px(8)
        EButton {
            objectName: "tx-cancel"
            visible: vm.canCancel
            size: E.Sm
            kind: vm.cancelDanger ? E.Danger : E.Ghost
            busy: vm.busy; enabled: !vm.busy
            text: vm.busy ? L10n.deskTxCancelling() : vm.incoming ? L10n.deskTxCancelIncoming() : L10n.deskTxCancelOutgoing()
            Accessible.name: text
            onClicked: confirm.open()
        }
        EButton {
            objectName: "tx-send-again"
            visible: vm.canSendAgain
            size: E.Sm; enabled: !vm.busy
            text: L10n.deskTxSendAgain()
            Accessible.name: text
            onClicked: vm.sendAgain()
        }
        EButton {
            objectName: "tx-post-again"
            visible: vm.canPostAgain
            size: E.Sm; enabled: !vm.busy
            text: L10n.deskTxBroadcastAgain()
            Accessible.name: text
            onClicked: vm.postAgain()
        }
        EButton {
            objectName: "tx-finalize"
            visible: vm.canFinalize
            size: E.Sm; icon: "document"
            text: L10n.deskTxFinalize()
            Accessible.name: text
            onClicked: Desk.nav.go("finalize", undefined)
        }
    }
    DeskCancelNote {
        objectName: "tx-cancel-note"
        visible: vm.cancelNote !== ""
        Layout.fillWidth: true
        text: vm.cancelNote
        section: vm.incoming ? "receiving" : "sending"
    }
    EDialog {
        id: confirm
        objectName: "tx-cancel-dialog"
        tone: E.ToneRisk
        title: vm.incoming ? L10n.deskTxCancelIncomingTitle() : L10n.deskTxCancelOutgoingTitle()
        text: vm.cancelQuestion
        closeLabel: L10n.commonClose()
        body: DeskCancelNote {
            objectName: "tx-cancel-dialog-note"
            section: vm.incoming ? "receiving" : "sending"
            dialog: confirm
        }
        actions: [
            EButton {
                objectName: "tx-cancel-keep"
                kind: E.Secondary; size: E.Sm
                text: L10n.deskTxCancelKeep()
                Accessible.name: text
                onClicked: confirm.close()
            },
            EButton {
                objectName: "tx-cancel-confirm"
                kind: E.Danger; size: E.Sm
                text: vm.incoming ? L10n.deskTxCancelIncoming() : L10n.deskTxCancelOutgoing()
                Accessible.name: text
                onClicked: { confirm.close(); vm.cancel() }
            }
        ]
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet
import Korvo.Screens.Invoices

// One incoming invoice before anything is paid: who asks, how much leaves
// the wallet with the fee, the balance after, where it goes, the message
// and every warning that applies; approve or decline it here.
Item {
    id: screen
    property var arg
    objectName: "invoice-review-screen"
    function back() { Desk.nav.go("invoices", "pay") }
    InvoiceReviewModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        invoiceId: typeof screen.arg === "string" ? screen.arg : ""
        // The window's own queue: a payment's toast outlives the screen it leaves for the Pay tab.
        onToast: (tone, title, text) => Desk.toast(text === "" ? title : title + "\n" + text, tone)
        onPaid: Desk.nav.go("invoices", "pay")
        onDeclined: (done) => { if (done) Desk.nav.go("invoices", "pay") }
    }
    readonly property var inv: vm.invoice
    ApproveInvoiceDialog { id: approve; model: vm }
    DeclineInvoiceDialog { id: decline; model: vm; issuer: screen.inv.name ?? "" }
    EPage {
        id: page
        anchors.fill: parent
        title: L10n.reqTitle()
        widthClass: E.Mid
        scroll: true
        backLabel: L10n.deskInvPayerBack()
        Component.onCompleted: page.onBack = function() { screen.back() }
        ESpinner {
            visible: !vm.loaded
            anchors.horizontalCenter: parent.horizontalCenter
            y: Theme.px(40)
            size: 24
        }
        ColumnLayout {
            objectName: "invoice-review-gone"
            visible: vm.gone
            width: parent.width
            spacing: Theme.px(24)
            ENotice { Layout.fillWidth: true; title: L10n.invoiceGone() }
            InvButton {
                Layout.alignment: Qt.AlignRight
                kind: E.Secondary; size: E.Md; minWidth: 176
                text: L10n.deskInvPayerBack()
                onClicked: screen.back()
            }
        }
        ColumnLayout {
            id: body
            visible: vm.loaded && !vm.gone
            width: parent.width
            spacing: Theme.px(12)
            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.px(8)
                spacing: Theme.px(12)
                EAvatar { name: screen.inv.name ?? ""; size: 40 }
                EText {
                    Layout.fillWidth: true
                    role: "h2"
                    text: L10n.invoiceReviewAsks(screen.inv.name ?? "")
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                }
                InvStateBadge { visible: !vm.open; row: screen.inv }
            }
            ENotice {
                visible: vm.open
                Layout.fillWidth: true
                tone: E.ToneWarn; icon: "lock"
                title: L10n.deskInvPayerSafetyTitle()
                text: L10n.deskInvPayerSafetyText()
            }
            ENotice {
                objectName: "invoice-review-unverified"
                visible: vm.open && screen.inv.unverified === true
                Layout.fillWidth: true
                tone: E.ToneWarn; icon: "warning"
                title: L10n.deskInvPayerUnverified()
                text: L10n.deskInvPayerUnverifiedText()
            }
            ENotice {
                objectName: "invoice-review-same-bill"
                visible: vm.sameBillTitle !== ""
                Layout.fillWidth: true
                tone: E.ToneRisk
                title: vm.sameBillTitle
                text: L10n.deskInvPayerSameBillText()
            }
            ENotice {
                objectName: "invoice-review-short"
                visible: vm.isShort
                Layout.fillWidth: true
                tone: E.ToneRisk
                title: L10n.deskInvPayerShort()
                text: vm.shortText
            }
            ENotice {
                objectName: "invoice-review-node-down"
                visible: vm.open && vm.nodeDown
                Layout.fillWidth: true
                tone: E.ToneRisk; icon: "node"
                title: L10n.deskInvPayerNodeDownTitle()
                text: L10n.deskInvPayerNodeDownText()
            }
            ENotice {
                objectName: "invoice-review-ended"
                visible: !vm.open
                Layout.fillWidth: true
                icon: "lock"
                title: vm.endedText
            }
            GridLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(4)
                columns: body.width >= Theme.px(760) ? 2 : 1
                columnSpacing: Theme.px(16); rowSpacing: Theme.px(16)
                EPanel {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    ColumnLayout {
                        width: parent ? parent.width : 0
                        spacing: Theme.px(4)
                        EText { role: "small"; color: Theme.textDim; text: L10n.deskInvYouPay() }
                        PayAmount { objectName: "invoice-review-amount"; amount: screen.inv.amount ?? ""; size: 28 }
                        EFacts {
                            Layout.fillWidth: true
                            Layout.topMargin: Theme.px(12)
                            labelWidth: 110
                            facts: {
                                const rows = [
                                    { label: L10n.deskInvPayerFee(), value: screen.inv.fee ?? "" },
                                    { label: L10n.deskInvPayerTotal(), value: screen.inv.total ?? "" }
                                ]
                                if ((screen.inv.balanceAfter ?? "") !== "")
                                    rows.push({ label: L10n.deskInvPayerBalanceAfter(), value: screen.inv.balanceAfter })
                                return rows
                            }
                        }
                    }
                }
                EPanel {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    ColumnLayout {
                        width: parent ? parent.width : 0
                        spacing: 0
                        // Where the money goes: the paired contact's name, else the address in its short form,
                        // whole in its tooltip and for screen readers, with a copy button.
                        RowLayout {
                            objectName: "invoice-review-pays-to"
                            Layout.fillWidth: true
                            Layout.topMargin: Theme.px(5)
                            spacing: Theme.px(8)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: L10n.deskInvPayerPaysTo() + ": " + (screen.inv.paired ? (screen.inv.name ?? "") : (screen.inv.payee ?? ""))
                            EText {
                                Layout.preferredWidth: Theme.px(110) + Theme.px(16)
                                Layout.alignment: Qt.AlignTop
                                text: L10n.deskInvPayerPaysTo(); role: "bodyDim"
                                Accessible.ignored: true
                            }
                            EText {
                                Layout.fillWidth: true
                                text: screen.inv.paired ? (screen.inv.name ?? "") : (screen.inv.payeeShort ?? "")
                                role: screen.inv.paired ? "body" : "mono"
                                elide: Text.ElideMiddle
                                Accessible.ignored: true
                                HoverHandler { id: payeeHover }
                                ETip { visible: payeeHover.hovered && !screen.inv.paired; text: screen.inv.payee ?? ""; mono: true }
                            }
                            ECopyButton {
                                objectName: "invoice-review-copy-payee"
                                visible: !screen.inv.paired
                                value: screen.inv.payee ?? ""
                                label: L10n.deskInvPayerPaysTo()
                            }
                        }
                        // A paired sender: sealed, how far it is trusted, whether its name is
                        // only the one it chose, and who signed the invoice.
                        // The line below the badges wraps in the column's width: inside the Flow it would give the
                        // Flow its own width back as its implicit width, and the grid would grow without end.
                        ColumnLayout {
                            id: pairing
                            objectName: "invoice-review-pays-to-pairing"
                            readonly property var p: screen.inv.paysTo ?? ({})
                            visible: p.line !== undefined
                            Layout.fillWidth: true
                            Layout.leftMargin: Theme.px(110) + Theme.px(16) + Theme.px(8)
                            Layout.topMargin: Theme.px(8)
                            spacing: Theme.px(8)
                            Flow {
                                Layout.fillWidth: true
                                spacing: Theme.px(8)
                                EBadge { objectName: "invoice-review-sealed"; label: L10n.trustSealed(); icon: "lock"; tone: E.ToneNeutral; Accessible.name: label }
                                TrustBadge { objectName: "invoice-review-trust"; trust: pairing.p.trust || ({}) }
                                EBadge {
                                    objectName: "invoice-review-claimed"
                                    visible: pairing.p.claimed === true
                                    label: L10n.pairNameClaimedShort(); icon: "people"; tone: E.ToneNeutral
                                    Accessible.name: label
                                }
                            }
                            EText {
                                objectName: "invoice-review-signed"
                                Layout.fillWidth: true
                                text: pairing.p.line ?? ""
                                role: "small"; wrapMode: Text.Wrap
                                Accessible.name: text
                            }
                        }
                        EFacts {
                            Layout.fillWidth: true
                            labelWidth: 110
                            facts: {
                                const rows = []
                                if ((screen.inv.reference ?? "") !== "")
                                    rows.push({ label: L10n.reqReference(), value: screen.inv.reference })
                                rows.push({ label: L10n.deskInvPayerExpires(), value: screen.inv.expires ?? "" })
                                rows.push({ label: L10n.deskInvPayerLockHeight(), value: L10n.deskInvPayerLockNone() })
                                return rows
                            }
                        }
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(8)
                spacing: Theme.px(8)
                EText { font.weight: Font.DemiBold; text: L10n.invoiceReviewMessageLabel(screen.inv.name ?? "") }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: message.implicitHeight + Theme.px(32)
                    radius: Theme.px(8)
                    color: "transparent"
                    border.color: Theme.line
                    EIcon { id: noteIcon; x: Theme.px(16); y: Theme.px(16); name: "document"; size: 16 }
                    EText {
                        id: message
                        objectName: "invoice-review-message"
                        anchors { left: noteIcon.right; right: parent.right; top: parent.top; margins: Theme.px(16); leftMargin: Theme.px(12) }
                        role: (screen.inv.message ?? "") !== "" ? "mono" : "body"
                        color: (screen.inv.message ?? "") !== "" ? Theme.text : Theme.textDim
                        wrapMode: Text.Wrap
                        text: (screen.inv.message ?? "") !== "" ? screen.inv.message : L10n.deskInvPayerNoMessage()
                    }
                }
                EText { role: "caption"; text: L10n.deskInvPayerMessageCaption(screen.inv.name ?? "") }
            }
            EDetails {
                visible: vm.technicalDetails
                Layout.fillWidth: true
                title: L10n.deskInvAdvanced()
                EFacts {
                    width: parent ? parent.width : 0
                    facts: [{ label: L10n.deskInvSlateId(), value: screen.inv.id ?? "" },
                            { label: L10n.deskInvPayerReceived(), value: screen.inv.received ?? "" }]
                }
            }
            Flow {
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(12)
                layoutDirection: Qt.RightToLeft
                spacing: Theme.px(12)
                // Holds the approve button so that its tooltip says why while it is disabled.
                Item {
                    visible: vm.open
                    implicitWidth: approveButton.implicitWidth
                    implicitHeight: approveButton.implicitHeight
                    HoverHandler { id: approveHover }
                    ETip {
                        objectName: "invoice-review-approve-tip"
                        visible: approveHover.hovered && vm.blockedTip !== ""
                        text: vm.blockedTip
                    }
                    InvButton {
                        id: approveButton
                        objectName: "invoice-review-approve"
                        anchors.fill: parent
                        size: E.Md; minWidth: 176
                        enabled: vm.blockedTip === ""
                        accessibleName: vm.blockedTip === "" ? L10n.invoiceApprove() : L10n.invoiceApprove() + ", " + vm.blockedTip
                        text: L10n.invoiceApprove()
                        onClicked: approve.ask()
                    }
                }
                InvButton {
                    objectName: "invoice-review-decline"
                    visible: vm.open
                    kind: E.Secondary; size: E.Md; minWidth: 176
                    text: L10n.invoiceDecline()
                    onClicked: decline.open()
                }
                InvButton {
                    objectName: "invoice-review-back"
                    visible: !vm.open
                    size: E.Md; minWidth: 176
                    text: L10n.deskInvPayerBack()
                    onClicked: screen.back()
                }
                InvButton {
                    objectName: "invoice-review-view"
                    visible: !vm.open && screen.inv.txId !== undefined && screen.inv.txId !== null
                    kind: E.Secondary; size: E.Md; minWidth: 176
                    text: L10n.deskInvPayerView()
                    onClicked: Desk.nav.go("activity", screen.inv.txId)
                }
            }
        }
    }
}

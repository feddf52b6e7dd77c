import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The summary: what the wallet's own estimate says the send costs, what it
// locks, and what stays spendable meanwhile; on a wide page it carries Review.
EPanel {
    id: panel
    property SendModel vm
    property bool wide
    objectName: "send-summary"
    visible: vm.outcome.kind !== "file"
    Layout.alignment: Qt.AlignTop
    Layout.fillWidth: !panel.wide
    Layout.preferredWidth: panel.wide ? Theme.px(300) : -1
    title: L10n.deskSendSummary()
    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(8)
        SendSummaryLine {
            key: "send-sum-amount"
            label: L10n.deskTxFactAmount()
            value: vm.plan.amountText
            risk: vm.plan.overSpendable
        }
        SendSummaryLine {
            key: "send-sum-fee"
            label: L10n.deskSendNetworkFee()
            value: vm.plan.feeText
        }
        RowLayout {
            objectName: "send-sum-split"
            visible: vm.plan.splitLine !== ""
            Layout.fillWidth: true
            spacing: Theme.px(6)
            EIcon { name: "split"; size: 14 }
            EText {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                role: "small"
                text: vm.plan.splitLine
            }
            EInfoHint {
                title: L10n.deskSendSplitWhyLabel()
                text: vm.plan.splitWhy
            }
        }
        EDivider { Layout.fillWidth: true }
        SendSummaryLine {
            key: "send-sum-total"
            label: L10n.deskSendTotal()
            value: vm.plan.overSpendable ? "" : vm.plan.totalText
            strong: true
        }
        SendSummaryLine {
            key: "send-sum-balance-after"
            label: L10n.deskSendBalanceAfter()
            value: vm.plan.balanceAfterText
            dim: true
        }
        SendSummaryLine {
            key: "send-sum-spendable"
            label: L10n.deskSendSpendableUntil()
            value: vm.plan.summaryShown && !vm.plan.overSpendable ? vm.plan.spendableAfterText : ""
            warning: vm.plan.lockedAll
        }
        EText {
            objectName: "send-sum-lock"
            visible: vm.plan.lockCaption !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            role: "small"
            color: vm.plan.lockedAll ? Theme.toneStrong(E.ToneWarn) : Theme.textDim
            text: vm.plan.lockCaption
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        EText {
            objectName: "send-sum-strategy"
            visible: vm.plan.strategyLine !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            role: "small"
            text: vm.plan.strategyLine
        }
        EText {
            objectName: "send-sum-updating"
            visible: vm.plan.updating
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            role: "small"
            text: L10n.deskSendUpdating()
        }
        EButton {
            objectName: "send-review"
            visible: vm.outcome.kind !== "file" && panel.wide
            Layout.fillWidth: true
            text: vm.reviewLabel
            busy: vm.review.checking
            enabled: vm.reviewable && !vm.review.checking && !vm.review.active
            onClicked: vm.openReview()
        }
        EText {
            objectName: "send-sum-hint"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            role: "small"
            color: vm.hintRisk ? Theme.risk : Theme.textDim
            text: vm.hint
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The amount field with its unit, the fee beside it and Max.
EField {
    id: field
    property SendModel vm
    property string unit
    property alias input: amountInput
    visible: vm.outcome.kind !== "file"
    Layout.fillWidth: true
    label: L10n.deskInvIssuerAmount()
    error: vm.amountError
    trailingText: vm.plan.feeText !== "" ? L10n.deskSendNetworkFee() + " " + vm.plan.feeText : ""
    hint: vm.codes.amountHelp !== "" ? vm.codes.amountHelp : vm.plan.availableText
    RowLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(8)
        EInput {
            id: amountInput
            objectName: "send-amount"
            Layout.fillWidth: true
            placeholder: "0"
            label: L10n.deskSendAmountSem()
            error: vm.amountError !== ""
            // Digits, "." and "," only, typed or pasted.
            editFilter: (before, after) => vm.amountEdit(after)
            onTextChanged: if (text !== vm.amount) vm.amount = text
            onAccepted: vm.openReview()
        }
        EText { role: "mono"; color: Theme.textDim; text: field.unit; Accessible.ignored: true }
        EButton {
            objectName: "send-max"
            kind: E.Secondary; size: E.Sm
            busy: vm.plan.maxRunning
            enabled: !vm.plan.maxRunning && Desk.controller.spendable > 0
            text: L10n.deskSendAllButton()
            onClicked: vm.plan.sendAllNow()
        }
    }
}

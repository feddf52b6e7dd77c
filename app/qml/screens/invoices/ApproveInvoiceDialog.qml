import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// Approve an incoming invoice with the wallet password: the amount, the fee,
// the total and the balance after, as reviewed. An invoice answered or
// changed meanwhile ends the dialog instead of paying.
EDialog {
    id: d
    property var model
    function ask() { model.openApprove(); password.text = ""; open() }
    objectName: "invoice-approve-dialog"
    icon: "receipt"
    tone: E.ToneGold
    closable: !model.paying
    title: model.approveTitle
    text: model.approveText
    closeLabel: L10n.deskKitCloseEsc()
    onOpened: password.forceActiveFocus()
    Connections { target: d.model; function onPaid() { d.close() } }
    body: ColumnLayout {
        spacing: Theme.px(12)
        EFacts {
            objectName: "invoice-approve-figures"
            Layout.fillWidth: true
            labelWidth: 120
            facts: d.model.approveFigures
        }
        EField {
            visible: d.model.payEnded === ""
            Layout.fillWidth: true
            label: L10n.deskInvPayerPassword()
            error: d.model.passwordError
            EPasswordInput {
                id: password
                objectName: "invoice-approve-password"
                width: parent ? parent.width : 0
                label: L10n.deskInvPayerPassword()
                onTextChanged: d.model.clearPasswordError()
                revealLabel: L10n.deskOnbPasswordShow()
                hideLabel: L10n.deskOnbPasswordHide()
                onAccepted: d.model.pay(password.text)
            }
        }
        ENotice {
            objectName: "invoice-approve-ended"
            visible: d.model.payEnded !== ""
            Layout.fillWidth: true
            tone: E.ToneWarn
            title: d.model.payEnded
        }
        ENotice {
            objectName: "invoice-approve-problem"
            visible: d.model.payProblem !== ""
            Layout.fillWidth: true
            tone: E.ToneRisk
            title: d.model.payProblem
        }
    }
    actions: [
        InvButton {
            visible: d.model.payEnded === ""
            kind: E.Secondary
            enabled: !d.model.paying
            text: L10n.commonCancel()
            onClicked: d.close()
        },
        InvButton {
            objectName: "invoice-approve-pay"
            visible: d.model.payEnded === ""
            busy: d.model.paying
            enabled: !d.model.paying
            text: L10n.deskInvPayerPay()
            onClicked: d.model.pay(password.text)
        },
        InvButton {
            objectName: "invoice-approve-close"
            visible: d.model.payEnded !== ""
            kind: E.Secondary
            text: L10n.commonClose()
            onClicked: d.close()
        }
    ]
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Transfer

// The review of a payment request read from a file or pasted text. Nothing
// says who made it, so it warns first; approving asks for the wallet
// password and saves the signed answer as a file.
ColumnLayout {
    id: review
    property var model
    spacing: Theme.px(16)
    signal leave()

    RowLayout {
        spacing: Theme.px(12)
        Rectangle {
            implicitWidth: Theme.px(40); implicitHeight: Theme.px(40)
            radius: Theme.px(8)
            color: "transparent"
            border.color: Theme.line
            Accessible.ignored: true
            EIcon { anchors.centerIn: parent; name: "document"; size: Theme.px(20); color: Theme.textDim }
        }
        EText {
            role: "h2"
            font.pixelSize: Theme.px(22)
            text: L10n.reqFromFileTitle()
            Accessible.role: Accessible.Heading
        }
    }

    ENotice {
        objectName: "desk-request-file-warn"
        visible: review.model.requestOpen
        Layout.fillWidth: true
        tone: E.ToneWarn
        icon: "warning"
        title: L10n.reqFromFileWarn()
    }
    ENotice {
        visible: review.model.requestOpen
        Layout.fillWidth: true
        tone: E.ToneWarn
        icon: "warning"
        title: L10n.deskInvPayerSafetyTitle()
        text: L10n.deskInvPayerSafetyText()
    }
    ENotice {
        objectName: "desk-request-file-short"
        visible: review.model.requestShort
        Layout.fillWidth: true
        tone: E.ToneRisk
        title: L10n.deskInvPayerShort()
        text: review.model.requestShortText
    }
    ENotice {
        objectName: "desk-request-file-node-down"
        visible: review.model.requestOpen && review.model.requestNodeDown
        Layout.fillWidth: true
        tone: E.ToneRisk
        icon: "node"
        title: L10n.deskInvPayerNodeDownTitle()
        text: L10n.deskInvPayerNodeDownText()
    }
    ENotice {
        objectName: "desk-request-file-paid"
        visible: !review.model.requestOpen
        Layout.fillWidth: true
        icon: "lock"
        title: L10n.reqFileAlreadyPaid()
    }

    EPanel {
        Layout.fillWidth: true
        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(4)
            EText { role: "small"; color: Theme.textDim; text: L10n.deskInvYouPay() }
            EText {
                objectName: "desk-request-file-amount"
                role: "mono"
                font.pixelSize: Theme.px(28)
                fontSizeMode: Text.HorizontalFit
                Layout.fillWidth: true
                text: review.model.requestAmount + " MURA"
            }
            EFacts {
                Layout.fillWidth: true
                Layout.topMargin: Theme.px(12)
                labelWidth: 96
                facts: {
                    const rows = [
                        { label: L10n.deskInvPayerFee(), value: review.model.requestFee },
                        { label: L10n.deskInvPayerTotal(), value: review.model.requestTotal }
                    ]
                    if (review.model.requestBalanceAfter !== "")
                        rows.push({ label: L10n.deskInvPayerBalanceAfter(), value: review.model.requestBalanceAfter })
                    return rows
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.px(4)
        spacing: Theme.px(8)
        EText { font.weight: Font.DemiBold; text: L10n.reqFileMessageLabel() }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: message.implicitHeight + Theme.px(20)
            radius: Theme.px(8)
            color: "transparent"
            border.color: Theme.line
            EText {
                id: message
                objectName: "desk-request-file-message"
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: Theme.px(12) }
                role: review.model.requestMessage !== "" ? "mono" : "body"
                color: review.model.requestMessage !== "" ? Theme.text : Theme.textDim
                wrapMode: Text.Wrap
                text: review.model.requestMessage !== "" ? review.model.requestMessage
                      : L10n.deskInvPayerNoMessage()
            }
        }
    }

    // The request's slate id, for those who asked for technical details.
    EDetails {
        objectName: "desk-request-file-advanced"
        visible: review.model.technicalDetails
        Layout.fillWidth: true
        Layout.topMargin: Theme.px(4)
        title: L10n.deskInvAdvanced()
        RowLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(24)
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.deskInvSlateId() + ": " + review.model.requestSlateId
            EText {
                Layout.preferredWidth: Theme.px(140)
                Layout.alignment: Qt.AlignTop
                role: "bodyDim"
                text: L10n.deskInvSlateId()
                Accessible.ignored: true
            }
            TextEdit {
                objectName: "desk-request-file-slate-id"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: Theme.mono
                font.pixelSize: Theme.px(13)
                color: Theme.text
                selectionColor: Theme.accent
                text: review.model.requestSlateId
                Accessible.ignored: true
            }
        }
    }

    Flow {
        Layout.fillWidth: true
        Layout.topMargin: Theme.px(8)
        layoutDirection: Qt.RightToLeft
        spacing: Theme.px(12)
        EButton {
            objectName: "desk-request-file-approve"
            visible: review.model.requestOpen
            enabled: !review.model.requestShort && !review.model.requestNodeDown
            text: L10n.reqApproveSaveAnswer()
            onClicked: { review.model.clearPay(); password.text = ""; approve.open() }
            HoverHandler { id: approveHover }
            ETip {
                visible: approveHover.hovered && !parent.enabled
                text: review.model.requestNodeDown ? L10n.deskInvPayerNodeDownTitle() : L10n.deskInvPayerShort()
            }
        }
        EButton {
            objectName: "desk-request-file-back"
            kind: E.Secondary
            text: review.model.requestOpen ? L10n.pairNotNow() : L10n.deskInvPayerBack()
            onClicked: review.leave()
        }
    }

    // Approve with the wallet password.
    EDialog {
        id: approve
        objectName: "desk-request-file-dialog"
        icon: "receipt"
        tone: E.ToneGold
        closable: !review.model.paying
        title: L10n.reqApproveSaveAnswer()
        text: L10n.deskInvPayerApproveText(review.model.requestTotal !== "—" ? review.model.requestTotal : review.model.requestAmount)
        closeLabel: L10n.deskKitCloseEsc()
        onOpened: password.forceActiveFocus()
        Connections { target: review.model; function onRequestPaid() { approve.close() } }
        body: ColumnLayout {
            spacing: Theme.px(12)
            EField {
                visible: review.model.payEnded === ""
                Layout.fillWidth: true
                label: L10n.deskInvPayerPassword()
                error: review.model.payPasswordError
                EPasswordInput {
                    id: password
                    objectName: "desk-request-file-password"
                    width: parent ? parent.width : 0
                    label: L10n.deskInvPayerPassword()
                    onTextChanged: review.model.clearPasswordError()
                    revealLabel: L10n.deskOnbPasswordShow()
                    hideLabel: L10n.deskOnbPasswordHide()
                    onAccepted: review.model.payRequest(password.text)
                }
            }
            ENotice {
                objectName: "desk-request-file-ended"
                visible: review.model.payEnded !== ""
                Layout.fillWidth: true
                tone: E.ToneWarn
                title: review.model.payEnded
            }
            ENotice {
                objectName: "desk-request-file-problem"
                visible: review.model.payProblem !== ""
                Layout.fillWidth: true
                tone: E.ToneRisk
                title: review.model.payProblem
            }
        }
        actions: [
            EButton {
                visible: review.model.payEnded === ""
                kind: E.Secondary; size: E.Sm
                enabled: !review.model.paying
                text: L10n.commonCancel()
                onClicked: approve.close()
            },
            EButton {
                objectName: "desk-request-file-pay"
                visible: review.model.payEnded === ""
                size: E.Sm
                busy: review.model.paying
                enabled: !review.model.paying
                text: L10n.deskInvPayerPay()
                onClicked: review.model.payRequest(password.text)
            },
            EButton {
                visible: review.model.payEnded !== ""
                kind: E.Secondary; size: E.Sm
                text: L10n.commonClose()
                onClicked: approve.close()
            }
        ]
    }
}

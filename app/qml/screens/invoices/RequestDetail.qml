import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The issued invoice shown in detail: whom it asks, its amount, what
// became of it, its progress, its facts and the issuer's actions.
ColumnLayout {
    id: d
    property var detail: ({})
    signal withdraw(string id)
    signal repost(string id)
    signal cancelPayment(string id)
    objectName: "invoices-request-detail"
    spacing: Theme.px(14)
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.px(8)
        EText {
            objectName: "invoices-request-title"
            Layout.fillWidth: true; text: d.detail.title ?? ""; role: "display"; fontSize: 18; wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading; Accessible.name: text
        }
        InvStateBadge { Layout.alignment: Qt.AlignTop; row: d.detail }
    }
    RowLayout {
        spacing: Theme.px(8)
        EText {
            text: (d.detail.plus ? "+" : "") + (d.detail.amount ?? ""); tabular: true; fontSize: 28; font.weight: Font.DemiBold
            color: d.detail.amountTone === "ok" ? Theme.ok : d.detail.amountTone === "faint" ? Theme.textFaint : Theme.text
        }
        EText { visible: d.detail.unpaid === true; Layout.alignment: Qt.AlignBaseline; text: L10n.deskInvUnpaid(); role: "small" }
    }
    ENotice {
        objectName: "invoices-request-notice"
        Layout.fillWidth: true
        tone: d.detail.noticeTone ?? E.ToneNeutral
        icon: tone === E.ToneOk ? "check" : tone === E.ToneRisk ? "error" : tone === E.ToneWarn ? "warning" : "info"
        text: d.detail.notice ?? ""
    }
    RequestSteps {
        visible: (d.detail.stage ?? -1) >= 0
        Layout.fillWidth: true
        stage: d.detail.stage ?? 0
        labels: d.detail.steps ?? []
    }
    EFacts {
        Layout.fillWidth: true
        labelWidth: 96
        facts: {
            const f = []
            const who = (d.detail.payerLines ?? []).slice()
            if ((d.detail.payerAddress ?? "") !== "") who.push(d.detail.payerAddress)
            f.push({ label: L10n.deskInvIssuerPayerFact(), value: who.join("\n") })
            if ((d.detail.message ?? "") !== "") f.push({ label: L10n.deskSendMessage(), value: d.detail.message })
            f.push({ label: L10n.deskInvIssuerSentFact(), value: d.detail.issued ?? "" })
            if ((d.detail.countdown ?? "") !== "") f.push({ label: L10n.deskInvIssuerExpiresFact(), value: d.detail.countdown })
            else if ((d.detail.answered ?? "") !== "") f.push({ label: L10n.deskInvIssuerAnsweredFact(), value: d.detail.answered })
            return f
        }
    }
    Flow {
        Layout.fillWidth: true
        spacing: Theme.px(8)
        InvButton {
            objectName: "invoices-request-withdraw"
            visible: d.detail.withdraw === true
            minWidth: 176; kind: E.Danger
            text: L10n.deskInvIssuerWithdraw()
            onClicked: d.withdraw(d.detail.id)
        }
        InvButton {
            objectName: "invoices-request-repost"
            visible: d.detail.repost === true
            minWidth: 176; kind: E.Primary
            text: L10n.deskInvIssuerRepost()
            onClicked: d.repost(d.detail.id)
        }
        InvButton {
            objectName: "invoices-request-use-file"
            visible: d.detail.useFile === true
            enabled: false
            minWidth: 176; kind: E.Secondary
            text: L10n.deskInvIssuerSendFile()
            tooltip: L10n.deskInvIssuerSoon()
        }
    }
    EText {
        visible: d.detail.withdraw === true
        Layout.fillWidth: true
        text: L10n.cancelNoteRequestWithdraw(); role: "small"; wrapMode: Text.Wrap
    }
    EDetails {
        visible: d.detail.details === true
        Layout.fillWidth: true
        title: L10n.deskInvAdvanced()
        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(8)
            RowLayout {
                visible: (d.detail.slateId ?? "") !== ""
                spacing: Theme.px(8)
                EText { text: L10n.deskInvSlateId(); role: "bodyDim" }
                EText { objectName: "invoices-request-slate"; text: d.detail.slateId ?? ""; role: "mono" }
                ECopyButton { value: d.detail.slateId ?? ""; label: L10n.deskInvIssuerCopySlate() }
            }
            InvButton {
                objectName: "invoices-request-cancel"
                visible: d.detail.cancel === true
                minWidth: 176; kind: E.Danger
                text: L10n.deskInvIssuerCancel()
                onClicked: d.cancelPayment(d.detail.id)
            }
        }
    }
}

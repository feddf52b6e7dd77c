import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// Both installations fetch the wallet's mailbox from one relay: proposes
// another relay for this one, or keeps the shared one. Shown only while the
// device service asks and another relay can be proposed.
ENotice {
    id: n
    property var model
    objectName: "dev-relay-clash"
    visible: !!model && model.relayClash
    tone: E.ToneInfo
    // In the narrow link dialog the two buttons go under the texts.
    actionsBelow: width < Theme.px(640)
    icon: "murabox"
    title: model && model.relayClash ? L10n.devicesRelayAsk(model.relayAsk, model.relayMoveTo) : ""
    text: L10n.devicesRelayWhy()
    actions: [
        EButton {
            objectName: "dev-relay-keep"
            text: L10n.devicesRelayKeep(); kind: E.Secondary; size: E.Sm
            enabled: !n.model || !n.model.relayBusy
            Accessible.name: L10n.devicesRelayKeep()
            onClicked: n.model.keepRelay()
        },
        EButton {
            objectName: "dev-relay-use"
            text: L10n.devicesRelayUse(); kind: E.Primary; size: E.Sm
            enabled: !n.model || !n.model.relayBusy
            busy: !!n.model && n.model.relayBusy
            Accessible.name: L10n.devicesRelayUse()
            onClicked: n.model.useRelay()
        }
    ]
    Connections {
        target: n.model
        function onToast(ok, title, text) {
            Desk.toast(text === "" ? title : title + "\n" + text, ok ? E.ToneOk : E.ToneRisk)
        }
    }
}

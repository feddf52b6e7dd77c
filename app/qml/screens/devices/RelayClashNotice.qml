import QtQuick
import Korvo.Design
import Korvo.L10n

// Both installations fetch the wallet's mailbox from one relay: asks whether
// to keep it. Shown only while the device service asks.
ENotice {
    id: n
    property var model
    objectName: "dev-relay-clash"
    visible: model && model.relayAsk !== ""
    tone: E.ToneWarn
    icon: "murabox"
    title: model ? L10n.devicesRelayAsk(model.relayAsk, model.relayMoveTo) : ""
    text: L10n.devicesRelayWhy()
    actions: [
        EButton {
            objectName: "dev-relay-keep"
            text: L10n.devicesRelayKeep(); kind: E.Secondary; size: E.Sm
            Accessible.name: L10n.devicesRelayKeep()
            onClicked: n.model.keepRelay()
        }
    ]
}

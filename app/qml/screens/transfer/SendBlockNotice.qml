import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The one notice that holds the send back, with its own actions.
ENotice {
    property SendModel vm
    objectName: vm.network.blockKey
    visible: vm.network.blockKey !== "" && vm.network.blockKey !== "murabox-down" && vm.outcome.failureKind === "" && vm.outcome.kind === ""
    Layout.fillWidth: true
    tone: vm.network.blockTone === "risk" ? E.ToneRisk : vm.network.blockTone === "info" ? E.ToneInfo
        : vm.network.blockTone === "neutral" ? E.ToneNeutral : E.ToneWarn
    title: vm.network.blockTitle
    text: vm.network.blockText
    actions: [
        EButton {
            objectName: "send-turn-on"
            visible: vm.network.blockActions.indexOf("turnOn") >= 0
            kind: E.Secondary; size: E.Sm
            busy: vm.network.turningOn
            enabled: !vm.network.turningOn
            text: vm.network.turnOnLabel
            onClicked: vm.network.turnOn()
        },
        EButton {
            objectName: "send-tor-retry"
            visible: vm.network.blockActions.indexOf("torRetry") >= 0
            kind: E.Secondary; size: E.Sm
            enabled: !vm.network.torSwitching
            text: L10n.commonRetry()
            onClicked: vm.network.switchTor(true)
        },
        EButton {
            objectName: "send-tor-off"
            visible: vm.network.blockActions.indexOf("torOff") >= 0
            kind: E.Ghost; size: E.Sm
            enabled: !vm.network.torSwitching
            text: L10n.deskRecvTurnTorOff()
            onClicked: vm.network.switchTor(false)
        },
        EButton {
            objectName: "send-notice-settings"
            visible: vm.network.blockActions.indexOf("settings") >= 0
            kind: E.Secondary; size: E.Sm
            text: L10n.deskRecvSettings()
            onClicked: Desk.nav.go("settingsReceiving", undefined)
        },
        EButton {
            objectName: "send-notice-advanced"
            visible: vm.network.blockActions.indexOf("advanced") >= 0
            kind: E.Secondary; size: E.Sm
            text: L10n.deskNetOpenAdvanced()
            onClicked: Desk.nav.go("settingsAdvanced", undefined)
        },
        EButton {
            objectName: "send-notice-node"
            visible: vm.network.blockActions.indexOf("nodeSettings") >= 0
            kind: E.Secondary; size: E.Sm
            text: L10n.deskOvNodeSettings()
            onClicked: Desk.nav.go("settingsNode", undefined)
        }
    ]
}

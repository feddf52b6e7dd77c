import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The one notice that holds the send back, with its own actions.
ENotice {
    property SendModel vm
    objectName: vm.blockKey
    visible: vm.blockKey !== "" && vm.blockKey !== "murabox-down" && vm.outcome.failureText === "" && vm.outcome.kind === ""
    Layout.fillWidth: true
    tone: vm.blockTone === "risk" ? E.ToneRisk : vm.blockTone === "info" ? E.ToneInfo
        : vm.blockTone === "neutral" ? E.ToneNeutral : E.ToneWarn
    title: vm.blockTitle
    text: vm.blockText
    actions: [
        EButton {
            objectName: "send-turn-on"
            visible: vm.blockActions.indexOf("turnOn") >= 0
            kind: E.Secondary; size: E.Sm
            busy: vm.turningOn
            enabled: !vm.turningOn
            text: vm.turnOnLabel
            onClicked: vm.turnOn()
        },
        EButton {
            objectName: "send-tor-retry"
            visible: vm.blockActions.indexOf("torRetry") >= 0
            kind: E.Secondary; size: E.Sm
            enabled: !vm.torSwitching
            text: L10n.commonRetry()
            onClicked: vm.switchTor(true)
        },
        EButton {
            objectName: "send-tor-off"
            visible: vm.blockActions.indexOf("torOff") >= 0
            kind: E.Ghost; size: E.Sm
            enabled: !vm.torSwitching
            text: L10n.deskRecvTurnTorOff()
            onClicked: vm.switchTor(false)
        },
        EButton {
            objectName: "send-notice-settings"
            visible: vm.blockActions.indexOf("settings") >= 0
            kind: E.Secondary; size: E.Sm
            text: L10n.deskRecvSettings()
            onClicked: Desk.nav.go("settingsReceiving", undefined)
        },
        EButton {
            objectName: "send-notice-advanced"
            visible: vm.blockActions.indexOf("advanced") >= 0
            kind: E.Secondary; size: E.Sm
            text: L10n.deskNetOpenAdvanced()
            onClicked: Desk.nav.go("settingsAdvanced", undefined)
        },
        EButton {
            objectName: "send-notice-node"
            visible: vm.blockActions.indexOf("nodeSettings") >= 0
            kind: E.Secondary; size: E.Sm
            text: L10n.deskOvNodeSettings()
            onClicked: Desk.nav.go("settingsNode", undefined)
        }
    ]
}

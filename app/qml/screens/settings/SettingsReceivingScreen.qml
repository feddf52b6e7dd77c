import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// Settings › Transactions: the payment methods offered, the listeners of
// the relay, HTTP and Tor with their live state, and the default send
// method with the output preferences when the send options are shown. A
// listener switch that did not happen shows off and says why.
Item {
    id: screen
    property var arg
    objectName: "settings-receiving-screen"
    SettingsReceivingModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        demo: screen.arg === undefined ? null : screen.arg
        onNotify: (title, text, tone) => Desk.toast(text === "" ? title : title + "\n" + text,
                                                   tone === "warn" ? E.ToneWarn : E.ToneRisk)
        onAskMuraboxOff: (count) => { muraboxOff.count = count; muraboxOff.open() }
        onGuideRequested: (port, isPublic) => { guide.port = port; guide.isPublic = isPublic; guide.open() }
    }

    SettingsFrame {
        anchors.fill: parent
        route: "settingsReceiving"
        SettingsLoading { visible: !vm.loaded; width: parent.width }
        Column {
            visible: vm.loaded
            width: parent.width
            spacing: Theme.px(24)

            SettingsBox {
                objectName: "st-methods"
                width: parent.width
                title: L10n.deskSetTxMethods()

                // Murabox
                JumpSection {
                    section: "murabox"
                    SettingsMethodRow {
                        objectName: "st-method-murabox"
                        width: parent.width
                        method: "murabox"
                        title: L10n.methodMurabox()
                        fullName: L10n.methodMurabox()
                        icon: "murabox"
                        hint: L10n.deskSetTxMuraboxHint()
                        value: vm.muraboxOn
                        onToggled: (on) => vm.setMethod("murabox", on)
                    }
                    SettingsMethodDetails {
                        width: parent.width
                        visible: vm.muraboxDetails
                        SettingsReceivingRow {
                            method: "murabox"
                            name: L10n.methodMurabox()
                            hint: L10n.deskSetRecvMuraboxText()
                            value: vm.muraboxListening
                            line: vm.muraboxLine
                            failure: vm.muraboxFailure
                            busy: vm.muraboxBusy
                            switchable: true
                            onToggled: (on) => vm.toggle("murabox", on)
                        }
                        SettingsBoxLine {}
                        ESetRow {
                            title: L10n.deskSetRecvAutostart()
                            hint: L10n.deskSetRecvAutostartHint()
                            control: ESwitch {
                                objectName: "st-autostart-murabox"
                                value: vm.muraboxAutostart
                                accessibleLabel: L10n.deskSetRecvMethodAutostart(L10n.methodMurabox())
                                onToggled: (on) => vm.setAutostart(on)
                            }
                        }
                        SettingsBoxLine {}
                        ESetRow {
                            objectName: "st-relay-server"
                            title: L10n.deskOnbRelayServer()
                            hint: L10n.deskSetRecvMuraboxServerHint()
                            controlBelow: true
                            control: Column {
                                spacing: Theme.px(8)
                                ServerListPanel {
                                    key: "st-relay-list"
                                    width: parent.width
                                    enabled: !vm.switchingRelay
                                    model: vm.relayPanel
                                    label: L10n.deskOnbRelayServer()
                                    note: vm.siteHost !== "" ? L10n.deskSetRecvListNote(vm.siteHost) : ""
                                }
                                RowLayout {
                                    visible: vm.switchingRelay
                                    spacing: Theme.px(8)
                                    ESpinner { size: 16; Accessible.role: Accessible.Indicator; Accessible.name: L10n.deskSetRecvSwitchingServer() }
                                    EText { text: L10n.deskSetRecvSwitchingServer(); role: "small" }
                                }
                            }
                        }
                    }
                }
                SettingsBoxLine {}

                // Link
                SettingsFamilyRow { objectName: "st-family-link"; title: L10n.deskSetRecvFamilyLink() }
                JumpSection {
                    section: "http"
                    SettingsMethodRow {
                        objectName: "st-method-linkHttp"
                        width: parent.width
                        method: "linkHttp"
                        title: L10n.deskSetRecvGroupHttp()
                        fullName: L10n.methodDirectHttp()
                        icon: "http"
                        hint: L10n.deskSetTxDirectHint(vm.listenPort)
                        value: vm.httpOn
                        busy: vm.httpBusy
                        onToggled: (on) => vm.setMethod("linkHttp", on)
                    }
                    SettingsMethodDetails {
                        width: parent.width
                        visible: vm.httpDetails
                        SettingsReceivingRow {
                            method: "http"
                            name: L10n.methodDirectHttp()
                            hint: L10n.deskSetRecvHttpText()
                            line: vm.httpLine
                            failure: vm.httpFailure
                            busy: vm.httpBusy
                            switchable: false
                            offerTurnOff: vm.httpLine.retry === true && !vm.httpOffWhileTor
                            onToggled: (on) => vm.toggle("http", on)
                        }
                        SettingsInsetNotice {
                            visible: vm.httpOffWhileTor
                            objectName: "st-http-off-while-tor"
                            title: L10n.deskSetRecvHttpOffTitle()
                            text: L10n.deskSetRecvHttpOffText()
                            icon: "tor"
                            actions: [
                                EButton {
                                    objectName: "st-http-privacy"
                                    text: L10n.deskSetRecvPrivacySettings()
                                    kind: E.Secondary; size: E.Inline
                                    onClicked: vm.openPrivacy()
                                }
                            ]
                        }
                        SettingsBoxLine {}
                        SettingsHttpOptions { vm: vm }
                    }
                }
                SettingsBoxLine {}
                JumpSection {
                    section: "tor"
                    SettingsMethodRow {
                        objectName: "st-method-linkTor"
                        width: parent.width
                        method: "linkTor"
                        title: L10n.deskSetRecvGroupTor()
                        fullName: L10n.methodDirectTor()
                        icon: "tor"
                        hint: L10n.deskSetTxTorHint()
                        value: vm.torOn
                        onToggled: (on) => vm.setMethod("linkTor", on)
                    }
                    SettingsInsetNotice {
                        visible: vm.torNeedsTor
                        objectName: "st-tor-needs-tor"
                        width: parent.width
                        title: L10n.deskSetTxTorNeedsTor()
                        text: vm.offline ? L10n.deskSetTxOfflineReason() : ""
                        icon: "tor"
                        actions: [
                            EButton {
                                visible: !vm.offline
                                objectName: "st-tor-turn-on"
                                text: L10n.deskSetHttpTurnOnTor()
                                kind: E.Secondary; size: E.Inline
                                busy: vm.torBusy
                                enabled: !vm.torBusy
                                onClicked: vm.toggle("tor", true)
                            },
                            EButton {
                                visible: !vm.offline
                                objectName: "st-tor-privacy"
                                text: L10n.deskSetRecvPrivacySettings()
                                kind: E.Ghost; size: E.Inline
                                onClicked: vm.openPrivacy()
                            }
                        ]
                    }
                    SettingsMethodDetails {
                        width: parent.width
                        visible: vm.torDetails
                        SettingsReceivingRow {
                            method: "tor"
                            name: L10n.methodDirectTor()
                            hint: L10n.deskSetRecvTorText()
                            line: vm.torLine
                            failure: vm.torFailure
                            busy: vm.torBusy
                            switchable: false
                            onToggled: (on) => vm.toggle("tor", on)
                        }
                    }
                }
                SettingsBoxLine {}

                // Direct
                SettingsFamilyRow { objectName: "st-family-direct"; title: L10n.deskSetRecvFamilyDirect() }
                SettingsMethodRow {
                    objectName: "st-method-directFile"
                    method: "directFile"
                    title: L10n.deskSetRecvGroupFile()
                    fullName: L10n.methodDirectFile()
                    icon: "document"
                    hint: L10n.deskSetTxFileHint()
                    value: vm.fileOn
                    onToggled: (on) => vm.setMethod("directFile", on)
                }
            }

            SettingsBox {
                visible: vm.sendGroupShown
                objectName: "st-send"
                width: parent.width
                title: L10n.deskSetTxSend()
                ESetRow {
                    visible: vm.sendChoices.length >= 2
                    title: L10n.deskSetTxStart()
                    hint: L10n.deskSetTxStartHint()
                    wrap: true
                    control: ESegmented {
                        objectName: "st-start-method"
                        label: L10n.deskSetTxStart()
                        segments: vm.sendChoices.map(c => ({ value: c.value, label: c.label, icon: c.icon }))
                        value: vm.sendChoice
                        onChosen: (v) => vm.setSendChoice(v)
                    }
                }
                SettingsBoxLine { visible: vm.sendOptions && vm.sendChoices.length >= 2 }
                ESetRow {
                    visible: vm.sendOptions
                    title: L10n.deskOutStrategyTitle()
                    hint: L10n.deskOutStrategyHint()
                    hintTitle: L10n.deskOutStrategyHelpTitle()
                    wrap: true
                    control: ESegmented {
                        objectName: "st-strategy"
                        label: L10n.deskOutStrategyTitle()
                        segments: [{ value: "smallest", label: L10n.deskOutStrategySmallest() },
                                   { value: "all", label: L10n.deskOutStrategyAll() }]
                        value: vm.strategy
                        onChosen: (v) => vm.setStrategy(v)
                    }
                }
                SettingsBoxLine { visible: vm.sendOptions }
                ESetRow {
                    visible: vm.sendOptions
                    title: L10n.deskOutSplitChange()
                    hint: L10n.deskOutSplitChangeText()
                    control: ESwitch {
                        objectName: "st-split"
                        value: vm.split
                        accessibleLabel: L10n.deskOutSplitChange()
                        onToggled: (on) => vm.setSplit(on)
                    }
                }
            }
        }
    }

    EDialog {
        id: muraboxOff
        property int count: 0
        property bool _yes: false
        objectName: "st-murabox-off-dialog"
        title: L10n.txMuraboxOffTitle()
        text: L10n.txMuraboxOffPending(count)
        icon: "murabox"
        onAboutToShow: _yes = false
        onClosed: vm.answerMuraboxOff(_yes)
        actions: [
            EButton {
                objectName: "st-murabox-off-cancel"
                kind: E.Secondary
                text: L10n.commonCancel()
                onClicked: muraboxOff.close()
            },
            EButton {
                objectName: "st-murabox-off-confirm"
                text: L10n.txMuraboxOffAction()
                onClicked: { muraboxOff._yes = true; muraboxOff.close() }
            }
        ]
    }

    SettingsInternetGuide {
        id: guide
        onAnswered: (choice) => vm.answerGuide(choice)
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// Settings › Privacy: Tor for the wallet's connections, with its live state
// and Retry when it failed, and the use of the status site. A switch-over
// that did not happen shows the switch as it was and says why.
Item {
    id: screen
    /// "torOn" or "torFailed" for a fixed picture.
    property var arg
    objectName: "settings-privacy-screen"
    SettingsPrivacyModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        demo: screen.arg === undefined ? null : screen.arg
        onFailed: (title, text) => Desk.toast(title + "\n" + text, E.ToneRisk)
    }

    SettingsFrame {
        anchors.fill: parent
        route: "settingsPrivacy"
        Column {
            width: parent.width
            spacing: Theme.px(24)
            JumpSection {
                section: "tor"
                width: parent.width
                ESetGroup {
                    objectName: "privacy-tor"
                    width: parent.width
                    title: "Tor"
                    ESetRow {
                        title: L10n.deskTorNetworkLabel()
                        hint: L10n.deskTorNetworkHint()
                        control: Item {
                            implicitWidth: Theme.px(40)
                            implicitHeight: Theme.px(24)
                            ESpinner {
                                visible: vm.switching
                                objectName: "privacy-tor-switching"
                                anchors.centerIn: parent
                                size: 18
                                Accessible.role: Accessible.Indicator
                                Accessible.name: L10n.deskSetPrivSwitching()
                            }
                            ESwitch {
                                visible: !vm.switching
                                objectName: "privacy-tor-switch"
                                anchors.centerIn: parent
                                value: vm.torShownOn
                                interactive: vm.torUsable
                                accessibleLabel: L10n.deskTorNetworkLabel()
                                onToggled: (on) => vm.setTor(on)
                            }
                        }
                        below: ColumnLayout {
                            width: parent ? parent.width : 0
                            spacing: Theme.px(8)
                            EStateLine {
                                visible: vm.showState
                                objectName: "privacy-tor-state"
                                Layout.fillWidth: true
                                title: vm.stateText
                                detail: vm.stateDetail
                                state_: vm.stateTone
                            }
                            RowLayout {
                                visible: vm.modeLine !== ""
                                Layout.fillWidth: true
                                spacing: Theme.px(8)
                                EText {
                                    objectName: "privacy-mode-line"
                                    text: vm.modeLine
                                    font.pixelSize: Theme.px(13); color: Theme.textDim
                                }
                                ELink {
                                    objectName: "privacy-open-advanced"
                                    text: L10n.deskNetOpenAdvanced()
                                    Accessible.name: L10n.deskNetOpenAdvanced()
                                    onClicked: Desk.nav.go("settingsAdvanced")
                                }
                                Item { Layout.fillWidth: true }
                            }
                            EText {
                                visible: vm.failure !== "" && !vm.switching
                                objectName: "privacy-tor-failure"
                                Layout.fillWidth: true
                                text: vm.failure
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.px(13); color: Theme.risk
                            }
                            Row {
                                visible: vm.showRetry || vm.showTurnOff
                                topPadding: Theme.px(4)
                                spacing: Theme.px(12)
                                EButton {
                                    visible: vm.showRetry
                                    objectName: "privacy-tor-retry"
                                    text: L10n.commonRetry(); icon: "refresh"
                                    kind: E.Secondary; size: E.Inline
                                    busy: vm.switching
                                    enabled: !vm.switching
                                    onClicked: vm.setTor(true)
                                }
                                EButton {
                                    visible: vm.showTurnOff
                                    objectName: "privacy-tor-off"
                                    text: L10n.deskSetPrivTurnOff()
                                    kind: E.Ghost; size: E.Inline
                                    enabled: !vm.switching
                                    onClicked: vm.setTor(false)
                                }
                            }
                        }
                    }
                }
            }

            ESetGroup {
                visible: vm.statusSiteShown
                objectName: "privacy-status-site"
                width: parent.width
                title: L10n.deskSetPrivStatusSite()
                ESetRow {
                    title: L10n.deskSetPrivUseStatus(vm.statusSiteHost)
                    hint: L10n.deskSetPrivUseStatusHint()
                    control: ESwitch {
                        objectName: "privacy-status-switch"
                        value: vm.useStatusSite
                        accessibleLabel: L10n.deskSetPrivUseStatus(vm.statusSiteHost)
                        onToggled: (on) => vm.setUseStatusSite(on)
                    }
                }
            }
        }
    }
}

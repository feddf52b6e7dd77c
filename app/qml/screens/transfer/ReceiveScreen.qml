import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The receive page: one panel per payment method that is on.
Item {
    id: screen
    objectName: "receive-screen"
    property var arg
    readonly property alias model: vm
    width: parent ? parent.width : Theme.px(960)
    height: parent ? parent.height : Theme.px(720)

    ReceiveModel { id: vm; controller: Desk.controller }

    EPage {
        backLabel: L10n.revision >= 0 ? L10n.deskKitBackAlt() : ""
        anchors.fill: parent
        title: L10n.revision >= 0 ? L10n.deskRecvTitle() : ""
        widthClass: E.Mid
        scroll: true
        onBack: function() { Desk.nav.back() }

        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(16)

            // The one notice at the top: the network's block, else how Tor stands.
            ENotice {
                objectName: "rx-net-blocked"
                visible: vm.notice === "offline" || vm.notice === "waitingForTor"
                Layout.fillWidth: true
                readonly property bool offline: vm.notice === "offline"
                tone: offline ? E.ToneWarn : E.ToneInfo
                icon: offline ? "wifi-off" : ""
                title: L10n.revision < 0 ? "" : offline ? L10n.deskNetOfflineReason() : L10n.deskNetWaitingTorReason()
                text: L10n.revision < 0 ? "" : offline ? L10n.deskNetRecvOfflineText() : L10n.deskNetRecvWaitTorText()
                actions: [
                    EButton {
                        kind: E.Secondary; size: E.Sm
                        text: L10n.revision >= 0 ? L10n.deskNetOpenAdvanced() : ""
                        onClicked: Desk.nav.go("settingsAdvanced", undefined)
                    }
                ]
            }
            ENotice {
                objectName: "rx-tor-notice"
                visible: vm.notice === "torFailed" || vm.notice === "torStarting"
                Layout.fillWidth: true
                readonly property bool failed: vm.notice === "torFailed"
                tone: failed ? E.ToneRisk : E.ToneInfo
                title: L10n.revision < 0 ? "" : failed ? L10n.deskRecvTorNotConnected() : L10n.deskRecvTorStarting()
                text: L10n.revision < 0 ? "" : failed ? L10n.deskRecvTorDownText() : L10n.deskRecvTorStartingText()
                actions: [
                    EButton {
                        objectName: "rx-tor-retry"
                        visible: vm.notice === "torFailed"
                        kind: E.Secondary; size: E.Sm
                        icon: "refresh"
                        busy: vm.torBusy
                        enabled: !vm.torBusy
                        text: L10n.revision >= 0 ? L10n.commonRetry() : ""
                        onClicked: vm.setTor(true)
                    },
                    EButton {
                        objectName: "rx-tor-off"
                        visible: vm.notice === "torFailed"
                        kind: E.Ghost; size: E.Sm
                        enabled: !vm.torBusy
                        text: L10n.revision >= 0 ? L10n.deskRecvTurnTorOff() : ""
                        onClicked: vm.setTor(false)
                    }
                ]
            }
            ENotice {
                objectName: "rx-tor-off-notice"
                visible: vm.notice === "torOff"
                Layout.fillWidth: true
                icon: "tor"
                title: L10n.revision >= 0 ? L10n.deskRecvTorOffTitle() : ""
                text: L10n.revision >= 0 ? L10n.deskRecvTorOffText() : ""
                actions: [
                    EButton {
                        objectName: "rx-tor-on"
                        kind: E.Secondary; size: E.Sm
                        icon: "tor"
                        busy: vm.torBusy
                        enabled: !vm.torBusy
                        text: L10n.revision >= 0 ? L10n.deskSetHttpTurnOnTor() : ""
                        onClicked: vm.setTor(true)
                    },
                    EButton {
                        kind: E.Ghost; size: E.Sm
                        icon: "gear"
                        text: L10n.revision >= 0 ? L10n.deskRecvSettings() : ""
                        onClicked: Desk.nav.go("settingsPrivacy", undefined)
                    }
                ]
            }

            // Receiving through the relay switched off: payments wait on the server.
            ENotice {
                objectName: "rx-murabox-off"
                visible: !vm.muraboxOn
                TourTarget.tourId: vm.muraboxOn ? "" : "receive-murabox"
                Layout.fillWidth: true
                icon: "murabox"
                title: L10n.revision >= 0 ? L10n.netBlockMuraboxOff() : ""
                text: L10n.revision >= 0 ? L10n.receiveMuraboxOffText() : ""
                actions: [
                    EButton {
                        kind: E.Secondary; size: E.Sm
                        text: L10n.revision >= 0 ? L10n.deskRecvSettings() : ""
                        onClicked: Desk.nav.go("settingsReceiving", undefined)
                    }
                ]
            }

            EPanel {
                objectName: "receive-murabox"
                visible: vm.muraboxOn
                TourTarget.tourId: vm.muraboxOn ? "receive-murabox" : ""
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent ? parent.width : 0
                    spacing: Theme.px(8)
                    EText { role: "label"; text: L10n.revision >= 0 ? L10n.deskRecvMuraboxAddress() : "" }
                    EAddress {
                        objectName: "receive-murabox-address"
                        // The whole address as the element's text, for tools that read the window.
                        readonly property string text: address
                        visible: vm.muraboxAddress !== ""
                        Layout.fillWidth: true
                        address: vm.muraboxAddress
                        copyLabel: L10n.revision >= 0 ? L10n.commonCopy() : ""
                    }
                    EText {
                        visible: vm.muraboxAddress === ""
                        role: "small"
                        text: L10n.revision >= 0 ? L10n.deskRecvAddressUnreadable() : ""
                    }
                    MuraboxDownNotice {
                        id: relayNotice
                        standalone: false
                        visible: vm.muraboxDown && relayNotice.model.form !== ""
                        Layout.fillWidth: true
                    }
                }
            }

            EPanel {
                objectName: "receive-link"
                TourTarget.tourId: "receive-others"
                visible: vm.linkOffered
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent ? parent.width : 0
                    spacing: Theme.px(8)
                    EText { role: "label"; text: L10n.revision >= 0 ? L10n.deskRecvHttpAddress() : "" }
                    EAddress {
                        objectName: "receive-http-address"
                        visible: vm.httpAddress !== ""
                        Layout.fillWidth: true
                        address: vm.httpAddress
                        copyLabel: L10n.revision >= 0 ? L10n.commonCopy() : ""
                    }
                    EText { role: "label"; text: L10n.revision >= 0 ? L10n.deskRecvTorAddress() : "" }
                    EAddress {
                        objectName: "receive-tor-address"
                        visible: vm.torAddress !== ""
                        Layout.fillWidth: true
                        address: vm.torAddress
                        copyLabel: L10n.revision >= 0 ? L10n.commonCopy() : ""
                    }
                }
            }

            EPanel {
                objectName: "receive-files"
                TourTarget.tourId: "receive-files"
                visible: vm.fileOffered
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent ? parent.width : 0
                    spacing: Theme.px(12)
                    RowLayout {
                        spacing: Theme.px(8)
                        EIcon { name: "document"; size: Theme.px(18); color: Theme.textDim }
                        EText {
                            role: "h3"
                            text: L10n.revision >= 0 ? L10n.deskRecvFiles() : ""
                            Accessible.role: Accessible.Heading
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.px(12)
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Theme.px(2)
                            EText { text: L10n.revision >= 0 ? L10n.deskRecvSignTitle() : "" }
                            EText {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                role: "small"
                                color: Theme.textDim
                                text: L10n.revision >= 0 ? L10n.deskRecvSignText() : ""
                            }
                        }
                        EButton {
                            objectName: "receive-import"
                            // Beside the row's title: a wrapped text below it
                            // must not move the button over the divider.
                            Layout.alignment: Qt.AlignTop
                            kind: E.Secondary; size: E.Sm
                            icon: "document"
                            text: L10n.revision >= 0 ? L10n.deskRecvOpen() : ""
                            Accessible.name: L10n.revision >= 0 ? L10n.deskRecvSignTitle() : ""
                            onClicked: Desk.nav.go("importTx", undefined)
                        }
                    }
                    EDivider { Layout.fillWidth: true }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.px(12)
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Theme.px(2)
                            EText { text: L10n.revision >= 0 ? L10n.deskRecvFinalizeTitle() : "" }
                            EText {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                role: "small"
                                color: Theme.textDim
                                text: L10n.revision >= 0 ? L10n.deskRecvFinalizeText() : ""
                            }
                        }
                        EButton {
                            objectName: "receive-finalize"
                            // Beside the row's title: a wrapped text below it
                            // must not move the button over the divider.
                            Layout.alignment: Qt.AlignTop
                            kind: E.Secondary; size: E.Sm
                            icon: "document"
                            text: L10n.revision >= 0 ? L10n.deskRecvOpen() : ""
                            Accessible.name: L10n.revision >= 0 ? L10n.deskRecvFinalizeTitle() : ""
                            onClicked: Desk.nav.go("finalize", undefined)
                        }
                    }
                }
            }
        }
    }
}

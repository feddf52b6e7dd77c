import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings
import Korvo.Screens.Transfer
import Korvo.Screens.Wallet

// Settings › Advanced: the parts of the wallet a switch shows, the network
// mode and node failover, the minimum confirmations, and the experimental
// features. Each change is saved at once; there is no Save button.
Item {
    id: screen
    property var arg
    objectName: "settings-advanced-screen"
    SettingsAdvancedModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onFailed: (title, text) => Desk.toast(title + "\n" + text, E.ToneRisk)
    }

    // One switch row of a feature: { feature, name, hint, on }.
    component FeatureRow: ESetRow {
        id: fr
        property var row: ({})
        property bool experimental: false
        signal turned(bool on)
        objectName: "adv-" + (row.feature || "")
        title: row.name || ""
        hint: row.hint || ""
        control: Row {
            spacing: Theme.px(12)
            EBadge {
                visible: fr.experimental
                anchors.verticalCenter: parent.verticalCenter
                label: L10n.advExperimental()
            }
            ESwitch {
                objectName: "adv-" + (fr.row.feature || "") + "-switch"
                anchors.verticalCenter: parent.verticalCenter
                value: fr.row.on === true
                accessibleLabel: fr.title
                onToggled: (on) => fr.turned(on)
            }
        }
    }
    component ModeRow: ERadioRow {
        property var row: ({})
        objectName: "adv-mode-" + (row.mode || "")
        Layout.fillWidth: true
        title: row.name || ""
        text: row.text || ""
        tag: row.note || ""
        selected: row.selected === true
        selectable: row.enabled === true || row.selected === true
        onSelect: vm.setMode(row.mode)
    }

    // Below the confirmations row from 5 down; out of the page otherwise.
    EText {
        id: lowNote
        width: parent ? parent.width : 0
        visible: vm.confirmationsLow
        objectName: "adv-minConfirmations-note"
        text: L10n.deskSetAdvConfirmationsLowNote()
        wrapMode: Text.Wrap
        font.pixelSize: Theme.px(13); color: Theme.textDim
    }

    SettingsFrame {
        anchors.fill: parent
        route: "settingsAdvanced"
        Column {
            width: parent.width
            spacing: Theme.px(24)
            ColumnLayout {
                width: parent.width
                spacing: Theme.px(20)
                TourTarget.tourId: "advanced-top"
                EText { Layout.fillWidth: true; text: L10n.deskSetAdvIntro(); role: "bodyDim"; wrapMode: Text.Wrap }
                ESetGroup {
                    objectName: "adv-shows"
                    Layout.fillWidth: true
                    title: L10n.deskSetAdvShows()
                    trailing: Row {
                        spacing: Theme.px(12)
                        EText {
                            visible: vm.shownCount > 0
                            objectName: "adv-count"
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.deskSetAdvOn(vm.shownCount)
                            font.pixelSize: Theme.px(13); color: Theme.textDim
                        }
                        EButton {
                            objectName: "adv-reset"
                            text: L10n.deskSetAdvReset(); icon: "eye-off"
                            kind: E.Ghost; size: E.Inline
                            enabled: vm.shownCount > 0
                            onClicked: vm.hideEverything()
                        }
                    }
                    FeatureRow { row: vm.shows[0]; onTurned: (on) => vm.setShown(row.feature, on) }
                    FeatureRow { row: vm.shows[1]; onTurned: (on) => vm.setShown(row.feature, on) }
                    FeatureRow { row: vm.shows[2]; onTurned: (on) => vm.setShown(row.feature, on) }
                    FeatureRow { row: vm.shows[3]; onTurned: (on) => vm.setShown(row.feature, on) }
                    FeatureRow { row: vm.shows[4]; onTurned: (on) => vm.setShown(row.feature, on) }
                    FeatureRow { row: vm.shows[5]; onTurned: (on) => vm.setShown(row.feature, on) }
                    FeatureRow { row: vm.shows[6]; onTurned: (on) => vm.setShown(row.feature, on) }
                }
            }

            ESetGroup {
                objectName: "adv-network"
                width: parent.width
                title: L10n.deskSetAdvNetwork()
                trailing: EInfoHint { text: L10n.deskSetAdvNetworkHint(); icon: "murabox" }
                ESetRow {
                    controlBelow: true
                    control: ColumnLayout {
                        implicitWidth: Theme.px(560)
                        spacing: Theme.px(4)
                        ModeRow { row: vm.modes[0] }
                        ModeRow { row: vm.modes[1] }
                        ModeRow { row: vm.modes[2] }
                        RowLayout {
                            visible: vm.modeNote !== ""
                            objectName: "adv-mode-note"
                            Layout.fillWidth: true
                            spacing: Theme.px(8)
                            EIcon { name: "warning"; size: 14; color: Theme.warn; Layout.alignment: Qt.AlignTop }
                            EText {
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.px(13); color: Theme.warn
                                text: vm.modeNote === "torOnly" ? L10n.deskSetAdvTorOnlyNote() : L10n.deskSetAdvOfflineNote()
                            }
                        }
                    }
                }
                ESetRow {
                    objectName: "adv-nodeFailover"
                    title: L10n.deskSetAdvNodeFailover()
                    hint: L10n.deskSetAdvNodeFailoverHint()
                    control: ESwitch {
                        objectName: "adv-nodeFailover-switch"
                        value: vm.failover
                        accessibleLabel: L10n.deskSetAdvNodeFailover()
                        onToggled: (on) => vm.setFailover(on)
                    }
                }
            }

            JumpSection {
                section: "confirmations"
                width: parent.width
                ESetGroup {
                    objectName: "adv-balance"
                    width: parent.width
                    title: L10n.deskSetAdvBalance()
                    ESetRow {
                        objectName: "adv-minConfirmations"
                        title: L10n.deskSetAdvConfirmations()
                        hint: L10n.deskSetAdvConfirmationsHint(6, 1, 30)
                        wrap: true
                        control: Row {
                            spacing: Theme.px(12)
                            EBadge {
                                visible: vm.confirmationsDefault
                                anchors.verticalCenter: parent.verticalCenter
                                label: L10n.deskSetAdvConfirmationsDefault()
                            }
                            EButton {
                                visible: !vm.confirmationsDefault
                                objectName: "adv-minConfirmations-reset"
                                anchors.verticalCenter: parent.verticalCenter
                                text: L10n.deskSetAdvConfirmationsReset(6)
                                kind: E.Ghost; size: E.Inline
                                onClicked: vm.setConfirmations(6)
                            }
                            EStepper {
                                objectName: "adv-minConfirmations-stepper"
                                anchors.verticalCenter: parent.verticalCenter
                                value: vm.confirmations
                                minimum: 1; maximum: 30
                                label: L10n.deskSetAdvConfirmations()
                                fewerLabel: L10n.deskSetAdvConfirmationsFewer()
                                moreLabel: L10n.deskSetAdvConfirmationsMore()
                                valueText: (n) => L10n.deskSetAdvConfirmationsCount(n)
                                onChanged: (n) => vm.setConfirmations(n)
                            }
                        }
                        below: vm.confirmationsLow ? lowNote : null
                    }
                }
            }

            JumpSection {
                section: "experimental"
                width: parent.width
                ESetGroup {
                    objectName: "adv-experimental"
                    width: parent.width
                    title: L10n.advExperimental()
                    FeatureRow { experimental: true; row: vm.experimental[0]; onTurned: (on) => vm.setExperimental(row.feature, on) }
                    FeatureRow { experimental: true; row: vm.experimental[1]; onTurned: (on) => vm.setExperimental(row.feature, on) }
                    // The rule is said only while it holds: pairing off.
                    ESetRow { objectName: "adv-exp-rule"; visible: !vm.experimental[0].on; text: L10n.expNeedsPairing() }
                    FeatureRow { experimental: true; row: vm.experimental[2]; onTurned: (on) => vm.setExperimental(row.feature, on) }
                }
            }
        }
    }
}

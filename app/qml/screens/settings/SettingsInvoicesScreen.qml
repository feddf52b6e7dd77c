import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// Settings › Invoices: the paired wallets, each with the switch that allows
// its invoices once it is verified, and how long invoices stay payable.
Item {
    id: screen
    property var arg
    objectName: "settings-invoices-screen"
    SettingsInvoicesModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => Desk.toast(text === "" ? title : title + "\n" + text, tone)
    }
    function toast(tone, title, text) { Desk.toast(text === "" ? title : title + "\n" + text, tone) }

    // The check words and the contact actions belong to the pairing and
    // contacts screens, which build on the settings pages: both are made
    // from their files, and a program without them shows neither.
    readonly property var _checkWords: Qt.createComponent("qrc:/qt/qml/Korvo/Screens/Pairing/CheckWordsDialog.qml")
    readonly property var _orphanActions: Qt.createComponent("qrc:/qt/qml/Korvo/Screens/Contacts/ContactOrphanActions.qml")
    readonly property var _pairedSave: Qt.createComponent("qrc:/qt/qml/Korvo/Screens/Pairing/PairedSaveDialog.qml")
    readonly property bool _canCheck: _checkWords.status === Component.Ready
    property var _check: null
    property var _offer: null
    function checkWords(id, recheck) {
        if (!_check) {
            _check = _checkWords.createObject(screen)
            if (!_check) return
            _check.toast.connect(screen.toast)
            _check.offerSave.connect(screen.offerSave)
        }
        if (_check.visible && _check.pairingId === id) return
        if (_check.visible) _check.close()
        _check.pairingId = id
        _check.recheck = recheck
        _check.open()
    }
    // A first check of a pairing no contact holds ends in the offer to save it.
    function offerSave(id, verified) {
        if (!_offer && _pairedSave.status === Component.Ready) {
            _offer = _pairedSave.createObject(screen)
            if (_offer) _offer.toast.connect(screen.toast)
        }
        if (!_offer) return
        _offer.pairingId = id
        _offer.verified = verified
        _offer.open()
    }

    SettingsFrame {
        anchors.fill: parent
        route: "settingsInvoices"
        Column {
            width: parent.width
            spacing: Theme.px(24)
            Column {
                width: parent.width
                spacing: Theme.px(8)
                Row {
                    spacing: Theme.px(10)
                    EIcon { anchors.verticalCenter: parent.verticalCenter; name: "receipt"; size: 20; Accessible.ignored: true }
                    EText {
                        text: L10n.invSetTitle()
                        role: "display"
                        font.pixelSize: Theme.fs(18)
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
                EText { width: parent.width; text: L10n.invSetLeadDesktop(); role: "bodyDim"; wrapMode: Text.Wrap }
            }
            ENotice {
                objectName: "settings-invoices-paused"
                visible: vm.relayOff
                width: parent.width
                tone: E.ToneInfo; icon: "hourglass"
                title: L10n.contactPausedMuraboxOff()
                text: L10n.invSetPausedBody()
            }
            // The paired wallets: a group like the others, its rows made from the list.
            Column {
                objectName: "settings-invoices-paired"
                width: parent.width
                ESectionHead {
                    width: parent.width
                    title: L10n.invSetPaired()
                    trailing: EButton {
                        objectName: "settings-invoices-pair"
                        kind: E.Secondary; size: E.Sm
                        icon: "people"
                        text: L10n.invSetPairShop()
                        Accessible.name: text
                        onClicked: Desk.nav.go("pair", undefined)
                    }
                }
                Rectangle {
                    width: parent.width
                    height: rowsColumn.height
                    color: Theme.surface
                    border.color: Theme.line
                    radius: Theme.px(8)
                    Column {
                        id: rowsColumn
                        width: parent.width
                        ESetRow {
                            objectName: "settings-invoices-empty"
                            visible: vm.rows.length === 0
                            width: parent.width
                            text: L10n.invSetEmpty()
                        }
                        Repeater {
                            model: vm.rows
                            delegate: Column {
                                required property var modelData
                                required property int index
                                width: rowsColumn.width
                                Rectangle { visible: index > 0; width: parent.width; height: 1; color: Theme.line }
                                ESetRow {
                                    objectName: "settings-invoices-row-" + modelData.id
                                    width: parent.width
                                    title: modelData.name
                                    text: modelData.status
                                    control: Row {
                                        spacing: Theme.px(12)
                                        TrustBadge { anchors.verticalCenter: parent.verticalCenter; trust: modelData.trust }
                                        EInfoHint { anchors.verticalCenter: parent.verticalCenter; text: modelData.info }
                                        EButton {
                                            objectName: "settings-invoices-verify-" + modelData.id
                                            anchors.verticalCenter: parent.verticalCenter
                                            visible: modelData.verify && screen._canCheck
                                            kind: E.Secondary; size: E.Sm
                                            text: L10n.noticeCheckWords()
                                            Accessible.name: text + ", " + modelData.name
                                            onClicked: screen.checkWords(modelData.id, modelData.recheck)
                                        }
                                        ESwitch {
                                            objectName: "settings-invoices-allow-" + modelData.id
                                            anchors.verticalCenter: parent.verticalCenter
                                            visible: modelData.offered
                                            value: modelData.allowed
                                            interactive: modelData.switchable && !vm.busy
                                            accessibleLabel: modelData.allowLabel
                                            onToggled: (on) => vm.setAllow(modelData.id, on)
                                        }
                                    }
                                }
                                // A pairing no contact holds: the contacts page's ways into the book.
                                Item {
                                    visible: orphan.active
                                    width: parent.width
                                    height: orphan.active ? orphan.height + Theme.px(16) : 0
                                    Loader {
                                        id: orphan
                                        objectName: "settings-invoices-orphan-" + modelData.id
                                        active: modelData.noContact && screen._orphanActions.status === Component.Ready
                                        x: Theme.px(20)
                                        y: -Theme.px(4)
                                        width: parent.width - 2 * Theme.px(20)
                                        sourceComponent: screen._orphanActions
                                        onLoaded: {
                                            item.keyPrefix = "settings-invoices-orphan"
                                            item.pairingId = Qt.binding(() => modelData.id)
                                            item.label = Qt.binding(() => modelData.name)
                                            item.toast.connect(screen.toast)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            EDetails {
                objectName: "settings-invoices-time"
                visible: vm.expiryShown
                width: parent.width
                title: L10n.invSetTimeToPay()
                ESetGroup {
                    width: parent ? parent.width : 0
                    ESetRow {
                        title: L10n.deskInvSetExpiry()
                        hint: L10n.deskInvSetExpiryHint()
                        control: ESelect {
                            objectName: "settings-invoices-expiry"
                            implicitWidth: Theme.px(176)
                            size: E.Sm
                            label: L10n.deskInvSetExpiry()
                            items: [12, 24, 48].map((h) => ({ value: h, label: L10n.deskInvSetHours(h) }))
                            value: vm.expiryHours
                            onPicked: (h) => vm.pickExpiryHours(h)
                        }
                    }
                }
            }
        }
    }
}

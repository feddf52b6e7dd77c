import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing
import Korvo.Screens.Wallet

// The pairings that are not finished yet: invites nobody answered (or that
// ran out), pairings waiting for the other side's confirmation, and made
// pairings whose words wait; each with the actions that fit it.
Item {
    id: screen
    property var arg
    objectName: "pair-pending-screen"
    PendingPairingsModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        opener: flow.opener
        onToast: (tone, title, text) => toast.show(tone, title, text)
        onGoPair: Desk.nav.go("pair", undefined)
    }
    Component.onCompleted: vm.start()

    EPage {
        id: page
        anchors.fill: parent
        scroll: true
        widthClass: E.Mid
        title: L10n.pendingTitle()
        backLabel: L10n.sasBack()
        Component.onCompleted: page.onBack = function() { Desk.nav.go("contacts", undefined) }
        actions: [
            EButton {
                objectName: "desk-pending-pair"
                kind: E.Primary; size: E.Sm; icon: "people"
                text: L10n.pairTitle()
                Accessible.name: text
                onClicked: Desk.nav.go("pair", undefined)
            }
        ]
        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(12)
            EEmpty {
                objectName: "desk-pending-empty"
                visible: vm.rows.length === 0
                Layout.fillWidth: true
                icon: "hourglass"
                text: L10n.pendingEmpty()
            }
            Rectangle {
                visible: vm.rows.length > 0
                Layout.fillWidth: true
                implicitHeight: list.implicitHeight
                radius: Theme.px(10); color: Theme.surface; border.color: Theme.line
                ColumnLayout {
                    id: list
                    width: parent.width
                    spacing: 0
                    Repeater {
                        model: vm.rows
                        delegate: Item {
                            id: row
                            required property var modelData
                            required property int index
                            objectName: "desk-pending-row-" + modelData.id
                            Layout.fillWidth: true
                            implicitHeight: line.implicitHeight + Theme.px(24)
                            EDivider { visible: row.index > 0; width: parent.width }
                            RowLayout {
                                id: line
                                x: Theme.px(16); y: Theme.px(12)
                                width: parent.width - Theme.px(32)
                                spacing: Theme.px(12)
                                PairAvatar { name: row.modelData.avatar; icon: row.modelData.avatarIcon; size: 40 }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: Theme.px(2)
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: row.modelData.name + ", " + row.modelData.status
                                    EText { Layout.fillWidth: true; role: "label"; elide: Text.ElideRight; text: row.modelData.name; Accessible.ignored: true }
                                    EText {
                                        Layout.fillWidth: true; role: "small"; wrapMode: Text.Wrap
                                        color: row.modelData.alert ? Theme.risk : Theme.textDim
                                        text: row.modelData.status
                                        Accessible.ignored: true
                                    }
                                }
                                Flow {
                                    Layout.maximumWidth: Theme.px(420)
                                    spacing: Theme.px(8)
                                    readonly property string st: row.modelData.state
                                    EButton {
                                        visible: parent.st === "expired"
                                        kind: E.Secondary; size: E.Sm
                                        text: L10n.pendingInviteAgain(); Accessible.name: text
                                        onClicked: vm.inviteAgain(row.modelData.id)
                                    }
                                    EButton {
                                        visible: parent.st === "invite" && row.modelData.link !== ""
                                        kind: E.Secondary; size: E.Sm; icon: "copy"
                                        text: L10n.pairCopyMessage(); Accessible.name: text
                                        onClicked: vm.copyMessage(row.modelData.id)
                                    }
                                    EButton {
                                        visible: parent.st === "invite" && row.modelData.link !== ""
                                        objectName: "desk-pending-paste-" + row.modelData.id
                                        kind: E.Secondary; size: E.Sm
                                        text: L10n.pairPasteReply(); Accessible.name: text
                                        onClicked: vm.pasteReply()
                                    }
                                    EButton {
                                        visible: parent.st === "invite" && row.modelData.words.length > 0
                                        kind: E.Secondary; size: E.Sm
                                        text: L10n.pendingShowWords(); Accessible.name: text
                                        onClicked: { wordsDialog.words = row.modelData.words; wordsDialog.open() }
                                    }
                                    EButton {
                                        visible: parent.st === "invite"
                                        objectName: "desk-pending-cancel-" + row.modelData.id
                                        kind: E.Secondary; size: E.Sm
                                        text: L10n.commonCancel(); Accessible.name: text
                                        onClicked: vm.cancel(row.modelData.id)
                                    }
                                    ESpinner { visible: parent.st === "waiting"; size: 18 }
                                    EButton {
                                        visible: parent.st === "waiting"
                                        objectName: "desk-pending-remove"
                                        kind: E.Danger; size: E.Sm
                                        text: L10n.pairRemove(); Accessible.name: text
                                        onClicked: vm.cancel(row.modelData.id)
                                    }
                                    EButton {
                                        visible: parent.st === "paired"
                                        kind: E.Primary; size: E.Sm
                                        text: L10n.contactCheckAgain(); Accessible.name: text
                                        onClicked: flow.checkWords(row.modelData.id)
                                    }
                                    EButton {
                                        visible: parent.st === "paired"
                                        objectName: "desk-pending-remove-paired"
                                        kind: E.Danger; size: E.Sm
                                        text: L10n.pairRemove(); Accessible.name: text
                                        onClicked: { removeDialog.pairingId = row.modelData.id; removeDialog.name = row.modelData.name; removeDialog.open() }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    EDialog {
        id: wordsDialog
        property var words: []
        objectName: "desk-pending-words-dialog"
        title: L10n.pairWordsTitle()
        closeLabel: L10n.commonClose()
        body: WordTiles { size: "words"; label: L10n.pairWordsLabel(); words: wordsDialog.words }
        actions: [
            EButton {
                kind: E.Primary; size: E.Sm
                text: L10n.commonClose(); Accessible.name: text
                onClicked: wordsDialog.close()
            }
        ]
    }
    RemovePairingDialog {
        id: removeDialog
        property string pairingId
        onConfirmed: vm.removePairing(removeDialog.pairingId)
    }
    // Back at the window: the next pairing text on the clipboard is offered.
    PairingClipLook { flow: flow }
    PairingFlow {
        id: flow
        onToast: (tone, title, text) => toast.show(tone, title, text)
        onOpened: (error) => { if (error !== "") toast.show(E.ToneWarn, error, "") }
    }
    WalletToast { id: toast }
}

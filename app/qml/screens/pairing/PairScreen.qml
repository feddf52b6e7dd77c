import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Pairing
import Korvo.Screens.Wallet

// Pairing this wallet with another one: by five words read out, by an
// invite sent in any chat, or in person; and below, the words or the
// message the other side sent. The route's argument is a way ("words",
// "message", "inPerson") or {contactId} to pair on behalf of a contact.
Item {
    id: screen
    property var arg
    objectName: "pair-screen"
    PairScreenModel {
        id: pairVm
        controller: Desk.controller
        texts: L10n.catalogue
        opener: flow.opener
        arg: screen.arg
        onToast: (tone, title, text) => toast.show(tone, title, text)
        onOutcome: (failure, name) => flow.opener.outcome(failure, name)
        onEntered: enter.text = ""
    }
    Component.onCompleted: pairVm.start()

    EPage {
        anchors.fill: parent
        scroll: true
        title: pairVm.title
        actions: [
            EButton {
                objectName: "desk-pair-pending"
                kind: E.Ghost; size: E.Sm; icon: "hourglass"
                text: L10n.pendingTitle()
                Accessible.name: text
                onClicked: Desk.nav.go("pairPending", undefined)
            }
        ]
        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: Theme.px(16)
            EText {
                Layout.fillWidth: true
                Layout.maximumWidth: Theme.px(720)
                wrapMode: Text.Wrap; role: "bodyDim"
                text: L10n.pairWaysLead()
            }
            ENotice {
                Layout.fillWidth: true
                visible: pairVm.net !== "online"
                tone: pairVm.net === "offline" ? E.ToneWarn : E.ToneInfo
                text: pairVm.net === "offline" ? L10n.pairOfflineHint() : L10n.pairMuraboxOffNotice()
            }
            GridLayout {
                id: ways
                readonly property bool row: width >= Theme.px(900)
                Layout.fillWidth: true
                columns: row ? 3 : 1
                columnSpacing: Theme.px(12)
                rowSpacing: Theme.px(8)
                WayTile {
                    objectName: "desk-pair-words"
                    Layout.fillWidth: true; Layout.fillHeight: ways.row
                    icon: "key"
                    title: L10n.pairWayWords()
                    badge: L10n.pairWayAutomatic()
                    subtitle: pairVm.net === "online" ? L10n.pairWayWordsHint() : L10n.pairWordsNeedMurabox()
                    info: L10n.pairWayWordsInfo()
                    tappable: pairVm.net === "online"
                    selected: pairVm.way === "words"
                    onTapped: pairVm.open("words")
                }
                WayTile {
                    objectName: "desk-pair-message"
                    Layout.fillWidth: true; Layout.fillHeight: ways.row
                    icon: "send"
                    title: L10n.pairWayMessage()
                    subtitle: L10n.pairWayMessageHint()
                    info: L10n.pairWayMessageInfo()
                    selected: pairVm.way === "message"
                    onTapped: pairVm.open("message")
                }
                WayTile {
                    objectName: "desk-pair-in-person"
                    Layout.fillWidth: true; Layout.fillHeight: ways.row
                    icon: "qr"
                    title: L10n.pairInPerson()
                    subtitle: L10n.pairWayInPersonDesk()
                    selected: pairVm.way === "inPerson"
                    onTapped: pairVm.open("inPerson")
                }
            }
            Loader {
                Layout.fillWidth: true
                active: pairVm.way !== ""
                sourceComponent: pairVm.way === "words" ? wordsPanel : pairVm.way === "inPerson" ? inPersonPanel : messagePanel
            }
            EPanel {
                objectName: "desk-pair-got-panel"
                Layout.fillWidth: true
                title: L10n.pairGotInvite()
                EField {
                    width: parent ? parent.width : 0
                    label: L10n.pairGotInviteHint()
                    error: pairVm.enterError
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.px(10)
                        EInput {
                            id: enter
                            objectName: "desk-pair-enter"
                            Layout.fillWidth: true
                            placeholder: L10n.pairEnterDesktopPlaceholder()
                            error: pairVm.enterError !== ""
                            onTextChanged: pairVm.clearEnterError()
                            onAccepted: pairVm.go(enter.text)
                        }
                        EButton {
                            objectName: "desk-pair-go"
                            kind: E.Primary; size: E.Sm
                            enabled: pairVm.ready(enter.text) && !pairVm.going
                            busy: pairVm.going
                            text: L10n.pairTitle()
                            Accessible.name: text
                            onClicked: pairVm.go(enter.text)
                        }
                    }
                }
            }
            EButton {
                objectName: "desk-pair-how"
                kind: E.Ghost; size: E.Sm; icon: "help"
                text: L10n.pairHowItWorks()
                Accessible.name: text
                onClicked: Desk.nav.go("settingsHelp", { topic: "pairing-ways", section: "pairing", anchor: "", index: -1 })
            }
        }
    }
    Component { id: wordsPanel; PairWordsPanel { vm: pairVm } }
    Component { id: messagePanel; PairMessagePanel { vm: pairVm } }
    Component { id: inPersonPanel; PairInPersonPanel { vm: pairVm } }
    // Back at the window: the next pairing text on the clipboard is offered.
    PairingClipLook {
        flow: flow
        contactId: pairVm.contactId
        cardOpen: pairVm.way === "inPerson"
    }
    PairingFlow {
        id: flow
        onToast: (tone, title, text) => toast.show(tone, title, text)
        onOpened: (error) => { if (error !== "") toast.show(E.ToneWarn, error, "") }
    }
    WalletToast { id: toast }
}

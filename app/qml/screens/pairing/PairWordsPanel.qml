import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Pairing

// The words way: five words to read out to the other person, their time
// left, and new words on demand.
EPanel {
    id: p
    required property PairScreenModel vm
    objectName: "desk-pair-words-panel"
    title: L10n.pairWayWords()
    badge: EBadge {
        visible: p.vm.wordsLeft !== ""
        icon: "hourglass"
        label: p.vm.wordsLeft
    }
    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(14)
        PairNameField { vm: p.vm }
        ENotice {
            Layout.fillWidth: true
            visible: p.vm.wordsError !== ""
            tone: E.ToneWarn
            text: p.vm.wordsError
            actions: [
                EButton {
                    objectName: "desk-pair-use-message"
                    visible: p.vm.relayTrouble
                    kind: E.Secondary; size: E.Sm
                    text: L10n.pairUseMessageInstead()
                    Accessible.name: text
                    onClicked: p.vm.open("message")
                }
            ]
        }
        ESpinner {
            Layout.alignment: Qt.AlignHCenter
            visible: p.vm.words.length === 0 && p.vm.wordsError === "" && p.vm.seenAs !== ""
        }
        EText {
            visible: p.vm.words.length === 0 && p.vm.wordsError === "" && p.vm.seenAs === ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap; role: "bodyDim"
            text: L10n.pairNameForCode()
        }
        ColumnLayout {
            visible: p.vm.words.length > 0
            Layout.fillWidth: true
            spacing: Theme.px(12)
            EText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: L10n.pairWordsLead() }
            WordTiles {
                objectName: "desk-pair-words-tiles"
                Layout.fillWidth: true
                label: L10n.pairWordsLabel()
                words: p.vm.words
                dimmed: p.vm.wordsExpired
            }
            ENotice {
                Layout.fillWidth: true
                visible: p.vm.wordsExpired && p.vm.wordsAnswer === ""
                tone: E.ToneWarn
                title: L10n.pairWordsExpiredTitle()
                text: L10n.pairWordsExpiredBody()
            }
            RowLayout {
                visible: !p.vm.wordsExpired && p.vm.wordsAnswer === ""
                spacing: Theme.px(10)
                ESpinner {}
                EText {
                    text: L10n.pairWordsWaiting()
                    Accessible.role: Accessible.AlertMessage; Accessible.name: text
                }
            }
            // Their wallet answered the words: the check words follow, or
            // were already compared.
            RowLayout {
                visible: p.vm.wordsAnswer !== ""
                Layout.fillWidth: true
                spacing: Theme.px(12)
                EText {
                    objectName: "desk-pair-words-answered"
                    Layout.fillWidth: true; wrapMode: Text.Wrap; font.weight: 600
                    text: p.vm.wordsAnswerText
                    Accessible.role: Accessible.AlertMessage; Accessible.name: text
                }
                EButton {
                    objectName: "desk-pair-verify-words"
                    visible: p.vm.wordsAnswer === "replied"
                    kind: E.Primary; size: E.Sm
                    text: L10n.noticeCheckWords()
                    Accessible.name: text
                    onClicked: p.vm.verifyWords()
                }
            }
            EText {
                visible: !p.vm.wordsExpired && p.vm.wordsAnswer === ""
                Layout.fillWidth: true; wrapMode: Text.Wrap; role: "small"; color: Theme.textDim
                text: L10n.pairWordsBothOnline() + " " + L10n.pairWordsFooter()
            }
            Flow {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                EButton {
                    objectName: "desk-pair-copy-words"
                    kind: E.Secondary; size: E.Sm; icon: "copy"
                    enabled: !p.vm.wordsExpired && p.vm.wordsAnswer === ""
                    text: L10n.pairWordsCopy()
                    Accessible.name: text
                    onClicked: p.vm.copyWords()
                }
                EButton {
                    objectName: "desk-pair-new-words"
                    kind: E.Secondary; size: E.Sm
                    text: L10n.pairWordsNew()
                    Accessible.name: text
                    onClicked: p.vm.makeWords(true)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// Settings › Recovery phrase: the words after the wallet's password, for a
// minute; then they hide and the password is asked again. While hidden the
// grid holds empty slots only: nothing of the phrase is on the page.
Item {
    id: screen
    /// "shown" or "qr" for a fixed picture.
    property var arg
    objectName: "settings-phrase-screen"
    SettingsPhraseModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        demo: screen.arg === undefined ? null : screen.arg
        onNotice: (tone, title, text) => Desk.toast(title + "\n" + text, tone === "ok" ? E.ToneOk : E.ToneRisk)
        onHidden: passwordField.text = ""
    }
    // The placeholder of the phrase's shape while hidden.
    readonly property var _slots: ["", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                   "", "", "", "", ""]

    SettingsFrame {
        anchors.fill: parent
        route: "settingsPhrase"
        ColumnLayout {
            width: parent.width
            spacing: Theme.px(16)
            ESectionHead { Layout.fillWidth: true; title: L10n.deskSetFramePhrase() }
            EText {
                Layout.fillWidth: true
                text: L10n.deskSetPhraseIntro()
                wrapMode: Text.Wrap
                color: Theme.textDim
            }
            EPanel {
                visible: !vm.shown
                objectName: "settings-phrase-panel"
                Layout.fillWidth: true
                title: L10n.deskSetPhrasePanel()
                ColumnLayout {
                    width: parent ? parent.width : 0
                    spacing: Theme.px(16)
                    ESeedGrid {
                        Layout.fillWidth: true
                        words: screen._slots
                        revealed: false
                    }
                    EField {
                        Layout.fillWidth: true
                        label: L10n.deskSetDlgPassword()
                        error: vm.error
                        EPasswordInput {
                            id: passwordField
                            objectName: "settings-phrase-password"
                            width: parent ? parent.width : 0
                            error: vm.error !== ""
                            revealLabel: L10n.deskOnbPasswordShow()
                            hideLabel: L10n.deskOnbPasswordHide()
                            onTextChanged: vm.password = text
                            onAccepted: vm.show()
                        }
                    }
                    EButton {
                        objectName: "settings-phrase-show"
                        icon: "eye"
                        text: L10n.deskSetPhraseShowWords()
                        busy: vm.revealing
                        onClicked: vm.show()
                    }
                }
            }
            // Built only while shown: once hidden, no item holds a word.
            Loader {
                active: vm.shown
                visible: active
                Layout.fillWidth: true
                sourceComponent: ColumnLayout {
                    spacing: Theme.px(16)
                    ESeedGrid {
                        objectName: "settings-phrase-words"
                        Layout.fillWidth: true
                        words: vm.words
                        revealed: true
                        Accessible.role: Accessible.List
                        Accessible.name: L10n.deskSetPhraseWordsLabel(vm.words.length)
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: Theme.px(8)
                        EButton {
                            objectName: "settings-phrase-copy"
                            kind: E.Ghost; size: E.Sm; icon: "copy"
                            text: L10n.commonCopy()
                            onClicked: copyAsk.open()
                        }
                        EButton {
                            objectName: "settings-phrase-qr"
                            kind: E.Ghost; size: E.Sm
                            icon: vm.qrShown ? "eye-off" : "qr"
                            text: vm.qrShown ? L10n.deskSetPhraseHideQr() : L10n.deskSetPhraseShowQr()
                            Accessible.description: vm.qrShown ? L10n.deskSetPhraseHideQr() : L10n.deskSetPhraseShowQr()
                            Accessible.checkable: true
                            Accessible.checked: vm.qrShown
                            onClicked: vm.qrShown = !vm.qrShown
                        }
                        EButton {
                            objectName: "settings-phrase-hide"
                            kind: E.Secondary; size: E.Sm; icon: "eye-off"
                            text: L10n.deskSetPhraseHideWords()
                            onClicked: vm.hide()
                        }
                        EText {
                            objectName: "settings-phrase-countdown"
                            height: Theme.px(36)
                            verticalAlignment: Text.AlignVCenter
                            text: L10n.deskSetPhraseHidesIn(vm.secondsLeft)
                            color: Theme.textDim
                        }
                    }
                    EQr {
                        visible: vm.qrShown
                        objectName: "settings-phrase-qr-code"
                        Layout.alignment: Qt.AlignHCenter
                        size: 216
                        text: vm.qrText
                        Accessible.role: Accessible.Graphic
                        Accessible.name: L10n.deskSetPhraseQrLabel()
                    }
                    ENotice {
                        Layout.fillWidth: true
                        tone: E.ToneWarn; icon: "lock"
                        title: L10n.deskSetPhraseBackUp()
                        text: L10n.deskSetPhraseBackUpText()
                    }
                }
            }
        }
    }

    EDialog {
        id: copyAsk
        objectName: "settings-phrase-copy-dialog"
        title: L10n.deskSetPhraseCopyTitle()
        text: L10n.deskSetPhraseCopyText()
        icon: "warning"; tone: E.ToneWarn
        closeLabel: L10n.commonClose()
        actions: [
            EButton {
                objectName: "settings-phrase-copy-cancel"
                kind: E.Secondary; size: E.Sm
                text: L10n.commonCancel()
                onClicked: copyAsk.close()
            },
            EButton {
                objectName: "settings-phrase-copy-confirm"
                size: E.Sm
                text: L10n.commonCopy()
                onClicked: { copyAsk.close(); vm.copy() }
            }
        ]
    }
}

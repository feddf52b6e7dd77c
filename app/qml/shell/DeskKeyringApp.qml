import QtQuick
import QtQuick.Window
import Korvo.Design
import Korvo.L10n
import Korvo.ShellHost

// Runs before the application when the keyring is missing or locked: says
// what is wrong, checks again on Retry, and goes on when the user chooses.
Window {
    id: win
    objectName: "keyringWindow"
    color: Theme.background
    width: 1024
    height: 720
    title: L10n.deskAppTitle()
    function t(key) { return L10n.byKey(key) }
    readonly property bool locked: Keyring.problem === "locked"

    Column {
        objectName: "keyringScreen"
        anchors.centerIn: parent
        width: Math.min(Theme.px(520), parent.width - Theme.px(48))
        spacing: Theme.px(16)
        EIcon { anchors.horizontalCenter: parent.horizontalCenter; name: win.locked ? "key" : "slash"; size: 40; color: Theme.accent }
        EText {
            objectName: "keyringTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            role: "h2"
            text: win.locked ? win.t("deskKeyringLockedTitle") : win.t("deskKeyringMissingTitle")
            Accessible.role: Accessible.Heading
        }
        EText {
            objectName: "keyringText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            role: "bodyDim"
            text: win.locked ? win.t("deskKeyringLockedText") : win.t("deskKeyringMissingText")
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.px(12)
            EButton {
                objectName: "keyringRetry"
                text: win.t("commonRetry")
                enabled: !Keyring.busy
                busy: Keyring.busy
                onClicked: Keyring.retry()
            }
            EButton {
                objectName: "keyringUnlockNow"
                visible: win.locked
                kind: E.Ghost
                text: win.t("deskKeyringUnlockNow")
                enabled: !Keyring.busy
                onClicked: Keyring.goOn()
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Wallet

// Where the restore scan of a restored wallet stands: running with its
// progress, waiting for the network, or stopped with "Try again". It takes
// no space while the wallet reports no restore scan.
ENotice {
    id: panel
    /// A message for the user; the page that holds the panel shows it.
    signal toast(int tone, string title, string text)
    readonly property alias model: vm
    RestoreScanModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onToast: (tone, title, text) => panel.toast(tone, title, text)
    }
    objectName: vm.key
    visible: vm.shown
    tone: vm.scanState === 2 ? E.ToneRisk : vm.scanState === 1 ? E.ToneWarn : E.ToneNeutral
    icon: vm.scanState === 1 ? "hourglass" : vm.scanState === 0 ? "search" : ""
    title: L10n.deskOvRestoreTitle()
    text: vm.text
    actions: [
        EButton {
            objectName: "restore-try-again"
            visible: vm.scanState === 2
            kind: E.Secondary; size: E.Inline
            icon: "refresh"
            busy: vm.retrying; enabled: !vm.retrying
            text: L10n.restoreTryAgain()
            Accessible.name: text
            onClicked: vm.retry()
        }
    ]
    ColumnLayout {
        visible: vm.scanState === 0
        width: parent ? parent.width : 0
        spacing: Theme.px(4)
        EProgress {
            objectName: "restore-progress"
            Layout.fillWidth: true
            value: vm.percent < 0 ? -1 : vm.percent / 100
            label: L10n.deskOvRestoreProgress()
            Accessible.description: vm.percentText
        }
        EText {
            objectName: "restore-progress-line"
            Layout.fillWidth: true
            text: vm.line
            role: "caption"
            color: Theme.textFaint
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Onboarding

// The start page without wallets, and the page where another wallet is added:
// create, import older wallets, or restore from a phrase.
Item {
    id: page
    property var arg
    readonly property bool addMode: arg === "add" || Desk.nav.canBack
    readonly property string network: vm.network
    objectName: "welcome-screen"
    WelcomeModel { id: vm; controller: Desk.controller; nav: Desk.nav }
    anchors.fill: parent

    function importAfterWarning() {
        if (vm.importWarningSeen) Desk.nav.go("importWallets")
        else warning.open()
    }

    EHeroScreen {
        anchors.fill: parent
        foot: foot.text
        AuthFoot { id: foot }
        ColumnLayout {
            width: Math.min(Theme.px(480), page.width - 2 * Theme.px(24))
            spacing: 0
            EGlyphTile { Layout.alignment: Qt.AlignHCenter }
            EText {
                visible: page.addMode
                objectName: "welcome-add-title"
                Layout.topMargin: Theme.px(20); Layout.fillWidth: true
                text: L10n.deskOnbWelcomeAdd(); role: "h1"; horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.Heading
            }
            BrandWordmark {
                visible: !page.addMode
                objectName: "welcome-wordmark"
                Layout.topMargin: Theme.px(20); Layout.alignment: Qt.AlignHCenter
                size: 28
                centred: true
                name: L10n.deskOnbBrandWord()
                variant: L10n.deskOnbBrandVariant()
                accessibleLabel: L10n.deskOnbBrandName()
            }
            EText {
                visible: !page.addMode
                Layout.topMargin: Theme.px(8); Layout.fillWidth: true
                text: L10n.deskOnbWelcomeTagline(); role: "bodyDim"
                horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
            }
            EChoiceCard {
                objectName: "welcome-create"
                // Each card opens its page: a button, not one of a choice.
                Accessible.role: Accessible.Button; Accessible.checkable: false
                Layout.topMargin: Theme.px(32); Layout.fillWidth: true
                icon: "plus"
                title: L10n.deskOnbWelcomeCreate(); text: L10n.deskOnbWelcomeCreateSub()
                onChosen: Desk.nav.go("create")
            }
            EChoiceCard {
                objectName: "welcome-import"
                Accessible.role: Accessible.Button; Accessible.checkable: false
                Layout.topMargin: Theme.px(12); Layout.fillWidth: true
                icon: "document"
                title: L10n.deskOnbWelcomeImport(); text: L10n.deskOnbWelcomeImportSub()
                onChosen: page.importAfterWarning()
            }
            EChoiceCard {
                objectName: "welcome-restore"
                Accessible.role: Accessible.Button; Accessible.checkable: false
                Layout.topMargin: Theme.px(12); Layout.fillWidth: true
                icon: "key"
                title: L10n.deskOnbWelcomeRestore(); text: L10n.deskOnbWelcomeRestoreSub()
                onChosen: Desk.nav.go("restore")
            }
            EText {
                Layout.topMargin: Theme.px(8); Layout.fillWidth: true
                text: L10n.deskOnbWelcomeOtherApps(); role: "small"; wrapMode: Text.Wrap
            }
            NetNote {
                Layout.topMargin: Theme.px(16); Layout.alignment: Qt.AlignHCenter
                network: page.network
                text: L10n.deskOnbWelcomeTestNote()
            }
            ELink {
                visible: page.addMode
                objectName: "welcome-back"
                Layout.topMargin: Theme.px(20); Layout.alignment: Qt.AlignHCenter
                text: L10n.deskOnbWelcomeBack()
                onClicked: Desk.nav.canBack ? Desk.nav.back() : Desk.nav.reset("unlock")
            }
        }
    }
    ImportWarningDialog {
        id: warning
        onAccepted: {
            vm.acceptImportWarning()
            Desk.nav.go("importWallets")
        }
    }
}

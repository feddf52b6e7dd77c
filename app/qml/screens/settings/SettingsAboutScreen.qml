import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// Settings › About: the versions that run, the community links, the update
// check where this installation has one, and the licences of the software
// inside the wallet.
Item {
    id: screen
    property var arg
    objectName: "settings-about-screen"
    SettingsAboutModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        onNotOpened: (title, target) => Desk.toast(title + "\n" + target, E.ToneWarn)
    }
    // After the first frame, while the page is still there.
    Timer { interval: 0; running: true; onTriggered: vm.opened() }
    LicenceTextsDialog { id: licencesDialog; licences: vm.licences }

    SettingsFrame {
        anchors.fill: parent
        route: "settingsAbout"
        Column {
            width: parent.width
            spacing: Theme.px(24)
            AboutBox {
                width: parent.width
                title: L10n.deskSetFrameAbout()
                Item {
                    width: parent.width
                    height: implicitHeight
                    implicitHeight: aboutRow.implicitHeight + 2 * Theme.px(16)
                    RowLayout {
                        id: aboutRow
                        x: Theme.px(20); y: Theme.px(16)
                        width: parent.width - 2 * Theme.px(20)
                        spacing: Theme.px(20)
                        EGlyphTile {
                            size: 56
                            Layout.margins: Theme.px(10)
                            Layout.preferredWidth: Theme.px(56); Layout.preferredHeight: Theme.px(56)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Theme.px(8)
                            BrandWordmark {
                                size: 22
                                name: L10n.deskOnbBrandWord()
                                variant: L10n.deskOnbBrandVariant()
                                accessibleLabel: L10n.deskOnbBrandName()
                            }
                            Flow {
                                Layout.fillWidth: true
                                spacing: Theme.px(16)
                                EText { objectName: "about-version"; text: vm.version; color: Theme.textDim }
                                EText { objectName: "about-node"; text: vm.node; color: Theme.textDim }
                            }
                        }
                    }
                }
            }
            AboutBox {
                objectName: "about-community"
                // No heading over nothing: a build without community links leaves the box out.
                visible: vm.community.length > 0
                width: parent.width
                title: L10n.deskSetAboutCommunity()
                Repeater {
                    model: vm.community
                    AboutLinkRow {
                        required property var modelData
                        required property int index
                        width: parent.width
                        first: index === 0
                        link: modelData
                        onOpenAsked: (target) => vm.open(target)
                    }
                }
            }
            AboutBox {
                objectName: "about-updates"
                visible: vm.updatesShown
                width: parent.width
                title: L10n.deskSetAboutUpdates()
                ESetRow {
                    objectName: "about-update-row"
                    width: parent.width
                    title: vm.updateTitle
                    text: vm.updateDetail
                    wrap: vm.actShown
                    control: RowLayout {
                        spacing: Theme.px(8)
                        EButton {
                            objectName: "about-check-now"
                            visible: !vm.actShown || vm.checkShown
                            kind: E.Secondary; size: E.Sm; icon: "refresh"
                            text: L10n.deskSetAboutCheckNow()
                            busy: vm.checkBusy
                            enabled: vm.checkEnabled
                            Accessible.name: text
                            onClicked: vm.check()
                        }
                        EButton {
                            objectName: "about-update-act"
                            visible: vm.actShown
                            size: E.Sm; icon: vm.actOpensPage ? "arrow-ne" : ""
                            text: vm.actLabel
                            busy: vm.actBusy
                            enabled: vm.actEnabled
                            Accessible.name: text
                            onClicked: vm.act()
                        }
                    }
                }
                AboutLinkRow {
                    width: parent.width
                    visible: vm.releases.target !== undefined
                    link: vm.releases
                    onOpenAsked: (target) => vm.open(target)
                }
            }
            AboutBox {
                objectName: "about-licences"
                width: parent.width
                title: L10n.deskSetAboutLicences()
                Item {
                    width: parent.width
                    height: implicitHeight
                    implicitHeight: licenceCol.implicitHeight + 2 * Theme.px(16)
                    ColumnLayout {
                        id: licenceCol
                        x: Theme.px(20); y: Theme.px(16)
                        width: parent.width - 2 * Theme.px(20)
                        spacing: Theme.px(8)
                        EText {
                            Layout.fillWidth: true
                            text: L10n.deskSetAboutLicencesLead()
                            wrapMode: Text.Wrap
                        }
                        Repeater {
                            model: vm.licenceLines
                            EText {
                                required property string modelData
                                Layout.fillWidth: true
                                text: modelData
                                wrapMode: Text.Wrap
                                color: Theme.textDim
                            }
                        }
                        EText {
                            objectName: "about-tor-note"
                            visible: text !== ""
                            Layout.fillWidth: true
                            text: vm.torNote
                            wrapMode: Text.Wrap
                            color: Theme.textFaint; font.pixelSize: Theme.px(12)
                        }
                    }
                }
                AboutLinkRow {
                    width: parent.width
                    visible: vm.source.target !== undefined
                    link: vm.source
                    onOpenAsked: (target) => vm.open(target)
                }
                AboutLinkRow {
                    width: parent.width
                    visible: vm.privacy.target !== undefined
                    link: vm.privacy
                    onOpenAsked: (target) => vm.open(target)
                }
                AboutLinkRow {
                    width: parent.width
                    title: L10n.licencesFull()
                    below: null
                    control: EButton {
                        objectName: "about-licences-view"
                        kind: E.Secondary; size: E.Sm
                        text: L10n.licencesView()
                        Accessible.name: L10n.licencesFull()
                        onClicked: licencesDialog.open()
                    }
                }
            }
        }
    }
}

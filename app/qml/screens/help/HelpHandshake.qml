import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Help

// How one payment travels, a step at a time, for each of its three ways:
// through Murabox, over a link between the wallets, or with files. The badge
// of the party that acts in the current step carries a chevron.
Rectangle {
    id: hs
    objectName: "help-handshake"
    implicitHeight: col.implicitHeight + Theme.px(32)
    radius: Theme.px(8)
    color: Theme.surface
    border.color: Theme.line
    border.width: 1
    HelpHandshakeModel {
        id: vm
        texts: L10n.catalogue
        confirmations: Desk.controller ? Desk.controller.minConfirmations : 6
    }
    ColumnLayout {
        id: col
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: Theme.px(16) }
        spacing: Theme.px(12)
        Flow {
            Layout.fillWidth: true
            spacing: Theme.px(12)
            EText {
                text: L10n.deskSetHelpTravels()
                font.weight: 600
                color: Theme.text
                Accessible.role: Accessible.Heading
            }
            ESegmented {
                objectName: "help-handshake-way"
                size: E.Sm
                label: L10n.deskSetHelpTravels()
                segments: vm.ways
                value: vm.way
                onChosen: (v) => vm.choose(v)
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.px(8)
            Repeater {
                model: vm.parties
                Row {
                    required property var modelData
                    spacing: Theme.px(2)
                    EIcon {
                        // The chevron of the party acting now, pointing at its badge.
                        visible: modelData.active
                        objectName: "help-handshake-active"
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron-down"
                        size: 14
                        rotation: -90
                        color: Theme.accent
                    }
                    EBadge {
                        objectName: modelData.active ? "help-handshake-party-active" : "help-handshake-party"
                        label: modelData.name
                        tone: E.ToneNeutral
                    }
                }
            }
        }
        EText {
            objectName: "help-handshake-step"
            Layout.fillWidth: true
            text: vm.stepText
            wrapMode: Text.Wrap
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.description: vm.counter
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.px(4)
            EText {
                objectName: "help-handshake-counter"
                text: vm.counter
                font.family: Theme.mono
                font.pixelSize: Theme.px(12)
                color: Theme.textDim
            }
            Item { Layout.fillWidth: true }
            EIconButton {
                objectName: "help-handshake-previous"
                icon: "chevron-down"
                rotation: 90
                label: L10n.handshakePrevious()
                enabled: vm.canPrevious
                onClicked: vm.previous()
            }
            EIconButton {
                objectName: "help-handshake-next"
                icon: "chevron-down"
                rotation: -90
                label: L10n.handshakeNext()
                enabled: vm.canNext
                onClicked: vm.next()
            }
        }
    }
}

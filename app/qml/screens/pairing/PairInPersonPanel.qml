import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Pairing

// In person: this wallet's code for the other phone to scan, and its link
// to paste when there is no camera.
EPanel {
    id: p
    required property PairScreenModel vm
    objectName: "desk-pair-in-person-panel"
    title: L10n.pairInPerson()
    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(14)
        PairNameField { vm: p.vm }
        Flow {
            visible: p.vm.card !== ""
            Layout.fillWidth: true
            spacing: Theme.px(16)
            EQr {
                objectName: "desk-pair-code"
                text: p.vm.card
                size: Theme.px(176)
                Accessible.name: L10n.pairCodeLabel()
            }
            ColumnLayout {
                width: Math.min(Theme.px(340), parent.width)
                spacing: Theme.px(8)
                EText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: L10n.pairShowCodeCaption() }
                EText {
                    Layout.fillWidth: true; wrapMode: Text.Wrap; role: "small"; color: Theme.textDim
                    text: L10n.pairCardHint()
                }
            }
        }
        EText {
            visible: p.vm.card === ""
            Layout.fillWidth: true; wrapMode: Text.Wrap; role: "bodyDim"
            text: L10n.pairNameForCode()
        }
        EButton {
            objectName: "desk-pair-copy-card"
            kind: E.Secondary; size: E.Sm; icon: "copy"
            text: L10n.pairCardCopy()
            Accessible.name: text
            onClicked: p.vm.copyCard()
        }
    }
}

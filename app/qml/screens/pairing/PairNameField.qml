import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Pairing

// "They will see you as": the name the other side sees, at the top of every way.
EField {
    id: f
    required property PairScreenModel vm
    Layout.fillWidth: true
    Layout.maximumWidth: Theme.px(420)
    label: L10n.pairSeenAs()
    error: f.vm.nameMissing ? L10n.pairSeenAsMissing() : ""
    EInput {
        id: input
        objectName: "desk-pair-name"
        Layout.fillWidth: true
        error: f.vm.nameMissing
        Component.onCompleted: { input.text = f.vm.seenAs; if (input.text === "") input.forceActiveFocus() }
        onTextChanged: if (input.text.trim() !== f.vm.seenAs) f.vm.setName(input.text)
        onAccepted: f.vm.submitName()
    }
}

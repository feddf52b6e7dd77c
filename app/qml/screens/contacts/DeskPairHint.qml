import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// The pairing hint: what pairing is for, and "How it works" to the help
// page about the ways of pairing. Centred above its button for the empty
// view; at the head of the list a status icon leads a left-aligned line.
GridLayout {
    id: h
    property bool centered: false
    objectName: "desk-pair-hint"
    columns: h.centered ? 1 : 3
    columnSpacing: Theme.px(10)
    rowSpacing: Theme.px(8)
    EIcon {
        visible: !h.centered
        name: "info"; size: 16; color: Theme.textDim
        Layout.alignment: Qt.AlignVCenter
        Accessible.ignored: true
    }
    EText {
        text: L10n.contactsPairHint()
        role: "small"; wrapMode: Text.Wrap
        horizontalAlignment: h.centered ? Text.AlignHCenter : Text.AlignLeft
        Layout.fillWidth: true
        Layout.alignment: h.centered ? Qt.AlignHCenter : Qt.AlignVCenter
        Accessible.name: text
    }
    EButton {
        objectName: "desk-pair-learn"
        kind: E.Ghost; size: E.Sm
        text: L10n.contactsPairLearn()
        Accessible.name: text
        Layout.alignment: h.centered ? Qt.AlignHCenter : Qt.AlignVCenter
        onClicked: Desk.nav.go("settingsHelp", { topic: "pairing-ways", section: "", anchor: "", index: -1 })
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Pairing

// The pairing views for their screenshot: avatars, the three way tiles (one
// selected, one disabled), the steps strip at its first and last step; or,
// with `arg.dialog`, one of the pairing dialogs open over it.
Item {
    id: sheet
    property var arg: ({})
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.px(24)
        spacing: Theme.px(16)
        RowLayout {
            spacing: Theme.px(12)
            PairAvatar { name: "Robin Hale" }
            PairAvatar { name: "" }
            PairAvatar { name: "Shop"; icon: "receipt" }
        }
        WayTile {
            objectName: "way-words"
            Layout.fillWidth: true
            icon: "key"
            title: L10n.pairWayWords()
            badge: L10n.pairWayAutomatic()
            subtitle: L10n.pairWordsNeedMurabox()
            info: L10n.pairWayWordsInfo()
            tappable: false
        }
        WayTile {
            Layout.fillWidth: true
            icon: "send"
            title: L10n.pairWayMessage()
            subtitle: L10n.pairWayMessageHint()
            info: L10n.pairWayMessageInfo()
            selected: true
        }
        WayTile {
            Layout.fillWidth: true
            icon: "qr"
            title: L10n.pairInPerson()
            subtitle: L10n.pairWayInPersonDesk()
        }
        PairSteps { objectName: "steps-first"; Layout.fillWidth: true; step: 1 }
        PairSteps { objectName: "steps-last"; Layout.fillWidth: true; step: 4 }
        Item { Layout.fillHeight: true }
    }
    SaveContactDialog {
        id: save
        name: "Robin"
        address: sheet.arg.address || ""
    }
    PairingClipDialog { id: clip; kind: "invite"; name: "Robin" }
    CardBackDialog { id: back; name: "Robin"; link: sheet.arg.link || "" }
    OutcomeDialog { id: outcome; failure: "changedOnTheWay"; name: "Robin" }
    onArgChanged: {
        const d = sheet.arg.dialog || ""
        if (d === "save") save.open()
        else if (d === "clip") clip.open()
        else if (d === "cardback") back.open()
        else if (d === "outcome") outcome.open()
    }
}

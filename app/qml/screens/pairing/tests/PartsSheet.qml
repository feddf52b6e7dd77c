import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Pairing

// The pairing parts side by side for their screenshot: rows of word tiles
// wide, narrow, half entered and dimmed, and the badges of a pairing.
Item {
    id: sheet
    property var arg: ({})
    // The captions come with the sheet's data, like every text of a sheet.
    function caption(i) { return (sheet.arg.captions || [])[i] || "" }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.px(24)
        spacing: Theme.px(20)
        EText { text: sheet.caption(0); role: "small" }
        WordTiles {
            objectName: "tiles-check"
            Layout.fillWidth: true
            size: "check"
            label: L10n.sasWordsLabel()
            words: sheet.arg.four || []
        }
        EText { text: sheet.caption(1); role: "small" }
        WordTiles {
            Layout.preferredWidth: Theme.px(300)
            words: sheet.arg.five || []
        }
        EText { text: sheet.caption(2); role: "small" }
        WordTiles {
            objectName: "tiles-partial"
            Layout.fillWidth: true
            words: sheet.arg.partial || []
        }
        EText { text: sheet.caption(3); role: "small" }
        WordTiles {
            Layout.fillWidth: true
            dimmed: true
            words: sheet.arg.five || []
        }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.px(12)
            PairPendingBadge {}
            SealedBadge {}
            ClaimedNameBadge {}
            Repeater {
                model: sheet.arg.trust || []
                TrustBadge { required property var modelData; trust: modelData }
            }
        }
        Item { Layout.fillHeight: true }
    }
}

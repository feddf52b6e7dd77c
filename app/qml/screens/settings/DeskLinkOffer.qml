import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// The offer to link another device of this wallet: a line of text, "Link a
// device" and the experimental badge. It takes no space unless `on` (linked
// devices are switched on and can be linked); in a dialog the button closes
// the dialog before the linking starts.
ColumnLayout {
    id: offer
    property string text
    property bool on: false
    property var dialog: null
    visible: on
    spacing: Theme.px(8)
    EText {
        Layout.fillWidth: true
        text: offer.text
        role: "small"
        wrapMode: Text.Wrap
    }
    RowLayout {
        spacing: Theme.px(8)
        EButton {
            objectName: "desk-link-offer-button"
            kind: E.Secondary; size: E.Inline
            text: L10n.devicesLink()
            Accessible.name: text
            onClicked: {
                if (offer.dialog) offer.dialog.close()
                Desk.nav.go("settingsDevices", undefined)
            }
        }
        EBadge { label: L10n.advExperimental(); tone: E.ToneNeutral }
    }
}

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
    // The devices module builds on this one: its page model and link dialog
    // are made by their address when the offer is first taken, on the
    // window, so closing the dialog the offer sits in leaves them be.
    property var _linkDialog: null
    function link() {
        if (!offer._linkDialog) {
            const c = Qt.createComponent("qrc:/qt/qml/Korvo/Screens/Devices/LinkDeviceDialog.qml")
            if (c.status !== Component.Ready) {
                console.warn("link offer: the device link dialog does not load:", c.errorString())
                Desk.nav.go("settingsDevices", undefined)
                return
            }
            const root = offer.Window.window ? offer.Window.window.contentItem : offer
            const m = Qt.createQmlObject("import Korvo.Screens.Devices; DevicesModel {}", root, "link-offer")
            m.controller = Desk.controller
            m.texts = L10n.catalogue
            offer._linkDialog = c.createObject(root, { model: m })
        }
        offer._linkDialog.open()
    }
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
            icon: "monitor"
            text: L10n.devicesLink()
            Accessible.name: text
            onClicked: {
                if (offer.dialog) offer.dialog.close()
                offer.link()
            }
        }
        EBadge { label: L10n.advExperimental(); tone: E.ToneNeutral }
    }
}

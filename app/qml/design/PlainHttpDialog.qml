import QtQuick
import Korvo.Design

// Consent before a payment goes over plain HTTP to another computer: a
// warning with Cancel and the confirm button. `answered(true)` only for the
// confirm button; Cancel, Esc and the close button answer false. The texts
// come from the screen that shows it.
EDialog {
    id: d
    signal answered(bool yes)
    property string cancelLabel
    property string confirmLabel
    /// The start of the keys of the dialog and its buttons.
    property string keyPrefix: "send-plain-http"
    property bool _yes: false
    objectName: keyPrefix + "-dialog"
    icon: "warning"
    tone: E.ToneWarn
    dismissible: false
    onAboutToShow: _yes = false
    onClosed: d.answered(d._yes)
    actions: [
        EButton {
            objectName: d.keyPrefix + "-cancel"
            kind: E.Secondary
            text: d.cancelLabel
            onClicked: d.close()
        },
        EButton {
            objectName: d.keyPrefix + "-confirm"
            text: d.confirmLabel
            onClicked: {
                d._yes = true
                d.close()
            }
        }
    ]
}

import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Pairing

// A pairing that failed: what happened and what to do now.
EDialog {
    id: d
    // The failure's name ("expired", "changedOnTheWay", ...) and the other side's name.
    property string failure: "invalid"
    property string name
    objectName: "pair-outcome-dialog"
    PairingOutcome { id: o; failure: d.failure; name: d.name; texts: L10n.catalogue }
    tone: o.tone
    icon: o.tone === E.ToneInfo ? "info" : "warning"
    title: o.title
    text: o.body
    closeLabel: L10n.commonClose()
    actions: [
        EButton {
            objectName: "pair-outcome-close"
            kind: E.Primary; size: E.Sm
            text: L10n.commonClose()
            Accessible.name: text
            onClicked: d.close()
        }
    ]
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// A contact reached only through its pairing: the pairing's trust badge
// (compact) and "Through …’s pairing".
Flow {
    id: line
    property string name
    // The pairing's trust badge: label, icon and tone.
    property var trust: ({})
    spacing: Theme.px(8)
    TrustBadge {
        objectName: "pairing-only-trust"
        trust: line.trust
        Accessible.ignored: true
    }
    EText {
        role: "small"
        color: Theme.textDim
        text: L10n.sendRecipientPairing(line.name)
        Accessible.ignored: true
    }
}

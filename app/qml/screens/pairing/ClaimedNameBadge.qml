import QtQuick
import Korvo.Design
import Korvo.L10n

// The name shown is the one the other side chose for itself.
EBadge {
    objectName: "claimed-name-badge"
    label: L10n.pairNameClaimedShort()
    icon: "people"
    tone: E.ToneNeutral
    Accessible.name: label
}

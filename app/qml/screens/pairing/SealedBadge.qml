import QtQuick
import Korvo.Design
import Korvo.L10n

// Payments to the contact travel sealed.
EBadge {
    objectName: "sealed-badge"
    label: L10n.trustSealed()
    icon: "lock"
    tone: E.ToneNeutral
    Accessible.name: label
}

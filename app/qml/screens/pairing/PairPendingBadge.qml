import QtQuick
import Korvo.Design
import Korvo.L10n

// A pairing under way: an invite sent or answered and not finished.
EBadge {
    objectName: "pair-pending-badge"
    label: L10n.pairBadgePending()
    tone: E.ToneInfo
    busy: true
    tooltip: L10n.pairBadgePendingTip()
    Accessible.name: label
}

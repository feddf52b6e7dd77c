import QtQuick
import Korvo.Design

// The trust badge of a pairing: its label, icon and tone ("ok", "warn",
// "risk") as the pairing's view gives them; nothing while the pairing is
// still pending (an empty badge).
EBadge {
    id: t
    objectName: "trust-badge"
    property var trust: ({})
    readonly property bool shown: label !== ""
    visible: shown
    label: t.trust && t.trust.label ? t.trust.label : ""
    icon: t.trust && t.trust.icon ? t.trust.icon : ""
    tone: !t.trust ? E.ToneNeutral
        : t.trust.tone === "ok" ? E.ToneOk
        : t.trust.tone === "warn" ? E.ToneWarn
        : t.trust.tone === "risk" ? E.ToneRisk : E.ToneNeutral
}

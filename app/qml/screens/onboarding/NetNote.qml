import QtQuick
import Korvo.Design
import Korvo.Screens.Onboarding

// A test network's badge and a note, shown only off the main network.
Flow {
    id: n
    property string network
    property string text
    property bool centred: false
    visible: network !== "" && network !== "mainnet"
    spacing: Theme.px(8)
    EBadge { tone: E.ToneWarn; label: n.network === "zevadev" ? "Zevadev" : n.network === "daridoz" ? "Daridoz" : "Mainnet" }
    EText { text: n.text; role: "small" }
}

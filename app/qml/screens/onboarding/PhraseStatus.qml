import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Screens.Onboarding

// The one line under the word grid: an icon and a text in a tone.
RowLayout {
    id: s
    property string text
    property string tone    // "ok", "warn", "risk" or "" (muted)
    objectName: "phrase-status"
    spacing: Theme.px(8)
    implicitHeight: Math.max(Theme.px(20), line.implicitHeight)
    EIcon {
        name: s.tone === "ok" ? "check" : s.tone === "risk" ? "error" : "info"
        size: 16
        color: s.tone === "ok" ? Theme.ok : s.tone === "risk" ? Theme.risk : s.tone === "warn" ? Theme.warn : Theme.textFaint
    }
    EText {
        id: line
        Layout.fillWidth: true
        text: s.text; role: "small"; wrapMode: Text.Wrap
        color: s.tone === "ok" ? Theme.ok : s.tone === "risk" ? Theme.risk : s.tone === "warn" ? Theme.warn : Theme.textDim
        Accessible.role: Accessible.AlertMessage
    }
}

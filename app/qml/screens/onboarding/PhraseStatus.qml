import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Onboarding

// The one line under the word grid: an icon and a text in a tone.
RowLayout {
    id: s
    property string text
    property string tone    // "ok", "warn", "risk" or "" (muted)
    objectName: "phrase-status"
    spacing: Theme.px(8)
    implicitHeight: Math.max(Theme.px(20), line.implicitHeight)
    // The line for an entry: a paste that found nothing, a paste of a wrong
    // count, a word off the list, a phrase that checks out or does not. The
    // restore page also calms a failing checksum while the last word is typed
    // and counts the words so far (`typing`).
    function judge(e, nothingToPaste, typing) {
        if (nothingToPaste) return { tone: "warn", text: L10n.deskOnbRestoreNothingToPaste() }
        if (e.pasteCount >= 0) return { tone: "risk", text: L10n.deskOnbRestorePasteCount(e.pasteCount) }
        if (e.firstInvalid >= 0) return { tone: "risk", text: L10n.deskOnbRestoreBadWord(e.firstInvalid + 1, e.texts[e.firstInvalid].trim().toLowerCase()) }
        if (e.checksum === 1) return { tone: "ok", text: L10n.deskOnbRestoreAllOk(e.length) }
        if (e.checksum === 0 && typing && e.typingLast) return { tone: "", text: L10n.deskOnbRestoreStaysHere() }
        if (e.checksum === 0 && e.checksumFirm) return { tone: "risk", text: L10n.deskOnbRestoreChecksumFirm() }
        if (e.checksum === 0 && typing) return { tone: "warn", text: L10n.deskOnbRestoreChecksumSoFar(e.span) }
        return { tone: "", text: L10n.deskOnbRestoreStaysHere() }
    }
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

import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Settings

// Copies a link's text: a check for a moment when it went to the clipboard,
// a warning when the clipboard refused it twice.
EIconButton {
    id: b
    property string value
    /// 0 idle, 1 copied, 2 refused.
    property int result: 0
    icon: result === 1 ? "check" : result === 2 ? "warning" : "copy"
    color: result === 1 ? Theme.ok : result === 2 ? Theme.risk : Theme.textDim
    label: result === 1 ? L10n.pairCopied() : result === 2 ? L10n.deskSetPhraseNotCopied() : L10n.deskSetAboutCopyLink()
    Accessible.description: label
    Accessible.role: Accessible.Button
    SettingsLinkCopier { id: copier }
    onClicked: {
        if (copier.copy(value, 1)) done(1)
        else retry.restart()
    }
    function done(r) {
        result = r
        reset.restart()
    }
    // The clipboard is tried a second time a moment later.
    Timer { id: retry; interval: 150; onTriggered: b.done(copier.copy(b.value, 2) ? 1 : 2) }
    Timer { id: reset; interval: 1500; onTriggered: b.result = 0 }
}

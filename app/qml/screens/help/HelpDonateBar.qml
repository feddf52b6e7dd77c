import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The donation bar: what donations are for and a button that copies the
// maker's donation address. For a moment after a press the button tells
// whether the address went to the clipboard; a refusal is tried once more.
HelpBox {
    id: bar
    property string address
    /// 0 idle, 1 copied, 2 refused.
    property int result: 0
    objectName: "help-donate"
    Item {
        width: parent.width
        height: donateRow.implicitHeight + 2 * Theme.px(16)
        RowLayout {
            id: donateRow
            anchors.fill: parent
            anchors.margins: Theme.px(16)
            spacing: Theme.px(16)
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.px(4)
                EText {
                    Layout.fillWidth: true
                    role: "label"
                    text: L10n.helpDonateTitle()
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                EText {
                    Layout.fillWidth: true
                    role: "small"
                    wrapMode: Text.Wrap
                    text: L10n.helpDonateText()
                }
            }
            EButton {
                objectName: "help-donate-copy"
                kind: E.Secondary; size: E.Sm
                icon: bar.result === 1 ? "check" : bar.result === 2 ? "warning" : "copy"
                text: bar.result === 1 ? L10n.pairCopied() : bar.result === 2 ? L10n.deskSetPhraseNotCopied()
                                                                                : L10n.helpDonateCopy()
                Accessible.name: text
                onClicked: {
                    if (DesignText.copy(bar.address)) bar.done(1)
                    else retry.restart()
                }
            }
        }
    }
    function done(r) {
        result = r
        reset.restart()
    }
    Timer { id: retry; interval: 150; onTriggered: bar.done(DesignText.copy(bar.address) ? 1 : 2) }
    Timer { id: reset; interval: 1500; onTriggered: bar.result = 0 }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// After a restore: the offer to bring back the payment history, contacts,
// invoices and settings from a wallet data file. It only asks; `answered`
// tells the caller whether to open the import. Dismissed, it answers nothing.
EDialog {
    id: d
    signal answered(bool importNow)
    /// Offers to link another device may show.
    property bool linkOffer: false
    objectName: "history-import-offer"
    maxWidth: 560
    tone: E.ToneNeutral
    icon: "document"
    title: L10n.deskOvRestoredImportTitle()
    text: L10n.deskOvRestoredImportBody()
    closeLabel: L10n.deskSetBackupNotNow()
    body: ColumnLayout {
        spacing: Theme.px(12)
        EText {
            Layout.fillWidth: true
            objectName: "history-import-later"
            text: L10n.deskOvRestoredImportLater()
            color: Theme.textDim; font.pixelSize: Theme.px(13); wrapMode: Text.Wrap
        }
        DeskLinkOffer {
            objectName: "history-import-link-offer"
            Layout.fillWidth: true
            on: d.linkOffer
            dialog: d
            text: L10n.offerLinkRestore()
        }
    }
    actions: [
        EButton {
            objectName: "history-import-not-now"
            kind: E.Ghost; size: E.Sm
            text: L10n.deskSetBackupNotNow()
            onClicked: { d.close(); d.answered(false) }
        },
        EButton {
            objectName: "history-import-go"
            icon: "download"
            text: L10n.deskOvRestoredImportGo()
            onClicked: { d.close(); d.answered(true) }
        }
    ]
}

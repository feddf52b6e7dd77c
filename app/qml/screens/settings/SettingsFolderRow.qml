import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// A folder of the account page: its label, the path (cut at the end, whole
// in the tooltip) with a copy button, and "Open folder".
ESetRow {
    id: r
    property string path
    signal openRequested(string path)
    below: RowLayout {
        spacing: Theme.px(4)
        EText {
            id: pathText
            Layout.fillWidth: true
            role: "mono"; monoSize: 13
            color: Theme.textDim
            elide: Text.ElideRight
            text: r.path
            HoverHandler { id: pathHover }
            ETip { visible: pathHover.hovered; text: r.path; mono: true }
        }
        ECopyButton {
            size: E.Inline
            value: r.path
            label: L10n.deskSetAcctCopyPath(r.title)
        }
    }
    control: EButton {
        kind: E.Secondary; size: E.Sm; icon: "document"
        text: L10n.deskSetBackupOpenFolder()
        Accessible.name: text + ": " + r.title
        onClicked: r.openRequested(r.path)
    }
}

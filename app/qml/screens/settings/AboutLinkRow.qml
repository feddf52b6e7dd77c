import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// One link of the About page: its label, the link as shown with a copy
// button, and Open, which hands the target to the browser or mail program.
ESetRow {
    id: r
    /// { label, shown, target, copy }.
    property var link: ({})
    /// The first row of its box draws no line above.
    property bool first: false
    signal openAsked(string target)
    title: link.label || ""
    height: visible ? implicitHeight : 0
    Rectangle { visible: !r.first; width: parent.width; height: 1; color: Theme.line }
    wrap: true
    below: RowLayout {
        spacing: Theme.px(6)
        EText {
            text: r.link.shown || ""
            font.family: Theme.mono; font.pixelSize: Theme.px(13)
            color: Theme.textDim
            elide: Text.ElideRight
            Layout.maximumWidth: Theme.px(320)
        }
        LinkCopyButton {
            objectName: "about-copy-" + (r.link.label || "")
            size: E.Inline
            value: r.link.copy || ""
        }
    }
    control: EButton {
        objectName: "about-open-" + (r.link.label || "")
        kind: E.Secondary; size: E.Sm; icon: "arrow-ne"
        text: L10n.deskRecvOpen()
        Accessible.name: (r.link.label || "") + " " + text
        onClicked: r.openAsked(r.link.target)
    }
}

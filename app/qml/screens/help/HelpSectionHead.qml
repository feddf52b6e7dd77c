import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The head of a help section: its title and lede, and the number of its
// shown topics, with a line below.
Column {
    id: sh
    /// { id, title, lede, art, count }
    property var section
    width: parent ? parent.width : 0
    RowLayout {
        width: sh.width
        spacing: Theme.px(16)
        // The section's picture, in the theme's colours.
        HelpArt {
            objectName: "help-art-" + (sh.section.id || "")
            visible: (sh.section.art || "") !== ""
            Layout.leftMargin: Theme.px(20)
            Layout.alignment: Qt.AlignVCenter
            artWidth: 120
            name: sh.section.art || ""
        }
        PairingHelpMark {
            objectName: "help-art-pairing-mark"
            visible: sh.section.id === "pairing"
            Layout.leftMargin: Theme.px(20)
            Layout.alignment: Qt.AlignVCenter
            artWidth: 120
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.px(20)
            spacing: Theme.px(4)
            EText {
                Layout.fillWidth: true
                text: sh.section.title
                role: "h3"
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }
            EText {
                Layout.fillWidth: true
                text: sh.section.lede
                role: "small"
                wrapMode: Text.Wrap
            }
        }
        EText {
            Layout.rightMargin: Theme.px(20)
            text: sh.section.count
            role: "mono"
            monoSize: 12
            color: Theme.textDim
        }
    }
    Rectangle { width: sh.width; height: 1; color: Theme.line }
}

import QtQuick
import Korvo.Design
import Korvo.Screens.Help

// One block of a help topic: a heading, a paragraph, or a numbered or
// bulleted list. Texts come marked from the page's model; places drawn as
// links open when pressed, and each link also has a keyboard stop of its
// own below the block that shows its text while it has the focus.
Column {
    id: bv
    /// { kind, html, plain, items: [{ marker, html, plain }], links: [{ text, href }], target }
    property var block
    property var vm
    readonly property bool heading: block.kind === "h"
    readonly property bool list: block.kind === "ol" || block.kind === "ul"
    objectName: block.target ? "help-anchor" : "help-block"
    spacing: Theme.px(4)
    topPadding: heading ? Theme.px(8) : 0

    component Rich: Text {
        /// The text as the model marked it; a hovered link's underline turns full.
        property string html
        objectName: "help-text"
        text: hoveredLink !== "" ? bv.vm.hovered(html, hoveredLink) : html
        textFormat: Text.RichText
        wrapMode: Text.Wrap
        color: Theme.textDim
        font.family: Theme.display
        font.pixelSize: Theme.fs(13.5)
        lineHeight: 1.5
        linkColor: Theme.accent
        onLinkActivated: (link) => bv.vm.openLink(link)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    Rich {
        visible: !bv.list
        width: bv.width
        html: bv.block.html !== undefined ? bv.block.html : ""
        color: bv.heading ? Theme.text : Theme.textDim
        font.pixelSize: Theme.fs(bv.heading ? 14 : 13.5)
        font.weight: bv.heading ? 600 : 400
        Accessible.role: bv.heading ? Accessible.Heading : Accessible.StaticText
        Accessible.name: bv.block.plain !== undefined ? bv.block.plain : ""
    }
    Repeater {
        model: bv.list ? bv.block.items : []
        Row {
            required property var modelData
            width: bv.width
            Text {
                width: Theme.px(22)
                text: modelData.marker
                color: Theme.textDim
                font.family: Theme.display
                font.pixelSize: Theme.fs(13.5)
                lineHeight: 1.5
                Accessible.ignored: true
            }
            Rich {
                width: parent.width - Theme.px(22)
                html: modelData.html
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.plain
            }
        }
    }
    // The keyboard's way to the block's links.
    Flow {
        width: bv.width
        spacing: Theme.px(8)
        visible: bv.block.links.length > 0
        Repeater {
            model: bv.block.links
            Item {
                id: stop
                required property var modelData
                objectName: "help-place-link"
                activeFocusOnTab: true
                implicitWidth: activeFocus ? shown.implicitWidth + Theme.px(8) : 0
                implicitHeight: activeFocus ? shown.implicitHeight + Theme.px(4) : 0
                Accessible.role: Accessible.Link
                Accessible.name: modelData.text
                Accessible.onPressAction: bv.vm.openLink(modelData.href)
                Keys.onReturnPressed: bv.vm.openLink(modelData.href)
                Keys.onEnterPressed: bv.vm.openLink(modelData.href)
                Keys.onSpacePressed: bv.vm.openLink(modelData.href)
                Text {
                    id: shown
                    visible: stop.activeFocus
                    anchors.centerIn: parent
                    text: stop.modelData.text
                    color: Theme.accent
                    font.family: Theme.display
                    font.pixelSize: Theme.fs(13.5)
                    font.weight: 500
                    font.underline: true
                    Accessible.ignored: true
                }
                FocusRing { visible: stop.activeFocus; radius_: 4 }
            }
        }
    }
}

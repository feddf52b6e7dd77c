import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Help

// One help topic: its title and summary with the control that opens and
// closes it, and while open its blocks, then the handshake explainer when
// the topic has one. The open state lives in the page's model by the
// topic's key, so a rebuild keeps it.
Column {
    id: tv
    /// { id, key, title, titleText, summary, summaryText, first, open, target, handshake, blocks }
    property var topic
    property var vm
    property bool open: topic.open
    objectName: topic.target ? "help-topic" : "help-topic-" + topic.id
    width: parent ? parent.width : 0

    Rectangle {
        visible: !tv.topic.first
        width: tv.width
        height: 1
        color: Theme.line
    }
    Item {
        width: tv.width
        height: Math.max(texts.implicitHeight, toggle.implicitHeight) + Theme.px(28)
        Column {
            id: texts
            x: Theme.px(20)
            y: Theme.px(14)
            width: tv.width - Theme.px(56) - toggle.width
            spacing: Theme.px(2)
            Text {
                width: parent.width
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                text: tv.topic.title
                color: Theme.text
                font.family: Theme.display
                font.pixelSize: Theme.fs(14)
                font.weight: 600
                lineHeight: 1.5
                Accessible.role: Accessible.Heading
                Accessible.name: tv.topic.titleText
            }
            Text {
                width: parent.width
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                text: tv.topic.summary
                color: Theme.textDim
                font.family: Theme.display
                font.pixelSize: Theme.fs(13.5)
                lineHeight: 1.5
                Accessible.role: Accessible.StaticText
                Accessible.name: tv.topic.summaryText
            }
        }
        Item {
            id: toggle
            objectName: "help-topic-toggle"
            anchors { right: parent.right; rightMargin: Theme.px(20); verticalCenter: parent.verticalCenter }
            implicitWidth: toggleRow.implicitWidth
            implicitHeight: Math.max(toggleRow.implicitHeight, Theme.px(28))
            width: implicitWidth
            height: implicitHeight
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: (tv.open ? L10n.deskSetHelpShowLess() : L10n.deskSetHelpReadMore()) + " " + tv.topic.titleText
            Accessible.checkable: true
            Accessible.checked: tv.open
            Accessible.onPressAction: tv.flip()
            Keys.onReturnPressed: tv.flip()
            Keys.onEnterPressed: tv.flip()
            Keys.onSpacePressed: tv.flip()
            Row {
                id: toggleRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.px(4)
                EIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron-down"
                    size: 14
                    color: Theme.accent
                    rotation: tv.open ? 0 : -90
                    Behavior on rotation { NumberAnimation { duration: Theme.dur(200) } }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: tv.open ? L10n.deskSetHelpShowLess() : L10n.deskSetHelpReadMore()
                    color: Theme.accent
                    font.family: Theme.display
                    font.pixelSize: Theme.fs(13)
                    font.weight: 500
                    Accessible.ignored: true
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: { toggle.forceActiveFocus(); tv.flip() }
            }
            FocusRing { visible: toggle.activeFocus; radius_: 4 }
        }
    }
    ExpandFade {
        open: tv.open
        width: tv.width
        Column {
            x: Theme.px(20)
            width: Math.min(tv.width - Theme.px(40), Theme.px(680))
            spacing: Theme.px(10)
            bottomPadding: Theme.px(20)
            Repeater {
                model: tv.topic.blocks
                HelpBlockView {
                    required property var modelData
                    width: parent.width
                    block: modelData
                    vm: tv.vm
                }
            }
            Loader {
                active: tv.topic.handshake
                width: parent.width
                sourceComponent: HelpHandshake {}
            }
        }
    }

    function flip() {
        tv.open = !tv.open
        tv.vm.setOpen(tv.topic.key, tv.open)
    }
}

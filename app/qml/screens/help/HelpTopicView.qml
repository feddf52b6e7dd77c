import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Help

// One help topic: its title and summary with the control that opens and
// closes it, and while open its blocks, then the handshake explainer when
// the topic has one. A linked-devices topic shows the sync diagram above
// its blocks and the live status of the link below them. The open state
// lives in the page's model by the topic's key, so a rebuild keeps it.
Column {
    id: tv
    /// { id, key, title, titleText, summary, summaryText, first, open, target, handshake, sync, blocks }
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
            Item {
                id: diagramSlot
                objectName: "help-sync-diagram"
                visible: children.length > 0
                width: parent.width
                height: children.length > 0 ? children[0].height : 0
            }
            Repeater {
                model: tv.topic.blocks
                HelpBlockView {
                    required property var modelData
                    width: parent.width
                    block: modelData
                    vm: tv.vm
                }
            }
            Item {
                id: statusSlot
                objectName: "help-sync-status"
                visible: children.length > 0
                width: parent.width
                height: children.length > 0 ? children[0].height : 0
            }
            Loader {
                active: tv.topic.handshake
                width: parent.width
                sourceComponent: HelpHandshake {}
            }
        }
    }

    // The diagram and the status are the devices page's own, over a page
    // model of the open wallet's device service. The devices module builds
    // on modules this one is built beside and a build may leave it out, so
    // they are made by their address when the topic first opens; without
    // them the topic is its text alone.
    QtObject {
        id: sync
        readonly property string base: "qrc:/qt/qml/Korvo/Screens/Devices/"
        property var model: null
        property var linkDialog: null
        function make() {
            if (!tv.topic.sync || sync.model) return
            const diagram = Qt.createComponent(sync.base + "SyncDiagram.qml")
            const status = Qt.createComponent(sync.base + "SyncStatusPanel.qml")
            if (diagram.status !== Component.Ready || status.status !== Component.Ready) return
            const m = Qt.createQmlObject("import Korvo.Screens.Devices; DevicesModel {}", tv, "help-devices")
            m.controller = Desk.controller
            m.texts = L10n.catalogue
            sync.model = m
            diagram.createObject(diagramSlot, { model: m })
            const panel = status.createObject(statusSlot, { model: m, linkOffered: Qt.binding(() => m.canLink) })
            panel.linkRequested.connect(sync.link)
        }
        // "Link a device" in the empty status: the devices page's link dialog.
        function link() {
            if (!sync.linkDialog) {
                const c = Qt.createComponent(sync.base + "LinkDeviceDialog.qml")
                if (c.status !== Component.Ready) {
                    console.warn("help: the device link dialog does not load:", c.errorString())
                    return
                }
                sync.linkDialog = c.createObject(tv, { model: sync.model })
            }
            sync.linkDialog.open()
        }
    }
    onOpenChanged: if (open) sync.make()
    Component.onCompleted: if (open) sync.make()

    function flip() {
        tv.open = !tv.open
        tv.vm.setOpen(tv.topic.key, tv.open)
    }
}

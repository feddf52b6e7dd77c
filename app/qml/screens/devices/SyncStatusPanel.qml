import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The live status of the link: this device, each linked one with when it
// was last heard of, each link server with whether it answers, and whether
// sync is paused. With nothing linked it says so and offers to link.
Rectangle {
    id: panel
    property var model
    /// Whether the empty state offers to link a device (`linkRequested`).
    property bool linkOffered: false
    signal linkRequested()
    objectName: "syncHelpStatus"
    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + Theme.px(24)
    radius: Theme.px(8)
    color: Theme.surface
    border.color: Theme.line
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.syncHelpStatus()

    function toneColour(tone) {
        switch (tone) {
        case "ok": return Theme.ok
        case "warn": return Theme.warn
        case "risk": return Theme.risk
        case "faint": return Theme.textFaint
        default: return Theme.textDim
        }
    }

    Column {
        id: column
        x: Theme.px(14)
        y: Theme.px(12)
        width: panel.width - Theme.px(28)
        spacing: Theme.px(8)
        RowLayout {
            width: parent.width
            spacing: Theme.px(6)
            EText {
                Layout.fillWidth: true
                text: L10n.syncHelpStatus()
                font.pixelSize: Theme.px(13.5); font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Row {
                objectName: "syncHelpPaused"
                visible: panel.model.paused
                spacing: Theme.px(3)
                Layout.alignment: Qt.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: L10n.syncHelpPaused()
                Repeater {
                    model: 2
                    Rectangle { width: Theme.px(3); height: Theme.px(11); radius: Theme.px(1); color: Theme.warn; anchors.verticalCenter: parent.verticalCenter }
                }
                Item { width: Theme.px(2); height: 1 }
                EText { text: L10n.syncHelpPaused(); color: Theme.warn; font.pixelSize: Theme.px(12); Accessible.ignored: true }
            }
        }
        // Nothing linked: the empty state.
        Column {
            visible: !panel.model.linked
            width: parent.width
            spacing: Theme.px(8)
            Row {
                spacing: Theme.px(8)
                EIcon { name: "monitor"; size: 16; color: Theme.textFaint; anchors.verticalCenter: parent.verticalCenter }
                EText {
                    text: L10n.devicesEmpty(); color: Theme.textDim; font.pixelSize: Theme.px(13)
                    Accessible.role: Accessible.StaticText; Accessible.name: text
                }
            }
            EButton {
                objectName: "syncHelpLink"
                visible: panel.linkOffered
                text: L10n.devicesLink(); kind: E.Secondary; size: E.Sm
                Accessible.name: L10n.devicesLink()
                onClicked: panel.linkRequested()
            }
        }
        Repeater {
            model: panel.model.linked ? panel.model.syncDevices : []
            StatusRow {
                required property var modelData
                objectName: modelData.kind === "this" ? "sync-this" : "sync-device"
                icon: "monitor"
                title: modelData.title
                trailing: modelData.trailing
                trailingColour: panel.toneColour(modelData.tone)
            }
        }
        Rectangle {
            visible: panel.model.linked && panel.model.syncServers.length > 0
            width: parent.width; height: 1; color: Theme.line
        }
        Repeater {
            model: panel.model.linked ? panel.model.syncServers : []
            StatusRow {
                required property var modelData
                objectName: "sync-server-" + modelData.server
                icon: "murabox"
                mono: true
                title: modelData.label
                trailing: modelData.word
                trailingColour: panel.toneColour(modelData.tone)
                dot: true
                dotFilled: modelData.filled
            }
        }
    }

    component StatusRow: RowLayout {
        property string icon
        property string title
        property string trailing
        property color trailingColour: Theme.textDim
        property bool mono: false
        property bool dot: false
        property bool dotFilled: false
        width: parent ? parent.width : 0
        spacing: Theme.px(8)
        Accessible.role: Accessible.StaticText
        Accessible.name: title + ", " + trailing
        EIcon { name: parent.icon; size: 16; color: Theme.textDim; Layout.alignment: Qt.AlignVCenter; Accessible.ignored: true }
        EText {
            Layout.fillWidth: true
            text: parent.title
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: parent.mono ? Theme.mono : Theme.body
            font.pixelSize: Theme.px(parent.mono ? 12 : 13.5)
            Accessible.ignored: true
        }
        Rectangle {
            visible: parent.dot
            Layout.alignment: Qt.AlignVCenter
            width: Theme.px(8); height: width; radius: width / 2
            color: parent.dotFilled ? parent.trailingColour : "transparent"
            border.color: parent.trailingColour
            border.width: Theme.px(1.5)
        }
        EText {
            text: parent.trailing
            color: parent.trailingColour
            font.pixelSize: Theme.px(12)
            Accessible.ignored: true
        }
    }
}

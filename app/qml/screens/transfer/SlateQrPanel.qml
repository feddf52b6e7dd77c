import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// A written slate file as an animated QR code for the other wallet to scan,
// shown when asked: one frame after another, the part shown, and every
// part as text to copy where no camera is at hand.
ColumnLayout {
    id: panel
    property string path
    property string keyPrefix: "slate"
    /// Frames follow each other while shown (screenshots hold one still).
    property bool playing: true
    objectName: keyPrefix + "-qr"
    readonly property alias model: vm
    // The parts of another file are not copied yet.
    onPathChanged: copyParts.copied = false
    spacing: Theme.px(8)

    SlateQrModel { id: vm; controller: Desk.controller; l10n: L10n.catalogue; path: panel.path }

    Timer {
        interval: 400
        repeat: true
        running: panel.playing && panel.visible && vm.parts.length > 1
        onTriggered: vm.next()
    }

    EButton {
        objectName: panel.keyPrefix + "-qr-show"
        visible: vm.parts.length === 0
        kind: E.Ghost; size: E.Sm
        icon: "qr"
        busy: vm.loading
        enabled: !vm.loading && panel.path !== ""
        text: L10n.slateQrShow()
        onClicked: vm.show()
    }
    EText {
        objectName: panel.keyPrefix + "-qr-error"
        visible: vm.error !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        role: "small"
        color: Theme.risk
        text: vm.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    RowLayout {
        visible: vm.parts.length > 0
        Layout.fillWidth: true
        // Room for the code's glow.
        Layout.topMargin: Theme.px(8)
        Layout.leftMargin: Theme.px(8)
        spacing: Theme.px(20)
        EQr {
            objectName: panel.keyPrefix + "-qr-code"
            Layout.alignment: Qt.AlignTop
            size: 240
            text: vm.part
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: Theme.px(8)
            EText {
                Layout.fillWidth: true
                role: "h3"
                text: L10n.slateQrTitle()
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            EText {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.textDim
                text: L10n.slateQrText()
            }
            EText {
                objectName: panel.keyPrefix + "-qr-frame"
                visible: vm.partLabel !== ""
                role: "small"
                color: Theme.textDim
                text: vm.partLabel
                Accessible.ignored: true
            }
            EButton {
                id: copyParts
                objectName: panel.keyPrefix + "-qr-copy"
                property bool copied: false
                kind: E.Secondary; size: E.Sm
                icon: copied ? "check" : "copy"
                text: copied ? L10n.pairCopied() : L10n.slateQrCopyParts()
                onClicked: copied = DesignText.copy(vm.allParts)
            }
        }
    }

    // Every part as text, in order.
    Rectangle {
        visible: vm.parts.length > 0
        Layout.fillWidth: true
        implicitHeight: partList.implicitHeight + Theme.px(24)
        radius: Theme.px(8)
        color: Theme.raised
        border.color: Theme.line
        Accessible.role: Accessible.StaticText
        Accessible.name: L10n.slateQrPartsLabel()
        Accessible.description: vm.allParts
        ColumnLayout {
            id: partList
            anchors.fill: parent
            anchors.margins: Theme.px(12)
            spacing: Theme.px(6)
            Repeater {
                model: vm.textParts
                EText {
                    required property string modelData
                    required property int index
                    objectName: panel.keyPrefix + "-qr-part-" + index
                    Layout.fillWidth: true
                    role: "mono"
                    font.pixelSize: Theme.px(11)
                    wrapMode: Text.WrapAnywhere
                    text: modelData
                    Accessible.ignored: true
                }
            }
        }
    }
}

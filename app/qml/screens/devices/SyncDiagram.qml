import QtQuick
import Korvo.Design
import Korvo.L10n
import "SyncPainter.js" as SyncPainter

// How two linked installations stay in step, in four steps: this device
// starts a payment, an encrypted notice goes over the link servers, the
// other device holds the coins and lists the payment, the chain confirms.
// A loop the user can pause; with reduced motion a still picture with the
// steps as a numbered list.
Column {
    id: diagram
    property var model
    /// One or two link servers.
    readonly property int servers: Math.max(1, Math.min(2, model ? model.diagramServers : 2))
    readonly property bool still: Theme.reducedMotion
    property bool paused: false
    property real t: 0
    readonly property int step: Math.min(3, Math.floor(4 * t))
    readonly property var captions: [L10n.syncHelpStep1(), L10n.syncHelpStep2(servers), L10n.syncHelpStep3(),
                                     L10n.syncHelpStep4()]
    objectName: still ? "syncHelpStill" : "syncHelpDiagram"
    width: Math.min(parent ? parent.width : Theme.px(520), Theme.px(520))
    spacing: Theme.px(10)

    function toggle() { if (!still) paused = !paused }

    NumberAnimation on t {
        id: loop
        from: 0; to: 1
        duration: 9600
        loops: Animation.Infinite
        running: !diagram.still
        paused: running && diagram.paused
    }

    Rectangle {
        id: frame
        objectName: diagram.still ? "" : "syncHelpAnimation"
        width: parent.width
        height: framed.implicitHeight + Theme.px(18)
        radius: Theme.px(8)
        color: Theme.surface
        border.color: Theme.line
        activeFocusOnTab: !diagram.still
        Accessible.role: diagram.still ? Accessible.Graphic : Accessible.Button
        Accessible.name: diagram.still ? L10n.syncHelpDiagram()
                                       : L10n.syncHelpDiagram() + " " + (diagram.paused ? L10n.fileHelpPlay() : L10n.fileHelpPause())
        Accessible.onPressAction: diagram.toggle()
        Keys.onSpacePressed: diagram.toggle()
        Keys.onReturnPressed: diagram.toggle()
        Column {
            id: framed
            x: Theme.px(10); y: Theme.px(8)
            width: parent.width - Theme.px(20)
            spacing: Theme.px(4)
            Row {
                width: parent.width
                Repeater {
                    model: [L10n.devicesThisDevice(), diagram.servers === 1 ? L10n.syncHelpServer() : L10n.devicesServers(),
                            L10n.syncHelpOtherDevice()]
                    EText {
                        required property var modelData
                        width: framed.width / 3
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
                        wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight
                        color: Theme.textDim; font.pixelSize: Theme.px(12); font.weight: Font.Medium
                        Accessible.ignored: true
                    }
                }
            }
            Canvas {
                id: picture
                objectName: "syncHelpPicture"
                width: parent.width
                height: width * 124 / 320
                Accessible.ignored: true
                property var frameData: diagram.model ? diagram.model.syncFrame(diagram.still ? -1 : diagram.t, diagram.servers) : null
                onFrameDataChanged: requestPaint()
                Connections { target: Theme; function onDarkChanged() { picture.requestPaint() } }
                onPaint: SyncPainter.paint(getContext("2d"), width, height, frameData, diagram.servers, diagram.still, {
                    text: Theme.text, dim: Theme.textDim, faint: Theme.textFaint, accent: Theme.accent,
                    ok: Theme.ok, info: Theme.info, line: Theme.line, strong: Theme.lineStrong,
                    surface: Theme.surface, raised: Theme.raised, font: Theme.body
                })
                // Play or pause, in the top right corner.
                Item {
                    visible: !diagram.still
                    anchors { right: parent.right; top: parent.top }
                    width: Theme.px(16); height: Theme.px(16)
                    Row {
                        visible: !diagram.paused
                        anchors.centerIn: parent
                        spacing: Theme.px(3)
                        Repeater { model: 2; Rectangle { width: Theme.px(3); height: Theme.px(11); radius: Theme.px(1); color: Theme.textDim } }
                    }
                    Canvas {
                        id: play
                        visible: diagram.paused
                        anchors.fill: parent
                        onPaint: {
                            const c = getContext("2d")
                            c.reset()
                            c.fillStyle = Theme.textDim
                            c.beginPath(); c.moveTo(width * 0.25, height * 0.15); c.lineTo(width * 0.85, height * 0.5)
                            c.lineTo(width * 0.25, height * 0.85); c.closePath(); c.fill()
                        }
                    }
                }
            }
            Row {
                spacing: Theme.px(6)
                EIcon { name: "grid"; size: 14; color: Theme.textDim; anchors.verticalCenter: parent.verticalCenter }
                EText { text: L10n.syncHelpChain(); color: Theme.textDim; font.pixelSize: Theme.px(12); font.weight: Font.Medium; Accessible.ignored: true }
            }
        }
        MouseArea {
            anchors.fill: parent
            enabled: !diagram.still
            cursorShape: diagram.still ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: { frame.forceActiveFocus(); diagram.toggle() }
        }
        FocusRing { visible: frame.activeFocus; radius_: 8 }
    }

    // Animated: the current step's caption and the step bar.
    Item {
        visible: !diagram.still
        width: parent.width
        height: captionText.implicitHeight
        EText {
            id: captionText
            objectName: "syncHelpCaption"
            width: parent.width
            wrapMode: Text.WordWrap
            text: diagram.captions[diagram.step]
            font.pixelSize: Theme.px(13.5); lineHeight: 1.5
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Row {
        visible: !diagram.still
        objectName: "syncHelpSteps"
        spacing: Theme.px(6)
        Accessible.role: Accessible.StaticText
        Accessible.name: L10n.helpStepOf(diagram.step + 1, 4)
        Repeater {
            model: 4
            Rectangle {
                required property int index
                width: Theme.px(index === diagram.step ? 18 : 6); height: Theme.px(6); radius: Theme.px(3)
                color: index === diagram.step ? Theme.accent : Theme.lineStrong
            }
        }
    }
    // Still: the steps as a numbered list.
    Repeater {
        model: diagram.still ? diagram.captions : []
        Row {
            required property var modelData
            required property int index
            spacing: Theme.px(10)
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.helpStepOf(index + 1, 4) + ": " + modelData
            Rectangle {
                width: Theme.px(22); height: width; radius: width / 2
                color: Qt.alpha(Theme.accent, 0.16); border.color: Theme.accent
                EText { anchors.centerIn: parent; text: index + 1; font.pixelSize: Theme.px(12); font.weight: Font.Medium; Accessible.ignored: true }
            }
            EText {
                y: Theme.px(2)
                width: diagram.width - Theme.px(32)
                wrapMode: Text.WordWrap
                text: modelData
                font.pixelSize: Theme.px(13.5); lineHeight: 1.5
                Accessible.ignored: true
            }
        }
    }
}

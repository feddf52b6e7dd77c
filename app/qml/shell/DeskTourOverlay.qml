import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// The guided tour over the wallet's whole area: each step opens its page,
// darkens everything but the marked part of it (and the sidebar entry that
// leads there) and explains it in a bubble at the foot of the content area.
FocusScope {
    id: ov
    objectName: "tourOverlay"
    property int startStep: 0
    readonly property var tour: DeskHost.views.tour
    property var steps: []
    property int index: 0
    readonly property var step: index >= 0 && index < steps.length ? steps[index] : null
    readonly property bool last: index === steps.length - 1
    property real reveal
    property rect target: Qt.rect(0, 0, 0, 0)
    property rect navRect: Qt.rect(0, 0, 0, 0)
    property rect subRect: Qt.rect(0, 0, 0, 0)
    property bool hasTarget: false
    property bool hasNav: false
    property bool hasSub: false
    property int tries: 0
    // The key that ends the tour, shown beside Skip tour.
    readonly property string escKey: "Esc"
    focus: true

    function openStep(i, first) {
        if (!first) index = i
        hasTarget = false; hasNav = false; hasSub = false
        tries = 12
        revealAnim.stop()
        reveal = 0
        if (first) Qt.callLater(go)
        else go()
    }
    function go() {
        if (!ov.visible || !step) return
        tour.goTo(index)
        frame.restart()
    }
    function found(r) { return r.width > 0 && r.height > 0 }
    function place(resized) {
        if (!ov.visible || !step) return
        var t = TourTargets.findAll(step.targets, ov)
        var n = TourTargets.find(step.navId, ov, "end")
        var s = step.subId !== "" ? TourTargets.find(step.subId, ov, "end") : Qt.rect(0, 0, 0, 0)
        var any = found(t)
        if (!any && tries > 0 && !resized) {
            tries -= 1
            frame.restart()
            return
        }
        if (any) t = TourTargets.hole(t, ov.width, ov.height, bubble.height > 0 ? bubble.y : -1, Theme.scale)
        target = t; hasTarget = any
        navRect = n; hasNav = found(n)
        subRect = s; hasSub = found(s)
        scrim.requestPaint()
        if (resized) return
        if (Theme.reducedMotion) reveal = 1
        else revealAnim.restart()
        next.forceActiveFocus()
    }
    function forward() { if (last) tour.end(); else openStep(index + 1, false) }
    function backward() { if (index > 0) openStep(index - 1, false) }

    Component.onCompleted: {
        steps = tour.steps()
        index = Math.max(0, Math.min(startStep, steps.length - 1))
        openStep(index, true)
    }
    onWidthChanged: if (steps.length > 0) resizeFrame.restart()
    onHeightChanged: if (steps.length > 0) resizeFrame.restart()

    // "After the next frame": the page of a step builds before it is measured.
    Timer { id: frame; interval: 16; onTriggered: ov.place(false) }
    // A new window size measures again, without retries, reveal or focus. A
    // step still looking for its marks does that itself: the size change
    // must not end its search, nor its reveal.
    Timer { id: resizeFrame; interval: 16; onTriggered: if (!frame.running) ov.place(true) }
    NumberAnimation on reveal { id: revealAnim; running: false; from: 0; to: 1; duration: 200 }
    onRevealChanged: scrim.requestPaint()

    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Escape) { tour.end(); e.accepted = true }
        else if (e.key === Qt.Key_Return || e.key === Qt.Key_Enter || e.key === Qt.Key_Right) { forward(); e.accepted = true }
        else if (e.key === Qt.Key_Left && index > 0) { backward(); e.accepted = true }
    }

    // A tap on the scrim ends the tour.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onClicked: ov.tour.end()
        onWheel: (w) => { w.accepted = true }
    }

    Canvas {
        id: scrim
        anchors.fill: parent
        Accessible.ignored: true
        readonly property color scrimColor: Theme.scrim
        readonly property color ringColor: Theme.accent
        readonly property color glowColor: Theme.accentGlow
        onScrimColorChanged: requestPaint()
        function holes() {
            var out = []
            var u = Theme.scale
            if (ov.hasTarget) out.push({ r: grow(ov.target, 6 * u), radius: 10 * u })
            if (ov.hasNav) out.push({ r: grow(ov.navRect, 3 * u), radius: Theme.px(8) })
            if (ov.hasSub) out.push({ r: grow(ov.subRect, 3 * u), radius: Theme.px(8) })
            return out
        }
        function grow(r, d) { return Qt.rect(r.x - d, r.y - d, r.width + 2 * d, r.height + 2 * d) }
        function rounded(ctx, r, radius) {
            var k = Math.max(0, Math.min(radius, r.width / 2, r.height / 2))
            ctx.beginPath()
            ctx.roundedRect(r.x, r.y, r.width, r.height, k, k)
        }
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.globalCompositeOperation = "source-over"
            ctx.fillStyle = scrimColor
            ctx.fillRect(0, 0, width, height)
            var list = holes()
            ctx.globalCompositeOperation = "destination-out"
            ctx.fillStyle = "black"
            for (var i = 0; i < list.length; ++i) { rounded(ctx, list[i].r, list[i].radius); ctx.fill() }
            ctx.globalCompositeOperation = "source-over"
            var t = 1 - Math.pow(1 - ov.reveal, 3)
            for (var j = 0; j < list.length; ++j) {
                var r = list[j].r
                if (j === 0 && !Theme.reducedMotion) r = grow(r, 0.01 * Math.min(r.width, r.height) * (1 - t))
                ctx.save()
                ctx.globalAlpha = t
                ctx.shadowBlur = 8
                ctx.shadowColor = glowColor
                ctx.strokeStyle = glowColor
                ctx.lineWidth = 4
                rounded(ctx, grow(r, 2), list[j].radius + 2)
                ctx.stroke()
                ctx.restore()
                ctx.save()
                ctx.globalAlpha = t
                ctx.strokeStyle = ringColor
                ctx.lineWidth = 1.5
                rounded(ctx, r, list[j].radius)
                ctx.stroke()
                ctx.restore()
            }
        }
    }

    // Where the rings stand, for the window tests; they draw nothing.
    Item {
        objectName: "tourRingTarget"
        visible: ov.hasTarget
        x: ov.target.x; y: ov.target.y; width: ov.target.width; height: ov.target.height
        Accessible.ignored: true
    }
    Item {
        objectName: "tourRingSub"
        visible: ov.hasSub
        x: ov.subRect.x; y: ov.subRect.y; width: ov.subRect.width; height: ov.subRect.height
        Accessible.ignored: true
    }

    Rectangle {
        id: bubble
        objectName: "tourBubble"
        readonly property var place: TourTargets.bubble(ov.width, Theme.scale)
        x: place.left
        width: place.width
        height: content.implicitHeight + Theme.px(16 + 12)
        y: ov.height - Theme.px(28) - height
        radius: Theme.px(14)
        color: Theme.dialog
        border.color: Theme.lineStrong
        Accessible.role: Accessible.Dialog
        Accessible.name: L10n.deskTourSemantics()
        // Taps inside the bubble stay in the bubble.
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: content
            x: Theme.px(20); y: Theme.px(16)
            width: parent.width - Theme.px(40)
            spacing: 0
            Item {
                Layout.fillWidth: true
                implicitHeight: words.implicitHeight
                Column {
                    id: words
                    width: parent.width
                    spacing: 0
                    opacity: 1
                    RowLayout {
                        width: parent.width
                        spacing: Theme.px(8)
                        EText {
                            objectName: "tourCounter"
                            text: L10n.deskTourCounter(ov.index + 1, ov.steps.length)
                            role: "mono"; monoSize: 12; color: Theme.gold
                        }
                        Row {
                            spacing: Theme.px(5)
                            Accessible.ignored: true
                            Layout.alignment: Qt.AlignVCenter
                            Repeater {
                                model: ov.steps.length
                                Rectangle {
                                    required property int index
                                    width: Theme.px(6); height: width; radius: width / 2
                                    color: index <= ov.index ? Theme.accent : Theme.controlBorder
                                }
                            }
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Item { width: 1; height: Theme.px(4) }
                    EText {
                        objectName: "tourTitle"
                        width: parent.width
                        text: ov.step ? ov.step.title : ""
                        role: "h3"
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.Heading
                    }
                    Item { width: 1; height: Theme.px(6) }
                    EText {
                        objectName: "tourText"
                        width: parent.width
                        text: ov.step ? ov.step.body : ""
                        role: "bodyDim"
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.description: text
                    }
                }
                // The words of a new step fade in.
                SequentialAnimation {
                    id: fade
                    NumberAnimation { target: words; property: "opacity"; to: 0; duration: Theme.dur(60); easing.type: Easing.InCubic }
                    NumberAnimation { target: words; property: "opacity"; to: 1; duration: Theme.dur(60); easing.type: Easing.OutCubic }
                }
                Connections {
                    target: ov
                    function onIndexChanged() { if (!Theme.reducedMotion) fade.restart() }
                }
            }
            Item { width: 1; height: Theme.px(16) }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                EButton {
                    objectName: "tourSkip"
                    text: L10n.deskTourSkip()
                    kind: E.Ghost; size: E.Sm
                    onClicked: ov.tour.end()
                }
                EText { text: ov.escKey; role: "mono"; monoSize: 12; color: Theme.textFaint }
                Item { Layout.fillWidth: true }
                EButton {
                    objectName: "tourBack"
                    visible: ov.index > 0
                    text: L10n.deskTourBack()
                    kind: E.Secondary; size: E.Sm
                    onClicked: ov.backward()
                }
                EButton {
                    id: next
                    objectName: "tourNext"
                    text: ov.last ? L10n.commonDone() : L10n.deskTourNext()
                    kind: E.Primary; size: E.Sm
                    activeFocusOnTab: false
                    onClicked: ov.forward()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// The self-drawn frame: title bar over the root view, the veil over the
// content while the window is not focused, a one-pixel border and twelve
// resize zones while the window is not maximized, and the closing overlay
// over everything once the application closes.
Rectangle {
    id: frame
    property bool textFocused: false
    readonly property bool framed: DeskHost.window !== null && !DeskHost.window.maximized
    // Without a system window behind it (a phone's own view) and narrower
    // than the phone layout, the content stands alone, without a title bar.
    readonly property bool barShown: DeskHost.window !== null || width >= Theme.sc(600)
    color: Theme.background
    Behavior on color { ColorAnimation { duration: Theme.dur(200) } }

    DeskTitleBar {
        id: bar
        visible: frame.barShown
        height: frame.barShown ? Theme.px(40) : 0
        anchors { left: parent.left; right: parent.right; top: parent.top }
    }
    DeskRoot {
        id: root
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        textFocused: frame.textFocused
    }
    // While the window does not have the focus its content (not the title
    // bar) stands behind a light veil of the background; it takes no input.
    Rectangle {
        objectName: "unfocused-veil"
        anchors.fill: root
        color: Theme.background
        opacity: DeskHost.window !== null && !DeskHost.window.active ? 0.18 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Theme.dur(200) } }
    }

    Rectangle {
        anchors.fill: parent
        visible: frame.framed
        color: "transparent"
        border.width: 1
        border.color: Theme.lineStrong
    }

    // Thickness 8 and corner arms 16, in unscaled pixels.
    Repeater {
        model: frame.framed ? [
            { n: "top", x: 16, y: 0, w: -32, h: 8, e: Qt.TopEdge, c: Qt.SizeVerCursor, ax: 0, ay: 0 },
            { n: "bottom", x: 16, y: -8, w: -32, h: 8, e: Qt.BottomEdge, c: Qt.SizeVerCursor, ax: 0, ay: 1 },
            { n: "left", x: 0, y: 16, w: 8, h: -32, e: Qt.LeftEdge, c: Qt.SizeHorCursor, ax: 0, ay: 0 },
            { n: "right", x: -8, y: 16, w: 8, h: -32, e: Qt.RightEdge, c: Qt.SizeHorCursor, ax: 1, ay: 0 },
            { n: "topLeftH", x: 0, y: 0, w: 16, h: 8, e: Qt.TopEdge | Qt.LeftEdge, c: Qt.SizeFDiagCursor, ax: 0, ay: 0 },
            { n: "topLeftV", x: 0, y: 0, w: 8, h: 16, e: Qt.TopEdge | Qt.LeftEdge, c: Qt.SizeFDiagCursor, ax: 0, ay: 0 },
            { n: "topRightH", x: -16, y: 0, w: 16, h: 8, e: Qt.TopEdge | Qt.RightEdge, c: Qt.SizeBDiagCursor, ax: 1, ay: 0 },
            { n: "topRightV", x: -8, y: 0, w: 8, h: 16, e: Qt.TopEdge | Qt.RightEdge, c: Qt.SizeBDiagCursor, ax: 1, ay: 0 },
            { n: "bottomLeftH", x: 0, y: -8, w: 16, h: 8, e: Qt.BottomEdge | Qt.LeftEdge, c: Qt.SizeBDiagCursor, ax: 0, ay: 1 },
            { n: "bottomLeftV", x: 0, y: -16, w: 8, h: 16, e: Qt.BottomEdge | Qt.LeftEdge, c: Qt.SizeBDiagCursor, ax: 0, ay: 1 },
            { n: "bottomRightH", x: -16, y: -8, w: 16, h: 8, e: Qt.BottomEdge | Qt.RightEdge, c: Qt.SizeFDiagCursor, ax: 1, ay: 1 },
            { n: "bottomRightV", x: -8, y: -16, w: 8, h: 16, e: Qt.BottomEdge | Qt.RightEdge, c: Qt.SizeFDiagCursor, ax: 1, ay: 1 }
        ] : []
        delegate: MouseArea {
            required property var modelData
            objectName: "resize-" + modelData.n
            x: modelData.ax * frame.width + modelData.x
            y: modelData.ay * frame.height + modelData.y
            width: modelData.w > 0 ? modelData.w : frame.width + modelData.w
            height: modelData.h > 0 ? modelData.h : frame.height + modelData.h
            cursorShape: modelData.c
            onPressed: DeskHost.window.startResize(modelData.e)
        }
    }

    // The window's dialogs are made the first time they are asked for: the
    // first page shows none of them, and most runs never open one.
    property var _sendRunning: null
    property var _updateReady: null
    property var _oldHistory: null
    function _made(made, component) { return made ? made : component.createObject(frame) }
    Component { id: sendRunningDialog; DeskSendRunningDialog {} }
    Component { id: updateReadyDialog; DeskUpdateReadyDialog {} }
    // An older wallet's history differs from the wallet's own: the user
    // chooses, and the answer goes to the wallet.
    Component {
        id: oldHistoryDialog
        HistoryConflictsDialog {
            conflicts: DeskHost.reactions ? DeskHost.reactions.oldHistory : null
            onAnswered: (choices) => { if (DeskHost.reactions) DeskHost.reactions.answerOldHistory(choices) }
        }
    }

    // Every toast of the window goes through the one queue, in turn. It stands
    // above the dialogs: a notice that arrives while one is open (the offer
    // that follows a pairing, say) is read, not left to run out behind it.
    DeskToast {
        id: toast
        queue: DeskHost.toasts
        parent: Overlay.overlay ?? frame
        z: 1000
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: Theme.px(24) }
    }
    Connections {
        target: DeskHost.closeGuard
        function onNotice(titleKey, bodyKey) { toast.show(bodyKey === "" ? L10n.byKey(titleKey) : L10n.byKey(titleKey) + "\n" + L10n.byKey(bodyKey)) }
        function onAskAboutSend() {
            frame._sendRunning = frame._made(frame._sendRunning, sendRunningDialog)
            frame._sendRunning.open()
        }
    }
    Connections {
        target: DeskHost.lock
        function onCloseOverlays() { DeskModalWatch.closeAll() }
        function onNotice(key) { toast.show(L10n.byKey(key)) }
        function onFailed(message) { toast.show(message, E.ToneWarn) }
    }
    Connections {
        target: DeskHost.views
        function onCloseOverlays() { DeskModalWatch.closeAll() }
        function onBuildCopied(title, text) { toast.show(title + "\n" + text, E.ToneOk) }
    }
    Connections {
        target: DeskHost.reactions
        ignoreUnknownSignals: true
        function onToast(text, tone) { toast.show(text, tone) }
        function onCheckWordsToast(text, tone, pairingId) {
            DeskHost.toasts.showAction(text, tone, L10n.noticeCheckWords(), "check-words:" + pairingId)
        }
        function onOldHistoryAsked() {
            if (!DeskHost.reactions.askingOldHistory) return
            frame._oldHistory = frame._made(frame._oldHistory, oldHistoryDialog)
            frame._oldHistory.ask()
        }
    }
    Connections {
        target: DeskHost.toasts
        function onActed(key) { if (key.startsWith("check-words:")) frame.checkWords(key.substring(12)) }
    }
    // The check words a pairing toast's "Verify" opens, with what follows
    // them (the offer to save the contact, a failure's outcome): the pairing
    // screens' flow, made from its file the first time it is needed.
    property var _pairingFlow: null
    function checkWords(pairingId) {
        if (!frame._pairingFlow) {
            const c = Qt.createComponent("qrc:/qt/qml/Korvo/Screens/Pairing/PairingFlow.qml")
            if (c.status !== Component.Ready) {
                console.warn("shell: the check words do not load:", c.errorString())
                return
            }
            frame._pairingFlow = c.createObject(frame)
            frame._pairingFlow.toast.connect((tone, title, text) => toast.show(text === "" ? title : title + "\n" + text, tone))
        }
        frame._pairingFlow.checkWords(pairingId)
    }
    Connections {
        target: DeskHost
        function onSettingsNotice(tone, text) {
            toast.show(text, tone === "risk" ? E.ToneRisk : tone === "ok" ? E.ToneOk : tone === "info" ? E.ToneInfo : E.ToneWarn)
        }
        function onUpdateReady() {
            frame._updateReady = frame._made(frame._updateReady, updateReadyDialog)
            frame._updateReady.open()
        }
    }

    Loader {
        anchors.fill: parent
        active: DeskHost.closeGuard.closing
        sourceComponent: DeskClosing {}
    }
}

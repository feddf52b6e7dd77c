import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.ShellHost

// Minimize, maximize or restore, and close, in the Linux arrangement.
Row {
    id: w
    property var win: DeskHost.window
    readonly property bool dim: win !== null && !win.active
    readonly property bool maximized: win !== null && win.maximized
    leftPadding: Theme.px(2)
    rightPadding: Theme.px(8)
    spacing: Theme.px(8)
    DeskRoundButton {
        objectName: "bar-min"
        anchors.verticalCenter: parent.verticalCenter
        glyph: "min"
        dim: w.dim
        label: L10n.deskBarMinimise()
        onActivated: if (w.win) w.win.minimize()
    }
    DeskRoundButton {
        objectName: "bar-max"
        anchors.verticalCenter: parent.verticalCenter
        glyph: w.maximized ? "restore" : "max"
        dim: w.dim
        label: w.maximized ? L10n.deskBarRestore() : L10n.deskBarMaximise()
        onActivated: if (w.win) w.win.toggleMaximize()
    }
    DeskRoundButton {
        objectName: "bar-close"
        anchors.verticalCenter: parent.verticalCenter
        glyph: "close"
        dim: w.dim
        badge: DeskHost.closeGuard.closeAfterSend
        label: DeskHost.closeGuard.closeAfterSend ? L10n.deskBarClosesAfterSend() : L10n.commonClose()
        onActivated: DeskHost.closeGuard.requestClose()
    }
}

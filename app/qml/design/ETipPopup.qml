import QtQuick
import QtQuick.Controls.Basic
import Korvo.Design

// The tooltip of the design system as a popup, made with its control: for a
// tip opened by hand or with content of its own (ETip makes one only when it
// is first to show). It stands below its control, as desktop tips do, and
// above it only where the window ends first. Above, a tip of a button in a
// page's top row covered the title bar's buttons, and a button's tip under
// another button read as that one's.
ToolTip {
    id: tip
    property bool mono: false
    delay: 600
    // The popup turns to the other side by itself where the window ends.
    y: parent ? parent.height + Theme.px(4) : 0
    contentItem: EText {
        text: tip.text
        role: tip.mono ? "mono" : "small"
        monoSize: 12
        color: Theme.text
        wrapMode: Text.Wrap
    }
    // Counted while open, so that Esc can dismiss every open tip.
    property bool _counted: false
    onOpened: if (!_counted) { _counted = true; DeskTipWatch.opened() }
    onClosed: if (_counted) { _counted = false; DeskTipWatch.closed() }
    Component.onDestruction: if (_counted) { _counted = false; DeskTipWatch.closed() }
    Connections {
        target: DeskTipWatch
        function onDismissAll() { if (tip.opened) tip.close() }
    }
    background: Rectangle {
        color: Theme.dialog
        border.color: Theme.lineStrong
        radius: Theme.px(8)
    }
}

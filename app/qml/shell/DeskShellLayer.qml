import QtQuick

// The wallet shell with the auto-lock around it. The root view loads it by
// its address once a wallet opens, so none of its types load before then.
DeskAutoLockArea {
    id: layer
    property bool textFocused: false
    DeskShell { anchors.fill: parent; textFocused: layer.textFocused }
}

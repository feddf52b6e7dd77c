import QtQuick
import QtQuick.Layouts
import Korvo.Design

// An invoice screen's button: a box at least `minWidth` layout units wide
// (else as wide as its content) that the button fills, with an optional
// tooltip. A disabled button's tooltip is the holder's: a disabled item
// sees no hover.
Item {
    id: b
    property real minWidth: 120
    property string tooltip
    property string accessibleName
    property string text
    property string icon
    property int kind: E.Primary
    property int size: E.Sm
    property bool busy: false
    signal clicked()
    implicitWidth: Math.max(Theme.px(minWidth), button.implicitWidth)
    implicitHeight: button.implicitHeight
    Accessible.ignored: true
    EButton {
        id: button
        anchors.fill: parent
        text: b.text
        icon: b.icon
        kind: b.kind
        size: b.size
        busy: b.busy
        Accessible.name: b.accessibleName !== "" ? b.accessibleName : b.text
        onClicked: b.clicked()
    }
    HoverHandler { id: hover }
    ETip {
        visible: hover.hovered && b.tooltip !== ""
        text: b.tooltip
    }
}

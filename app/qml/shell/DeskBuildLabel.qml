import QtQuick
import Korvo.Design
import Korvo.ShellHost

// The build under the word mark; a click copies the build information and
// the label shows green for 900 ms after the last copy. The ghost only
// keeps the room in the brand's layout.
Rectangle {
    id: b
    property bool ghost: false
    property bool hovered: false
    property bool copied: false
    readonly property var views: DeskHost.views
    readonly property var parts: views.buildLabel.split(" · ")
    objectName: ghost ? "" : "bar-build"
    implicitWidth: row.implicitWidth + 2 * Theme.px(4)
    implicitHeight: Theme.px(16)
    radius: Theme.px(4)
    opacity: ghost ? 0 : 1
    color: hovered && !ghost ? Theme.hover : "transparent"
    Behavior on color { ColorAnimation { duration: Theme.dur(120) } }
    Accessible.ignored: ghost
    Accessible.role: Accessible.Button
    Accessible.name: views.buildTip
    Accessible.onPressAction: b.copy()
    function copy() {
        views.copyBuildInfo()
        copied = true
        timer.restart()
    }
    Timer { id: timer; interval: 900; onTriggered: b.copied = false }
    Row {
        id: row
        x: Theme.px(4)
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: b.parts
            delegate: Row {
                required property string modelData
                required property int index
                EText {
                    visible: index > 0
                    text: b.views.buildSeparator
                    role: "mono"; monoSize: 10; lineHeight: 1.2
                    color: Theme.controlBorder
                    Accessible.ignored: true
                }
                EText {
                    text: modelData
                    role: "mono"; monoSize: 10; lineHeight: 1.2
                    font.letterSpacing: 0.6 * Theme.scale
                    color: b.copied ? Theme.ok : b.hovered ? Theme.textDim : Theme.textFaint
                    Accessible.ignored: true
                }
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: !b.ghost
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: b.hovered = true
        onExited: b.hovered = false
        onClicked: b.copy()
    }
    ETip { visible: b.hovered && !b.ghost; text: b.views.buildTip }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The frame of one receiving method's panel: its icon in the method's tone,
// the title, the relay's switch, then the collapsed line or the body.
EPanel {
    id: p
    property int method: E.Murabox
    property string methodName: "murabox"
    property string heading
    property int state_: E.StateOff
    property bool switchShown: false
    property bool switchValue: false
    property bool switchEnabled: false
    property bool busy: false
    property bool expanded: true
    property Component collapsed: null
    default property alias body: bodyBox.data
    signal switched(bool value)
    objectName: "rx-panel-" + methodName
    Accessible.name: heading

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(12)
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.px(10)
            EMethodIcon { method: p.method; state_: p.state_; size: Theme.px(20) }
            EText {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                role: "h3"
                font.pixelSize: Theme.px(18)
                elide: Text.ElideRight
                text: p.heading
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            EText {
                visible: p.switchShown
                role: "small"
                color: Theme.textDim
                text: L10n.deskRecvReceiving()
                Accessible.ignored: true
            }
            Item {
                visible: p.switchShown
                implicitWidth: Theme.px(40)
                implicitHeight: Theme.px(24)
                ESpinner { visible: p.busy; anchors.centerIn: parent; size: Theme.px(18) }
                ESwitch {
                    objectName: "rx-switch-" + p.methodName
                    visible: !p.busy
                    anchors.centerIn: parent
                    value: p.switchValue
                    interactive: p.switchEnabled
                    accessibleLabel: L10n.deskRecvSwitchLabel(p.heading)
                    onToggled: (v) => p.switched(v)
                }
            }
        }
        ExpandFade {
            visible: p.collapsed !== null
            Layout.fillWidth: true
            open: !p.expanded
            Loader { width: parent ? parent.width : 0; sourceComponent: p.collapsed }
        }
        ExpandFade {
            Layout.fillWidth: true
            open: p.expanded
            ColumnLayout {
                id: bodyBox
                width: parent ? parent.width : 0
                spacing: Theme.px(12)
            }
        }
    }
}

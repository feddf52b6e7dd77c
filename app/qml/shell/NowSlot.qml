import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.ShellHost

// "Now": at most two things the wallet is busy with or waiting for, most
// important first, each sliding in and out; below them Help and Report a problem.
Rectangle {
    id: slot
    property bool compact: false
    readonly property var now: DeskHost.views.now
    objectName: "nowSlot"
    color: "transparent"
    implicitHeight: col.implicitHeight + 2 * pad
    readonly property real pad: Theme.px(compact ? 8 : 12)
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.deskSlotNow()
    Rectangle { anchors { left: parent.left; right: parent.right; top: parent.top } height: 1; color: Theme.line }
    Column {
        id: col
        x: slot.pad; y: slot.pad
        width: slot.width - 2 * slot.pad
        Item {
            width: 1; height: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: slot.now.announce
            Accessible.ignored: slot.now.announce === ""
        }
        Repeater {
            model: slot.now.rows
            delegate: ExpandFade {
                required property var modelData
                objectName: "now-" + modelData.id
                width: col.width
                open: modelData.open
                Column {
                    width: col.width
                    DeskNowLine { width: parent.width; item: modelData; compact: slot.compact }
                    Item { width: 1; height: Theme.px(2) }
                }
            }
        }
        Item {
            width: 1
            height: slot.now.anyShown ? Theme.px(4) : 0
            Behavior on height { NumberAnimation { duration: Theme.dur(240) } }
        }
        Row {
            visible: !slot.compact
            width: parent.width
            height: Theme.px(24)
            DeskTextLink {
                id: help
                objectName: "now-help"
                anchors.verticalCenter: parent.verticalCenter
                label: L10n.deskSlotHelp()
                onTapped: slot.now.help()
            }
            EText { anchors.verticalCenter: parent.verticalCenter; text: DeskHost.views.buildSeparator; role: "caption"; color: Theme.controlBorder }
            DeskTextLink {
                objectName: "now-report"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - help.width - Theme.px(12))
                label: L10n.deskSetReportTitle()
                onTapped: DeskHost.reportProblem()
            }
        }
        EIconButton {
            visible: slot.compact
            objectName: "now-help"
            anchors.horizontalCenter: parent.horizontalCenter
            icon: "help"
            size: E.Inline
            label: L10n.deskSlotHelp()
            onClicked: slot.now.help()
        }
    }
}

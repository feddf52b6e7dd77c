import QtQuick
import QtQuick.Layouts
import Korvo.Design

// One way to pair on the pair screen: an icon, the title (with a badge and an
// info hint when given) and a subtitle. A tile without an action is disabled.
Rectangle {
    id: t
    property string icon
    property string title
    property string subtitle
    property bool selected: false
    property bool tappable: true
    property string badge
    property string badgeIcon
    property int badgeTone: E.ToneInfo
    property string info
    signal tapped()

    implicitHeight: row.implicitHeight + Theme.px(32)
    radius: Theme.px(8)
    color: t.selected ? Theme.pressed : Theme.surface
    border.width: Theme.px(1)
    border.color: t.selected ? Theme.alpha(Theme.text, 0.4) : Theme.line
    Behavior on color { ColorAnimation { duration: Theme.dur(200) } }
    Behavior on border.color { ColorAnimation { duration: Theme.dur(200) } }

    Accessible.role: Accessible.Button
    Accessible.name: t.title
    Accessible.description: t.subtitle
    Accessible.checkable: true
    Accessible.checked: t.selected
    Accessible.onPressAction: if (t.tappable) t.tapped()
    activeFocusOnTab: t.tappable
    Keys.onSpacePressed: if (t.tappable) t.tapped()
    Keys.onReturnPressed: if (t.tappable) t.tapped()

    FocusRing { visible: t.activeFocus }
    MouseArea {
        anchors.fill: parent
        enabled: t.tappable
        cursorShape: t.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: t.tapped()
    }
    RowLayout {
        id: row
        anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
        anchors.margins: Theme.px(16)
        spacing: Theme.px(12)
        EIcon {
            Layout.alignment: Qt.AlignTop
            name: t.icon
            size: 20
            color: t.tappable ? Theme.textDim : Theme.textFaint
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.px(4)
            Flow {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                EText {
                    text: t.title
                    role: "label"
                    color: t.tappable ? Theme.text : Theme.textDim
                    Accessible.ignored: true
                }
                EBadge { visible: t.badge !== ""; label: t.badge; icon: t.badgeIcon; tone: t.badgeTone }
                EInfoHint { visible: t.info !== ""; title: t.title; text: t.info }
            }
            EText {
                Layout.fillWidth: true
                text: t.subtitle
                role: "small"
                color: Theme.textDim
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
    }
}

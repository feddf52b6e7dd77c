import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The bordered panel: optional title row (or head), content, optional footer.
Rectangle {
    id: p
    property string title
    property Item head: null
    property Item badge: null
    property Item foot: null
    property real insetH: 24
    property real insetV: 20
    property bool scroll: false
    property bool expand: false
    property bool strong: false
    default property alias content: body.data
    readonly property bool hasHead: head !== null || title !== ""
    readonly property int _headInset: Theme.px(insetH >= 16 ? insetH : 20)
    color: Theme.surface
    border.color: strong ? Theme.lineStrong : Theme.line
    border.width: 1
    radius: Theme.px(8)
    clip: scroll
    implicitWidth: col.implicitWidth
    implicitHeight: col.implicitHeight
    Accessible.role: Accessible.Pane
    Accessible.name: title
    ColumnLayout {
        id: col
        anchors.fill: parent
        spacing: 0
        Item {
            objectName: "epanel-head"
            visible: p.hasHead
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(Theme.px(52), headRow.implicitHeight + (p.head ? 0 : Theme.px(16)))
            RowLayout {
                id: headRow
                anchors.fill: parent
                anchors.leftMargin: p._headInset
                anchors.rightMargin: p.head ? Theme.px(8) : p._headInset
                EText { visible: !p.head; text: p.title; role: "label"; Layout.fillWidth: true; elide: Text.ElideRight }
                Item {
                    visible: !p.head && p.badge !== null
                    implicitWidth: p.badge ? p.badge.implicitWidth : 0
                    implicitHeight: p.badge ? p.badge.implicitHeight : 0
                    children: p.badge && !p.head ? [p.badge] : []
                }
                Item {
                    visible: p.head !== null
                    Layout.fillWidth: true
                    implicitHeight: p.head ? p.head.implicitHeight : 0
                    children: p.head ? [p.head] : []
                    onWidthChanged: if (p.head) p.head.width = width
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.line }
        }
        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: p.scroll || p.expand
            Layout.preferredHeight: body.implicitHeight + 2 * Theme.px(p.insetV)
            contentHeight: body.implicitHeight + 2 * Theme.px(p.insetV)
            interactive: p.scroll
            clip: p.scroll
            boundsBehavior: Flickable.StopAtBounds
            Item {
                id: body
                x: Theme.px(p.insetH)
                y: Theme.px(p.insetV)
                width: flick.width - 2 * Theme.px(p.insetH)
                implicitHeight: childrenRect.height
                height: p.expand ? flick.height - 2 * Theme.px(p.insetV) : implicitHeight
            }
        }
        Item {
            visible: p.foot !== null
            Layout.fillWidth: true
            implicitHeight: (p.foot ? p.foot.implicitHeight : 0) + 2 * Theme.px(12)
            Rectangle { width: parent.width; height: 1; color: Theme.line }
            Item {
                x: Theme.px(24); y: Theme.px(12)
                width: parent.width - 2 * Theme.px(24)
                height: p.foot ? p.foot.implicitHeight : 0
                children: p.foot ? [p.foot] : []
            }
        }
    }
}

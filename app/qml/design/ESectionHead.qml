import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A section heading: accent bar, title, optional trailing control.
Item {
    id: h
    property string title
    property Item trailing: null
    property real topSpace: 0
    implicitWidth: row.implicitWidth
    implicitHeight: Theme.px(topSpace) + row.implicitHeight + Theme.px(12)
    RowLayout {
        id: row
        y: Theme.px(h.topSpace)
        width: parent.width
        spacing: Theme.px(10)
        Rectangle { width: Theme.px(14); height: 2; color: Theme.accent }
        EText {
            text: h.title; role: "h3"; Layout.fillWidth: true; elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }
        Item {
            visible: h.trailing !== null
            implicitWidth: h.trailing ? h.trailing.implicitWidth : 0
            implicitHeight: h.trailing ? h.trailing.implicitHeight : 0
            children: h.trailing ? [h.trailing] : []
        }
    }
}

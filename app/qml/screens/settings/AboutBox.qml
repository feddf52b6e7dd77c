import QtQuick
import Korvo.Design

// A titled box of rows whose rows come and go with the settings: rows that
// are not shown take no room.
Column {
    id: g
    property string title
    default property alias rows: inner.data
    spacing: 0
    ESectionHead { visible: g.title !== ""; width: g.width; title: g.title }
    Rectangle {
        width: g.width
        height: inner.implicitHeight
        color: Theme.surface
        border.color: Theme.line
        radius: Theme.px(8)
        Column { id: inner; width: parent.width }
    }
}

import QtQuick
import Korvo.Design

// A group of settings rows in one box, drawn as the design's groups are,
// for rows that come and go (a list, a row shown only sometimes): hidden
// rows take no room. Rows take the box's width; SettingsBoxLine draws the
// line between two rows.
Column {
    id: g
    property string title
    default property alias content: col.data
    spacing: 0
    ESectionHead { visible: g.title !== ""; width: g.width; title: g.title }
    Rectangle {
        width: g.width
        height: col.height
        color: Theme.surface
        border.color: Theme.line
        radius: Theme.px(8)
        Column {
            id: col
            width: parent.width
            onChildrenChanged: { for (let i = 0; i < children.length; ++i) children[i].width = Qt.binding(() => col.width) }
        }
    }
}

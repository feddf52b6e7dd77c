import QtQuick
import Korvo.Design

// A group of settings rows in one box, with lines between rows.
Column {
    id: g
    property string title
    property Item trailing: null
    property bool spaced: false
    default property alias rows: box.rowItems
    spacing: 0
    ESectionHead { visible: g.title !== ""; width: g.width; title: g.title; trailing: g.trailing }
    Rectangle {
        id: box
        property list<Item> rowItems
        width: g.width
        height: col.height
        color: Theme.surface
        border.color: Theme.line
        radius: Theme.px(8)
        Column {
            id: col
            width: parent.width
            Repeater {
                model: box.rowItems.length
                Column {
                    required property int index
                    width: col.width
                    Rectangle { visible: index > 0; width: parent.width; height: 1; color: Theme.line }
                    Item {
                        width: parent.width
                        height: box.rowItems[index].implicitHeight
                        Component.onCompleted: { box.rowItems[index].parent = this; box.rowItems[index].width = Qt.binding(() => width) }
                    }
                }
            }
        }
    }
    Item { visible: g.spaced; width: 1; height: Theme.px(32) }
}

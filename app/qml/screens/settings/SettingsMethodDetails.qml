import QtQuick
import Korvo.Design

// The indented, ruled panel under a payment method's row, with the rows
// that belong to the method; a thin line between its rows.
Item {
    id: d
    default property alias content: col.data
    implicitHeight: visible ? col.height + Theme.px(12) : 0
    Rectangle {
        x: Theme.px(20)
        width: 2
        height: col.height
        color: Theme.line
        Accessible.ignored: true
    }
    Column {
        id: col
        x: Theme.px(28)
        width: d.width - Theme.px(28)
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) children[i].width = Qt.binding(() => col.width)
        }
    }
}

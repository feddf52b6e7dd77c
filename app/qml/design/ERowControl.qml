import QtQuick
import Korvo.Design

// A fixed-width slot for a settings row's control.
Item {
    id: r
    property bool wide: false
    default property alias content: inner.data
    implicitWidth: Theme.px(wide ? 300 : 200)
    implicitHeight: inner.childrenRect.height
    Item {
        id: inner
        anchors.fill: parent
        onChildrenChanged: { for (let k = 0; k < children.length; ++k) children[k].width = Qt.binding(() => inner.width) }
    }
}

import QtQuick
import Korvo.Design

// A notice inside a settings row's box, inset like the rows' words.
Item {
    id: i
    property alias title: n.title
    property alias text: n.text
    property alias icon: n.icon
    property alias actions: n.actions
    implicitHeight: visible ? n.implicitHeight + Theme.px(12) : 0
    ENotice {
        id: n
        x: Theme.px(20)
        width: i.width - 2 * Theme.px(20)
    }
}

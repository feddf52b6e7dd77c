import QtQuick
import Korvo.Design

// Wraps an amount: a tap shows the exact amount, unless amounts are hidden.
Item {
    id: t
    property string exactText
    property bool hidden: false
    default property alias content: inner.data
    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height
    Item { id: inner; anchors.fill: parent }
    MouseArea { anchors.fill: parent; enabled: !t.hidden; onClicked: tip.visible = !tip.visible }
    ETip { id: tip; text: t.exactText; delay: 0; visible: false }
}

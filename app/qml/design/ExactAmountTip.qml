import QtQuick
import Korvo.Design

// Wraps an amount: a tap shows the exact amount, all 8 decimals in the
// catalogue's number format, unless amounts are hidden.
Item {
    id: t
    // The amount in atomic units.
    property real amount: 0
    // The screen's catalogue (L10n); English without one.
    property var catalogue: null
    property bool hidden: false
    readonly property string tipText: (t.catalogue ? t.catalogue.revision : 0) >= 0 ? DesignText.exactTip(t.catalogue, t.amount) : ""
    default property alias content: inner.data
    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height
    Item { id: inner; anchors.fill: parent }
    MouseArea {
        objectName: "exact-amount-tap"
        anchors.fill: parent
        enabled: !t.hidden
        onClicked: tip.visible = !tip.visible
    }
    onHiddenChanged: if (hidden) tip.visible = false
    ETip { id: tip; objectName: "exact-amount-tip"; text: t.tipText; delay: 0; visible: false }
}

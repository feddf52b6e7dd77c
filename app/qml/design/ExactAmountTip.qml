import QtQuick
import Korvo.Design

// Wraps an amount: pointing at it or a tap shows the exact amount, all 8
// decimals in the catalogue's number format, unless amounts are hidden.
Item {
    id: t
    // The amount in atomic units.
    property real amount: 0
    // The exact amount as its owner wrote it already; amounts past 2^53
    // atomic units lose digits as a number.
    property string exact: ""
    // The screen's catalogue (L10n); English without one.
    property var catalogue: null
    property bool hidden: false
    readonly property string tipText: (t.catalogue ? t.catalogue.revision : 0) < 0 ? ""
                                     : t.exact !== "" ? DesignText.exactTipOf(t.catalogue, t.exact)
                                     : DesignText.exactTip(t.catalogue, t.amount)
    // A tap keeps the tip open until the next tap.
    property bool _pinned: false
    default property alias content: inner.data
    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height
    Item { id: inner; anchors.fill: parent }
    MouseArea {
        id: area
        objectName: "exact-amount-tap"
        anchors.fill: parent
        enabled: !t.hidden
        hoverEnabled: true
        onClicked: t._pinned = !t._pinned
        onExited: t._pinned = false
    }
    onHiddenChanged: if (hidden) _pinned = false
    ETipPopup {
        id: tip
        objectName: "exact-amount-tip"
        text: t.tipText
        delay: t._pinned ? 0 : 600
        visible: !t.hidden && (t._pinned || area.containsMouse)
    }
}

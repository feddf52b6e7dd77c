import QtQuick
import Korvo.Design

// The full-window backdrop of welcome and unlock: glow, faded grid, centred content and foot.
Rectangle {
    id: h
    property string foot
    default property alias content: mid.data
    color: Theme.background
    clip: true
    // Where the content and its usual margins do not fit the window, the
    // margins shrink first, so the content's foot (the unlock card's links)
    // stays in view without scrolling.
    readonly property bool _tight: Theme.px(40) + mid.childrenRect.height + 2 * Theme.px(32) + footText.height
                                   + Theme.px(20) > h.height
    readonly property real _top: _tight ? Theme.px(8) : Theme.px(40)
    readonly property real _margin: _tight ? Theme.px(4) : Theme.px(32)
    readonly property real _bottom: _tight ? Theme.px(8) : Theme.px(20)
    Rectangle {
        // A glow from the top centre.
        anchors.horizontalCenter: parent.horizontalCenter
        y: -height / 2
        width: 1.8 * Math.min(h.width, h.height); height: width
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.alpha(Theme.goldFaint, 1.6) }
            GradientStop { position: 1; color: "transparent" }
        }
        opacity: 0.9
    }
    EGrid { anchors.fill: parent; cell: Theme.px(32); color: Theme.alpha(Theme.gridLine, 1.4) }
    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, col.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: col
            width: parent.width
            height: Math.max(h.height, implicitHeight)
            Item { width: 1; height: h._top }
            Item {
                width: parent.width
                height: Math.max(mid.childrenRect.height + 2 * h._margin, parent.height - h._top - footText.height - h._bottom)
                Item { id: mid; anchors.centerIn: parent; width: childrenRect.width; height: childrenRect.height }
            }
            EText { id: footText; width: parent.width; text: h.foot; role: "caption"; horizontalAlignment: Text.AlignHCenter }
            Item { width: 1; height: h._bottom }
        }
    }
}

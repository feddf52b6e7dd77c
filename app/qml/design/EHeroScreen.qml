import QtQuick
import Korvo.Design

// The full-window backdrop of welcome and unlock: glow, faded grid, centred content and foot.
Rectangle {
    id: h
    property string foot
    default property alias content: mid.data
    color: Theme.background
    clip: true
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
            Item { width: 1; height: Theme.px(40) }
            Item {
                width: parent.width
                height: Math.max(mid.childrenRect.height + 2 * Theme.px(32), parent.height - Theme.px(40) - footText.height - Theme.px(20))
                Item { id: mid; anchors.centerIn: parent; width: childrenRect.width; height: childrenRect.height }
            }
            EText { id: footText; width: parent.width; text: h.foot; role: "caption"; horizontalAlignment: Text.AlignHCenter }
            Item { width: 1; height: Theme.px(20) }
        }
    }
}

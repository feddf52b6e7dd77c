import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The heading of a family of payment methods ("Link", "Direct").
Item {
    id: f
    property string title
    implicitHeight: Theme.px(36)
    Accessible.role: Accessible.Heading
    Accessible.name: f.title
    EText {
        x: Theme.px(20)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.px(2)
        text: f.title
        role: "small"
        font.weight: 600
        color: Theme.textDim
    }
}

import QtQuick
import Korvo.Design

// The flag of a language; an unknown code takes no room. Decorative.
Item {
    id: f
    property string code
    property real flagHeight: 14
    readonly property string country: DesignText.languageFlag(code)
    visible: country !== ""
    width: visible ? Theme.px(flagHeight) * 4 / 3 : 0
    height: visible ? Theme.px(flagHeight) : 0
    opacity: 0.9
    Accessible.ignored: true
    Image {
        anchors.fill: parent
        source: f.country !== "" ? "assets/flags/" + f.country + ".svg" : ""
        sourceSize: Qt.size(width * 2, height * 2)
        layer.enabled: true
        smooth: true
    }
    Rectangle { anchors.fill: parent; radius: 3; color: "transparent"; border.width: 0.5; border.color: Theme.line }
}

import QtQuick
import QtQuick.Window
import Korvo.Design

Window {
    id: root
    property var texts: ({})
    property int percent: 100
    property bool dark: true
    property bool reducedMotion: false
    Binding { target: Theme; property: "percent"; value: root.percent }
    Binding { target: Theme; property: "dark"; value: root.dark }
    Binding { target: Theme; property: "reducedMotion"; value: root.reducedMotion }
    width: 800; height: 600; visible: true
    color: Theme.background
}

import QtQuick
import QtQuick.Window
import Korvo.Design

// The benchmark's list: 10,000 payment rows built from the design controls,
// or the same window empty.
Window {
    id: root
    property var texts: ({})
    property int percent: 100
    property bool dark: true
    property bool reducedMotion: true
    property bool rows: true
    readonly property var tx: texts
    Binding { target: DeskTheme; property: "percent"; value: root.percent }
    Binding { target: DeskTheme; property: "dark"; value: root.dark }
    Binding { target: DeskTheme; property: "reducedMotion"; value: root.reducedMotion }
    width: 1000; height: 700; visible: true
    color: Theme.background
    ListView {
        id: list
        objectName: "rows"
        anchors.fill: parent
        model: root.rows ? 10000 : 0
        reuseItems: true
        delegate: Rectangle {
            required property int index
            width: list.width
            height: Theme.px(56)
            color: index % 2 ? Theme.surface : Theme.background
            Row {
                x: Theme.px(16)
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.px(12)
                EAvatar { name: root.tx.avatarNames[index % 4]; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    width: Theme.px(420)
                    EText { text: root.tx.rows.title + " " + (index + 1); role: "label" }
                    EShortAddress { width: parent.width; address: index % 2 ? root.tx.relayAddress : root.tx.onionAddress }
                }
                EBadge { tone: index % 3 === 0 ? E.ToneOk : E.ToneInfo; label: index % 3 === 0 ? root.tx.tones[1] : root.tx.tones[4]; anchors.verticalCenter: parent.verticalCenter }
                ERing { done: index % 11; needed: 10; label: root.tx.ring.progress; anchors.verticalCenter: parent.verticalCenter }
                EText { text: (index % 2 ? "+" : "−") + (index * 0.137).toFixed(8); role: "mono"; color: index % 2 ? Theme.ok : Theme.text; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }
}

import QtQuick
import Korvo.Design
import Korvo.ShellHost

// The health of the services an open wallet depends on: node, relay, the
// HTTP listener and Tor. `compact` shows glyphs only; `row` lays the rows
// side by side, else they stand in a column with dividers between them.
Item {
    id: rail
    property bool compact: false
    property bool row: false
    readonly property var items: DeskHost.views.rail.items
    implicitWidth: row ? rowBox.implicitWidth : Theme.px(200)
    implicitHeight: row ? Theme.px(40) : colBox.implicitHeight
    Row {
        id: rowBox
        visible: rail.row
        Repeater {
            model: rail.row ? rail.items : []
            delegate: RailRow { required property var modelData; item: modelData; compact: rail.compact; width: Theme.px(44) }
        }
    }
    Column {
        id: colBox
        objectName: "rail"
        visible: !rail.row
        width: parent.width
        Repeater {
            model: rail.row ? [] : rail.items
            delegate: Column {
                required property var modelData
                required property int index
                width: colBox.width
                Item {
                    visible: index > 0
                    width: parent.width; height: 1 + 2 * Theme.px(3)
                    Rectangle { x: Theme.px(8); width: parent.width - 2 * Theme.px(8); y: Theme.px(3); height: 1; color: Theme.line }
                }
                RailRow { item: modelData; compact: rail.compact; width: parent.width }
            }
        }
    }
}

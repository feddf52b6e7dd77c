import QtQuick
import Korvo.Design

// A vertical section list; entries are { route, label, icon } or {} for a divider.
FocusScope {
    id: s
    property var entries: []
    property string current
    property string label
    /// Called with each entry's item and route as the entry is made (the
    /// owner marks it for the guided tour, which this list knows nothing of).
    property var mark: null
    signal select(string route)
    implicitWidth: Theme.px(220)
    implicitHeight: col.implicitHeight
    Accessible.role: Accessible.PageTabList
    Accessible.name: label
    Column {
        id: col
        width: parent.width
        Repeater {
            model: s.entries
            Loader {
                required property var modelData
                width: col.width
                sourceComponent: modelData.route === undefined ? divider : item
                Component {
                    id: divider
                    Item { height: 2 * Theme.px(8) + 1; Rectangle { x: Theme.px(12); y: Theme.px(8); width: parent.width - 2 * Theme.px(12); height: 1; color: Theme.line } }
                }
                Component {
                    id: item
                    ENavItem {
                        objectName: "subnav-" + modelData.route
                        icon: modelData.icon || ""
                        label: modelData.label
                        selected: modelData.route === s.current
                        onTapped: s.select(modelData.route)
                        Component.onCompleted: if (s.mark) s.mark(this, modelData.route)
                    }
                }
            }
        }
    }
}

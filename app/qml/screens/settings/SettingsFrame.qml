import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// The frame of every settings page: the one title, the sub-navigation
// between the settings pages (a sidebar in a wide window, a row of chips in
// a narrow one) and the content limited to its width class.
Item {
    id: f
    /// The page's route name; it selects its item.
    property string route
    /// Wide pages may use up to 1760 units, form pages 960.
    property bool wide: false
    /// While the page's data loads only the placeholder is shown.
    property bool loading: false
    default property alias content: contentBox.data
    readonly property real _windowWidth: Window.window ? Window.window.width : width
    readonly property bool _wideWindow: _windowWidth >= Theme.px(1000) / 1.0625
    readonly property real _max: f.wide ? Theme.px(1760) : Theme.px(960)
    objectName: "settings-frame"

    SettingsFrameModel {
        id: nav
        texts: L10n.catalogue
        controller: Desk.controller
    }
    readonly property string _selected: nav.selected(f.route)

    EPage {
        anchors.fill: parent
        title: L10n.deskShellNavSettings()
        Item {
            anchors.fill: parent

            // Wide window: the sidebar and the content, each scrolling on its own.
            Flickable {
                id: side
                visible: f._wideWindow
                objectName: "settings-subnav"
                width: Theme.px(232)
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                contentHeight: subnav.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ESubnav {
                    id: subnav
                    width: side.width
                    entries: nav.items
                    current: f._selected
                    label: L10n.deskSetFrameSections()
                    mark: (item, route) => TourTargets.mark(item, "subnav-" + route)
                    onSelect: (route) => Desk.nav.go(route)
                }
            }

            Flickable {
                id: body
                anchors {
                    left: f._wideWindow ? side.right : parent.left
                    leftMargin: f._wideWindow ? Theme.px(32) : 0
                    right: parent.right; top: parent.top; bottom: parent.bottom
                }
                contentHeight: column.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: body.contentHeight > body.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
                Column {
                    id: column
                    width: body.width
                    spacing: Theme.px(24)
                    // Narrow window: one row of chips above the content.
                    Flickable {
                        id: chips
                        visible: !f._wideWindow
                        objectName: "settings-chips"
                        width: column.width
                        height: Theme.px(36)
                        contentWidth: chipRow.implicitWidth
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        Accessible.role: Accessible.PageTabList
                        Accessible.name: L10n.deskSetFrameSections()
                        Row {
                            id: chipRow
                            spacing: Theme.px(8)
                            Repeater {
                                model: nav.items.filter((i) => i.route !== undefined)
                                SettingsChip {
                                    required property var modelData
                                    objectName: "chip-" + modelData.route
                                    TourTarget.tourId: "subnav-" + modelData.route
                                    icon: modelData.icon
                                    label: modelData.label
                                    selected: modelData.route === f._selected
                                    onTapped: Desk.nav.go(modelData.route)
                                }
                            }
                        }
                    }
                    Item {
                        width: Math.min(column.width, f._max)
                        x: (column.width - width) / 2
                        height: f.loading ? loadingBox.height : contentBox.childrenRect.height
                        SettingsLoading { id: loadingBox; width: parent.width; visible: f.loading }
                        Item {
                            id: contentBox
                            visible: !f.loading
                            width: parent.width
                            height: childrenRect.height
                        }
                    }
                }
            }
        }
    }
}

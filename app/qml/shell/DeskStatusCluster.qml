import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// The connection status at a glance: one glyph per service; its menu has a
// row per service that opens the service's settings.
DeskBarMenu {
    id: c
    property bool dim: false
    readonly property var views: DeskHost.views
    objectName: "bar-status"
    menuWidth: 300
    barHeight: 30
    insetStart: 6
    insetEnd: 6
    label: views.statusLabel
    tooltip: views.statusTip

    Row {
        spacing: 0
        Repeater {
            model: c.views.statusItems
            delegate: EStatusGlyph {
                required property var modelData
                icon: modelData.icon
                state_: modelData.state
                label: modelData.longLine
                dim: c.dim
            }
        }
        EText {
            visible: c.views.statusItems.length === 0
            text: c.views.emptyMark
            role: "caption"
        }
    }

    entries: [
        Repeater {
            model: c.views.statusItems
            delegate: DeskStatusRow {
                required property var modelData
                item: modelData
                onChosen: c.views.openStatus(modelData.jump)
            }
        }
    ]
}

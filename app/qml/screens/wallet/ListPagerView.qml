import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The pager of a list: previous, the page numbers (with "…" between
// numbers that do not follow each other), next and "Page n of m"; on narrow
// widths only previous, the page text and next.
Item {
    id: p
    property int pages: 0
    property int current: 0
    property var items: []
    property string pageText
    signal chosen(int page)
    readonly property bool _wide: width >= Theme.px(480)
    visible: pages > 1
    implicitHeight: visible ? row.implicitHeight : 0
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.deskActPages()
    RowLayout {
        id: row
        anchors.horizontalCenter: p._wide ? undefined : parent.horizontalCenter
        spacing: Theme.px(4)
        EIconButton {
            objectName: "pager-prev"
            icon: "back"; label: L10n.deskActPrevPage()
            enabled: p.current >= 1
            opacity: enabled ? 1 : 0.4
            onClicked: p.chosen(p.current - 1)
        }
        Repeater {
            model: p._wide ? p.items : []
            delegate: Loader {
                required property var modelData
                sourceComponent: modelData.page < 0 ? gap : number
                Component {
                    id: gap
                    EText { text: String.fromCharCode(0x2026); role: "bodyDim"; Accessible.ignored: true }
                }
                Component {
                    id: number
                    EButton {
                        objectName: "pager-page-" + (modelData.page + 1)
                        text: modelData.label
                        kind: modelData.current ? E.Secondary : E.Ghost
                        size: E.Sm
                        Accessible.name: L10n.deskActPageOf(modelData.label, String(p.pages))
                        onClicked: if (!modelData.current) p.chosen(modelData.page)
                    }
                }
            }
        }
        EIconButton {
            objectName: "pager-next"
            icon: "back"; rotation: 180; label: L10n.deskActNextPage()
            enabled: p.current < p.pages - 1
            opacity: enabled ? 1 : 0.4
            onClicked: p.chosen(p.current + 1)
        }
        EText { text: p.pageText; role: "small"; Layout.leftMargin: Theme.px(8) }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// The Pay tab: payments to settle, an answered invoice opened by its id,
// and the invoices waiting for an answer, oldest first. The waiting rows
// are made as they scroll into view, so a long book opens at once.
ListView {
    id: list
    property var model_
    signal cancel(string id)
    objectName: "invoices-pay-list"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: model_.waiting
    // The focused row is brought into view once, when it first shows focused.
    property string _revealed: ""
    function _reveal() {
        const rows = model_.waiting
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].focused && list._revealed !== rows[i].id) {
                list._revealed = rows[i].id
                Qt.callLater(() => list.positionViewAtIndex(i, ListView.Contain))
                return
            }
        }
    }
    onCountChanged: _reveal()
    Component.onCompleted: _reveal()
    // A focused notice or answered invoice above the waiting rows is brought
    // into view the same way, once it shows focused: after the next frame,
    // near the top of the list.
    property string _revealedHead: ""
    function _revealHead(item, id) {
        if (!id || list._revealedHead === id) return
        list._revealedHead = id
        list._afterFrame(() => {
            if (!item.visible || !list.visible) return
            const top = item.mapToItem(list.contentItem, 0, 0).y
            const end = Math.max(list.originY, list.originY + list.contentHeight - list.height)
            const to = Math.max(list.originY, Math.min(end, top - list.height * 0.1))
            scrollTo.stop()
            if (Theme.reducedMotion) {
                list.contentY = to
                return
            }
            scrollTo.to = to
            scrollTo.start()
        })
    }
    // Runs `fn` once the next frame has laid the list out.
    function _afterFrame(fn) {
        const w = list.Window.window
        if (!w) return
        const once = () => {
            w.afterAnimating.disconnect(once)
            Qt.callLater(fn)
        }
        w.afterAnimating.connect(once)
        w.requestUpdate()
    }
    NumberAnimation {
        id: scrollTo
        target: list
        property: "contentY"
        duration: 220
        easing.type: Easing.OutCubic
    }
    header: ColumnLayout {
        width: list.width
        spacing: 0
        ESectionHead {
            visible: list.model_.needs.length > 0
            Layout.fillWidth: true
            title: L10n.deskInvPayerNeedsHead()
        }
        Repeater {
            model: list.model_.needs
            NeedsNotice {
                id: needsNotice
                required property var modelData
                required property int index
                Layout.fillWidth: true
                Layout.topMargin: index > 0 ? Theme.px(8) : Theme.px(4)
                row: modelData
                onRowChanged: if (row.focused) list._revealHead(needsNotice, row.id)
                Component.onCompleted: if (row.focused) list._revealHead(needsNotice, row.id)
                onRetry: (id) => list.model_.retry(id)
                onCancel: (id) => list.cancel(id)
            }
        }
        Item { visible: list.model_.needs.length > 0; implicitHeight: Theme.px(16) }
        ESectionHead {
            visible: list.model_.paid.id !== undefined
            Layout.fillWidth: true
            title: L10n.deskInvPayerPaidHead()
        }
        EPanel {
            id: paidPanel
            readonly property string paidId: list.model_.paid.id ?? ""
            visible: paidId !== ""
            Layout.fillWidth: true
            insetH: 0; insetV: 0
            onPaidIdChanged: list._revealHead(paidPanel, paidId)
            Component.onCompleted: list._revealHead(paidPanel, paidId)
            PaidRow { width: parent ? parent.width : 0; row: list.model_.paid }
        }
        Item { visible: list.model_.paid.id !== undefined; implicitHeight: Theme.px(16) }
        EPanel {
            objectName: "invoices-pay-empty"
            visible: list.model_.empty
            Layout.fillWidth: true
            EEmpty {
                width: parent ? parent.width : 0
                icon: "receipt"
                title: L10n.deskInvPayerEmptyTitle()
                text: L10n.deskInvPayerEmptyText()
                actions: [
                    ELink {
                        objectName: "invoices-paired-link"
                        visible: list.model_.trustSettingsShown
                        text: L10n.invSetPaired()
                        Accessible.name: text
                        onClicked: Desk.nav.go("settingsInvoices", "trust")
                    }
                ]
            }
        }
        ESectionHead {
            visible: list.model_.waiting.length > 0
            Layout.fillWidth: true
            title: L10n.deskInvPayerWaitingHead()
        }
    }
    delegate: Item {
        id: cell
        required property var modelData
        required property int index
        width: list.width
        implicitHeight: row.implicitHeight + (divider.visible ? divider.height : 0)
        height: implicitHeight
        EDivider { id: divider; visible: cell.index > 0; anchors.top: parent.top; width: parent.width }
        // The rows share one panel's surface and border.
        Rectangle {
            anchors.fill: parent
            color: Theme.surface
            border.color: Theme.line
            z: -1
        }
        WaitingRow {
            id: row
            anchors.top: divider.visible ? divider.bottom : parent.top
            width: parent.width
            row: cell.modelData
        }
    }
    footer: Item { width: list.width; height: Theme.px(24) }
}

import QtQuick
import Korvo.Design

// Where a payment stands, as one small mark: an hourglass while it waits
// (in the warning colour when it was not delivered) and while a mining
// reward matures, a box for a payment imported from a backup, otherwise
// the ring of its confirmations. `row.mark` says which: 0 ring,
// 1 hourglass, 2 box, 3 warning hourglass.
Item {
    id: m
    property var row: ({})
    property real size: 22
    readonly property int kind: row.mark === undefined ? 0 : row.mark
    implicitWidth: Theme.px(size)
    implicitHeight: Theme.px(size)
    Accessible.ignored: true
    ERing {
        objectName: "tx-mark-ring"
        anchors.centerIn: parent
        visible: m.kind === 0
        size: m.size
        // A cancelled or posted payment has no confirmations to count yet.
        done: m.row.cancelled === true || m.row.posted === true ? 0 : (m.row.confirmations || 0)
        needed: m.row.cancelled === true || m.row.posted === true ? 6 : (m.row.needed || 10)
        cancelled: m.row.cancelled === true
        Accessible.ignored: true
    }
    EIcon {
        objectName: "tx-mark-icon"
        anchors.centerIn: parent
        visible: m.kind !== 0
        size: m.size * 0.75
        name: m.kind === 2 ? "box" : "hourglass"
        color: m.kind === 2 ? Theme.textDim : m.kind === 3 ? Theme.warn : Theme.info
    }
}

import QtQuick
import Korvo.Design

// The square at the start of a payment: the way it went (an arrow, or a
// file coming in or going out for a file payment); for an invoice payment a request when it came
// in and a receipt when it went out. Asked-for payments are drawn in the
// secondary text colour until they are paid.
Rectangle {
    id: i
    property var row: ({})
    property real size: 36
    implicitWidth: Theme.px(size)
    implicitHeight: Theme.px(size)
    radius: Theme.px(8)
    color: "transparent"
    border.color: Theme.line
    Accessible.ignored: true
    EIcon {
        objectName: "tx-icon-glyph"
        anchors.centerIn: parent
        size: 20
        readonly property bool invoice: i.row.invoice === true
        name: invoice ? (i.row.incoming ? "request" : "receipt")
              : i.row.file ? (i.row.incoming ? "file-received" : "file-sent") : "back"
        rotation: invoice || i.row.file ? 0 : i.row.incoming ? -45 : 135
        color: i.row.cancelled ? Theme.textFaint : i.row.asked ? Theme.textDim
               : i.row.incoming ? Theme.ok : Theme.accent
    }
}

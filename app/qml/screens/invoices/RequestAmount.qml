import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// An issued invoice's amount: green with "+" once on the chain, faint once
// it ended unpaid, with "Unpaid" under it until it is paid.
ColumnLayout {
    id: a
    property var row: ({})
    property int size: 14
    spacing: 0
    EText {
        Layout.alignment: Qt.AlignRight
        text: (a.row.plus ? "+" : "") + (a.row.amount ?? "")
        tabular: true
        fontSize: a.size
        font.weight: Font.DemiBold
        color: a.row.amountTone === "ok" ? Theme.ok : a.row.amountTone === "faint" ? Theme.textFaint : Theme.text
    }
    EText {
        visible: a.row.unpaid === true
        Layout.alignment: Qt.AlignRight
        text: L10n.deskInvUnpaid(); role: "caption"; color: Theme.textDim
    }
}

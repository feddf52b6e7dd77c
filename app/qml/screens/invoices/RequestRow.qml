import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// One issued invoice in the Issue tab's list: whom it asks, its state, its
// message and issue time, its amount and, while it waits, the time left.
Rectangle {
    id: r
    property var row: ({})
    signal tapped(string id)
    implicitHeight: line.implicitHeight + Theme.px(24)
    color: row.highlighted ? Theme.raised : "transparent"
    Behavior on color { ColorAnimation { duration: Theme.dur(200) } }
    Accessible.role: Accessible.Button
    Accessible.name: (row.payer ?? "") + ", " + (row.word ?? "") + ", " + (row.amount ?? "")
    Accessible.selected: row.highlighted === true
    Accessible.onPressAction: r.tapped(row.id)
    TapHandler { onTapped: r.tapped(r.row.id) }
    RowLayout {
        id: line
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: Theme.px(16); rightMargin: Theme.px(16) }
        spacing: Theme.px(12)
        Rectangle {
            implicitWidth: Theme.px(36); implicitHeight: Theme.px(36); radius: Theme.px(8)
            color: Theme.hover
            Accessible.ignored: true
            EIcon {
                anchors.centerIn: parent; name: "receipt"; size: Theme.px(18)
                color: r.row.tile === "faint" ? Theme.textFaint : r.row.tile === "ok" ? Theme.ok : Theme.textDim
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.px(2)
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(8)
                EText {
                    Layout.fillWidth: true; text: r.row.payer ?? ""; font.weight: Font.DemiBold; elide: Text.ElideRight
                    HoverHandler { id: payerHover }
                    ETip { visible: payerHover.hovered && (r.row.payerTip ?? "") !== ""; text: r.row.payerTip ?? "" }
                }
                InvStateBadge { row: r.row }
            }
            EText { Layout.fillWidth: true; text: r.row.line ?? ""; role: "small"; color: Theme.textDim; elide: Text.ElideRight }
        }
        ColumnLayout {
            Layout.preferredWidth: Theme.px(150)
            spacing: Theme.px(2)
            RequestAmount { Layout.alignment: Qt.AlignRight; row: r.row }
            EText {
                visible: (r.row.countdown ?? "") !== ""
                Layout.alignment: Qt.AlignRight
                text: r.row.countdown ?? ""; role: "caption"
                color: r.row.countdownWarns ? Theme.warn : Theme.textDim
                HoverHandler { id: cdHover }
                ETip { visible: cdHover.hovered; text: r.row.expiresTip ?? "" }
            }
        }
    }
}

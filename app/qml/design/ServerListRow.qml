import QtQuick
import QtQuick.Layouts
import Korvo.Design

// One server of the chooser's list: tile, host and badge, status details,
// selection check and remove button. Delete and Backspace ask for removal.
// items: [{ text, tone: "main"|"ok"|"warn"|"risk"|"dim"|"detail", bold }] from the row's view model.
FocusScope {
    id: r
    property string address
    property string host
    property string title
    property int health: E.UnknownHealth
    property bool inUse: false
    property bool selected: false
    property string badge          // "Default" or "Added by you", or empty
    property var items: []
    property string accessibleLabel
    property string removeTip
    signal tapped()
    signal removeRequested()
    readonly property bool down: health === E.Down
    readonly property color _detail: down ? Theme.textFaint : Theme.textDim
    objectName: "server-row-" + address
    implicitWidth: Theme.px(440)
    implicitHeight: Math.max(Theme.px(52), col.implicitHeight + 2 * Theme.px(6))
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleLabel
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: r.tapped()
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Delete || e.key === Qt.Key_Backspace) { r.removeRequested(); e.accepted = true }
        else if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { r.tapped(); e.accepted = true }
    }
    function _colorOf(tone) {
        return tone === "main" ? Theme.text : tone === "ok" ? Theme.ok : tone === "warn" ? Theme.warn
             : tone === "risk" ? Theme.risk : tone === "dim" ? Theme.textDim : r._detail
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        color: r.selected || ma.containsMouse || r.activeFocus ? Theme.track : "transparent"
        border.width: r.selected ? 1 : 0
        border.color: Theme.lineStrong
    }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; onClicked: { r.forceActiveFocus(); r.tapped() } }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.px(8); anchors.rightMargin: Theme.px(4)
        spacing: Theme.px(12)
        ServerTile { title: r.title; host: r.host; health: r.health; dimmed: r.down }
        ColumnLayout {
            id: col
            Layout.fillWidth: true
            spacing: Theme.px(2)
            RowLayout {
                id: hostLine
                Layout.fillWidth: true
                spacing: Theme.px(8)
                // The badge follows the host; a long host is cut to leave it room.
                EText {
                    text: r.host; role: "mono"; color: r.down ? Theme.textFaint : Theme.text; elide: Text.ElideRight
                    Layout.maximumWidth: Math.max(0, hostLine.width - (badge.visible ? badge.implicitWidth + hostLine.spacing : 0))
                    Accessible.ignored: true
                    HoverHandler { id: hostHover }
                    ETip { visible: hostHover.hovered; text: r.address; mono: true }
                }
                EBadge { id: badge; visible: r.badge !== ""; label: r.badge; Accessible.ignored: true }
                Item { Layout.fillWidth: true }
            }
            EText {
                Layout.fillWidth: true
                role: "caption"
                textFormat: Text.StyledText
                elide: Text.ElideRight
                text: r.items.map(it => DesignText.span(it.text, r._colorOf(it.tone), it.bold)).join(DesignText.span(" · ", Theme.textFaint))
                Accessible.ignored: true
            }
        }
        Item {
            implicitWidth: Theme.px(20); implicitHeight: Theme.px(20)
            EIcon { anchors.centerIn: parent; visible: r.selected; name: "check"; size: 16; color: r.health === E.Healthy ? Theme.ok : Theme.textDim }
        }
        EIconButton {
            objectName: "server-row-remove-" + r.address
            icon: "delete"; size: E.Inline
            label: r.removeTip
            enabled: !r.inUse
            tabStop: false
            onClicked: r.removeRequested()
        }
    }
}

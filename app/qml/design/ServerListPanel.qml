import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvo.Design

// The drop-down chooser of node or relay servers: a button showing the
// current server, and under it a pop-up with the filter field and the rows.
// Pick a row, or type a server, which is tested and kept before it can be
// picked; remove a row with undo. Everything it says comes from its model.
ColumnLayout {
    id: p
    objectName: key
    property var model: null
    property string key: "server-list"
    property string label
    /// The button's text while no server is current.
    property string emptyText
    /// A line under the list (where the health figures come from).
    property string note
    property bool openAtStart: false
    /// The built-in node's row at the top of a node list; none while empty.
    property string localTitle
    property string localDetail
    property bool localSelected: false
    readonly property var tx: model ? model.labels : ({})
    readonly property bool open: pop.opened
    property string notice
    property bool noticeUndo: false
    spacing: Theme.px(6)

    // The panel's own state: the pop-up is as wide as the button once the
    // button has a width.
    QtObject {
        id: st
        readonly property real popupWidth: button.width > 0 ? button.width : Theme.px(480)
    }

    function openList() { if (!pop.opened) pop.open() }
    function closeList() { pop.close() }

    Connections {
        target: p.model
        function onNotice(text, undo) { p.notice = text; p.noticeUndo = undo }
        function onPicked(address) { pop.close(); button.forceActiveFocus() }
    }
    Component.onCompleted: if (openAtStart) Qt.callLater(p.openList)
    // A page given its state after it loaded (a route argument) opens the list then.
    onOpenAtStartChanged: if (openAtStart) Qt.callLater(p.openList)

    FocusScope {
        id: button
        objectName: p.key + "-button"
        Layout.fillWidth: true
        implicitWidth: Theme.px(480)
        implicitHeight: Theme.px(44)
        activeFocusOnTab: true
        Accessible.role: Accessible.ComboBox
        Accessible.name: p.label
        Accessible.description: shownText.text
        Accessible.onPressAction: p.openList()
        Keys.onPressed: (e) => {
            if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter || e.key === Qt.Key_Down) {
                if (e.modifiers & Qt.ControlModifier) return
                p.openList(); e.accepted = true
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.px(8)
            color: Theme.raised
            border.width: 1
            border.color: (button.activeFocus || pop.opened) ? Theme.accent : buttonArea.containsMouse ? Theme.controlBorder : Theme.lineStrong
            FocusRing { visible: button.activeFocus && !pop.opened }
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.px(12); anchors.rightMargin: Theme.px(12)
            spacing: Theme.px(8)
            EText {
                id: shownText
                Layout.maximumWidth: Math.max(0, parent.width - Theme.px(24) - (shownBadge.visible ? shownBadge.implicitWidth + Theme.px(8) : 0))
                role: p.model && p.model.shown !== "" ? "mono" : "body"
                text: p.model && p.model.shown !== "" ? p.model.shown : p.emptyText
                color: p.model && p.model.shown !== "" ? Theme.text : Theme.textDim
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            EBadge {
                id: shownBadge
                visible: p.model !== null && p.model.badgeText !== ""
                label: p.model ? p.model.badgeText : ""
                tone: !p.model ? E.ToneNeutral : p.model.badgeTone === "ok" ? E.ToneOk : p.model.badgeTone === "warn" ? E.ToneWarn
                    : p.model.badgeTone === "risk" ? E.ToneRisk : E.ToneNeutral
                Accessible.ignored: true
            }
            Item { Layout.fillWidth: true }
            EIcon { name: "chevron-down"; size: 16; rotation: pop.opened ? 180 : 0 }
        }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: { button.forceActiveFocus(); pop.opened ? pop.close() : p.openList() }
        }
    }

    // A dialog without header or buttons, only so that the pop-up is
    // announced with the panel's label as its title.
    Dialog {
        id: pop
        objectName: p.key + "-popup"
        parent: button
        title: p.label
        header: null
        footer: null
        y: button.height + Theme.px(4)
        width: st.popupWidth
        padding: Theme.px(8)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onOpened: field.forceActiveFocus()
        onClosed: { p.notice = ""; if (p.model) p.model.filter = "" }
        background: Rectangle {
            color: Theme.dialog
            radius: Theme.px(8)
            border.color: Theme.lineStrong
        }
        contentItem: Flickable {
            implicitHeight: Math.min(list.implicitHeight, Theme.px(420))
            contentHeight: list.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: list.implicitHeight > Theme.px(420) ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
            ColumnLayout {
                id: list
                width: parent.width
                spacing: Theme.px(8)
                EInput {
                    id: field
                    objectName: p.key + "-field"
                    Layout.fillWidth: true
                    label: p.tx.fieldHint || ""
                    placeholder: p.tx.fieldHint || ""
                    error: p.model !== null && p.model.fieldError !== ""
                    text: p.model ? p.model.filter : ""
                    onTextChanged: if (p.model) { p.model.filter = text; p.notice = "" }
                    onAccepted: if (p.model) p.model.submit()
                    // The arrow keys walk from the field into the rows and back.
                    Keys.onDownPressed: (e) => {
                        const first = rowsRep.count > 0 ? rowsRep.itemAt(0) : null
                        if (first) first.forceActiveFocus()
                        e.accepted = first !== null
                    }
                }
                ServerErrorLine {
                    visible: p.model !== null && p.model.fieldError !== ""
                    objectName: p.key + "-error"
                    Layout.fillWidth: true
                    text: p.model ? p.model.fieldError : ""
                }
                ServerWarnStrip {
                    visible: p.model !== null && p.model.showWarnStrip
                    Layout.fillWidth: true
                    text: p.tx.warn || ""
                }
                ServerLocalRow {
                    visible: p.localTitle !== ""
                    Layout.fillWidth: true
                    title: p.localTitle
                    detail: p.localDetail
                    accessibleLabel: p.localTitle
                    selected: p.localSelected
                    onTapped: if (p.model) p.model.pick("internal")
                }
                Repeater {
                    id: rowsRep
                    model: p.model ? p.model.rows : []
                    ServerListRow {
                        required property var modelData
                        required property int index
                        Keys.onDownPressed: { const next = rowsRep.itemAt(index + 1); if (next) next.forceActiveFocus() }
                        Keys.onUpPressed: { const prev = index > 0 ? rowsRep.itemAt(index - 1) : null; prev ? prev.forceActiveFocus() : field.forceActiveFocus() }
                        Layout.fillWidth: true
                        address: modelData.address; host: modelData.host; title: modelData.title
                        health: modelData.health; inUse: modelData.inUse; selected: modelData.selected; badge: modelData.badge
                        items: modelData.items
                        accessibleLabel: modelData.label; removeTip: modelData.removeTip
                        onTapped: p.model.pick(modelData.address)
                        onRemoveRequested: p.model.remove(modelData.address)
                    }
                }
                ServerAddRow {
                    visible: p.model !== null && p.model.offerAdd
                    Layout.fillWidth: true
                    title: p.model ? p.model.addTitle : ""
                    note: p.model ? p.model.addNote : ""
                    accessibleLabel: p.model ? p.model.addLabel : ""
                    busy: p.model !== null && p.model.busy
                    onAdd: p.model.submit()
                }
                RowLayout {
                    visible: p.model !== null && p.model.addedLine !== ""
                    Layout.fillWidth: true
                    spacing: Theme.px(8)
                    EText { Layout.fillWidth: true; text: p.model ? p.model.addedLine : ""; role: "small"; wrapMode: Text.Wrap; Accessible.role: Accessible.AlertMessage }
                    EButton {
                        objectName: "server-list-line-switch"
                        kind: E.Secondary; size: E.Inline
                        text: p.tx.switchLabel || ""
                        onClicked: p.model.pick(p.model.addedAddress)
                    }
                }
                RowLayout {
                    visible: p.notice !== ""
                    Layout.fillWidth: true
                    spacing: Theme.px(8)
                    EText { Layout.fillWidth: true; objectName: p.key + "-notice"; text: p.notice; role: "small"; wrapMode: Text.Wrap; Accessible.role: Accessible.AlertMessage }
                    EButton {
                        visible: p.noticeUndo
                        objectName: p.key + "-undo"
                        kind: E.Ghost; size: E.Inline
                        text: p.tx.undo || ""
                        onClicked: { p.notice = ""; p.model.undo() }
                    }
                }
                EText {
                    visible: p.note !== ""
                    objectName: p.key + "-note"
                    Layout.fillWidth: true
                    text: p.note; role: "caption"; color: Theme.textDim; wrapMode: Text.Wrap
                }
            }
        }
    }
    EDialog {
        id: plain
        objectName: p.key + "-plain-http"
        property bool answered: false
        title: p.tx.plainHttpTitle || ""
        text: p.tx.plainHttpBody || ""
        icon: "warning"; tone: E.ToneWarn
        closeLabel: p.tx.cancel || ""
        onAboutToShow: answered = false
        onClosed: if (!answered && p.model) p.model.answerPlainHttp(false)
        actions: [
            EButton { kind: E.Ghost; size: E.Sm; text: p.tx.cancel || ""; onClicked: plain.close() },
            EButton {
                objectName: p.key + "-plain-http-use"
                text: p.tx.plainHttpUse || ""
                onClicked: { plain.answered = true; plain.close(); p.model.answerPlainHttp(true) }
            }
        ]
    }
    readonly property string pendingPlainHost: model ? model.plainHttpHost : ""
    onPendingPlainHostChanged: if (pendingPlainHost !== "" && !plain.visible) plain.open()
}

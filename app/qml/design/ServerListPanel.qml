import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A list of node or relay servers with its filter field: pick a row, or type
// a server, which is tested and kept before it can be picked; remove a row
// with undo. Everything it says comes from its model.
ColumnLayout {
    id: p
    property var model: null
    property string key: "server-list"
    readonly property var tx: model ? model.labels : ({})
    property string notice
    property bool noticeUndo: false
    spacing: Theme.px(8)
    Connections {
        target: p.model
        function onNotice(text, undo) { p.notice = text; p.noticeUndo = undo }
    }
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
    Repeater {
        model: p.model ? p.model.rows : []
        ServerListRow {
            required property var modelData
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

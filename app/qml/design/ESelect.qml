import QtQuick
import QtQuick.Controls.Basic
import Korvo.Design

// A drop-down choice of values. It shows the item whose value equals
// `value` and reports a pick through `picked`; the owner passes the new
// value back in. Items: { value, label, line (second line), middle (cut the
// second line in the middle), tip, icon (leading), flag (a language code whose
// flag leads the row, in place of an icon), copy (a text the trailing
// copy button copies), copyTip }. `autoOpen` opens the list once after the
// first frame; `drawnOpen` draws it open (help pictures). Without a handler
// of `picked` (enabled false) it is disabled.
FocusScope {
    id: s
    property var items: []
    property var value
    property string label
    property int size: E.Md
    property bool autoOpen: false
    property bool drawnOpen: false
    property bool error: false
    readonly property bool open: menu.opened
    signal picked(var value)
    readonly property int current: _indexOf(value)
    readonly property var _shown: current >= 0 ? items[current] : (items.length > 0 ? items[0] : null)
    implicitWidth: Theme.px(size === E.Sm ? 176 : 320)
    implicitHeight: Theme.px(size === E.Sm ? 36 : 44)
    activeFocusOnTab: enabled
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.ComboBox
    Accessible.name: label
    Accessible.description: _shown ? _shown.label : ""
    Accessible.onPressAction: s.openMenu()

    function _indexOf(v) {
        for (let k = 0; k < items.length; ++k) if (items[k].value === v) return k
        return -1
    }
    function openMenu() {
        if (!enabled || items.length === 0 || menu.opened) return
        _listed = true
        list.currentIndex = Math.max(0, current)
        _above = _opensAbove()
        menu.open()
    }
    // The list's rows are made the first time it opens.
    property bool _listed: drawnOpen
    // The list opens below the field, or above it when the window leaves it
    // too little room below and more above (a field near the window's foot).
    property bool _above: false
    function _opensAbove() {
        const w = s.Window.window
        if (!w) return false
        const top = s.mapToItem(null, 0, 0).y
        const gap = Theme.px(4) + Theme.px(8)
        const below = w.height - top - s.height - gap
        // The list's height from its rows: a list not shown yet has laid out none.
        let rows = 0
        for (let k = 0; k < items.length; ++k) rows += Theme.px(items[k].line ? 52 : 36)
        const needed = Math.min(rows, Theme.px(320)) + 2 * menu.padding
        return needed > below && top - gap > below
    }
    function _pick(k) {
        menu.close()
        if (k >= 0 && k < items.length && items[k].value !== value) s.picked(items[k].value)
        s.forceActiveFocus()
    }
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter || e.key === Qt.Key_Down) {
            if (e.modifiers & Qt.ControlModifier) return
            s.openMenu(); e.accepted = true
        }
    }
    Component.onCompleted: if (autoOpen) Qt.callLater(() => { if (s.visible && s.Window.window) s.openMenu() })

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: Theme.px(8)
        color: Theme.raised
        border.width: 1
        border.color: s.error ? Theme.risk : (s.activeFocus || menu.opened) ? Theme.accent : ma.containsMouse ? Theme.controlBorder : Theme.lineStrong
        FocusRing { visible: s.activeFocus && !menu.opened }
    }
    Row {
        anchors.left: parent.left; anchors.leftMargin: Theme.px(12)
        anchors.right: chevron.left; anchors.rightMargin: Theme.px(8)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.px(8)
        EIcon {
            id: shownIcon
            visible: !!(s._shown && s._shown.icon)
            name: s._shown && s._shown.icon ? s._shown.icon : "info"
            size: s._shown && s._shown.flag !== undefined ? 14 : 16
            anchors.verticalCenter: parent.verticalCenter
        }
        LanguageFlag {
            id: shownFlag
            code: s._shown && s._shown.flag ? s._shown.flag : ""
            anchors.verticalCenter: parent.verticalCenter
        }
        EText {
            width: parent.width - (shownIcon.visible ? shownIcon.width + parent.spacing : 0)
                   - (shownFlag.visible ? shownFlag.width + parent.spacing : 0)
            text: s._shown ? s._shown.label : ""
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }
    EIcon {
        id: chevron
        name: "chevron-down"
        size: 16
        anchors.right: parent.right; anchors.rightMargin: Theme.px(12)
        anchors.verticalCenter: parent.verticalCenter
        rotation: menu.opened ? 180 : 0
    }
    MouseArea {
        id: ma
        anchors.fill: parent
        hoverEnabled: true
        enabled: s.enabled
        cursorShape: s.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
        onClicked: { s.forceActiveFocus(); menu.opened ? menu.close() : s.openMenu() }
    }

    // A dialog without header or buttons, only so that the pop-up is
    // announced with the field's label as its title.
    Dialog {
        id: menu
        title: s.label
        header: null
        footer: null
        y: s._above ? -height - Theme.px(4) : s.height + Theme.px(4)
        width: Math.max(s.width, Theme.px(176))
        padding: Theme.px(4)
        visible: s.drawnOpen
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: Rectangle {
            color: Theme.dialog
            radius: Theme.px(8)
            border.color: Theme.lineStrong
        }
        contentItem: ListView {
            id: list
            implicitHeight: Math.min(contentHeight, Theme.px(320))
            clip: true
            model: s._listed ? s.items : []
            focus: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: s.label
            Keys.onPressed: (e) => {
                if (e.key === Qt.Key_Return || e.key === Qt.Key_Enter || e.key === Qt.Key_Space) {
                    s._pick(list.currentIndex); e.accepted = true
                }
            }
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                height: Theme.px(modelData.line ? 52 : 36)
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.line ? modelData.label + ", " + modelData.line : modelData.label
                Accessible.selected: row.index === s.current
                Accessible.onPressAction: s._pick(row.index)
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.px(6)
                    color: rowMa.pressed ? Theme.pressed
                         : (rowMa.containsMouse || list.currentIndex === row.index) ? Theme.hover : "transparent"
                }
                MouseArea {
                    id: rowMa
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: s._pick(row.index)
                    onContainsMouseChanged: if (containsMouse) list.currentIndex = row.index
                }
                Row {
                    anchors.left: parent.left; anchors.leftMargin: Theme.px(8)
                    anchors.right: copy.left; anchors.rightMargin: Theme.px(8)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.px(8)
                    EIcon {
                        id: rowIcon
                        visible: !!row.modelData.icon
                        name: row.modelData.icon ? row.modelData.icon : "info"
                        size: row.modelData.flag !== undefined ? 14 : 16
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    LanguageFlag {
                        id: rowFlag
                        code: row.modelData.flag ? row.modelData.flag : ""
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        width: parent.width - (rowIcon.visible ? rowIcon.width + parent.spacing : 0)
                               - (rowFlag.visible ? rowFlag.width + parent.spacing : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        EText {
                            width: parent.width
                            text: row.modelData.label
                            elide: Text.ElideRight
                            color: row.index === s.current ? Theme.accent : Theme.text
                            Accessible.ignored: true
                        }
                        EText {
                            visible: !!row.modelData.line && !row.modelData.middle
                            width: parent.width
                            role: "small"
                            text: row.modelData.line ? row.modelData.line : ""
                            color: Theme.textDim
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                        EMiddleEllipsis {
                            visible: !!row.modelData.line && !!row.modelData.middle
                            width: parent.width
                            text: row.modelData.line ? row.modelData.line : ""
                            color: Theme.textDim
                            Accessible.ignored: true
                        }
                    }
                }
                ECopyButton {
                    id: copy
                    visible: !!row.modelData.copy
                    width: visible ? implicitWidth : 0
                    value: row.modelData.copy ? row.modelData.copy : ""
                    anchors.right: parent.right; anchors.rightMargin: Theme.px(4)
                    anchors.verticalCenter: parent.verticalCenter
                    label: row.modelData.copyTip ? row.modelData.copyTip : ""
                }
                ETip {
                    visible: !!row.modelData.tip && rowMa.containsMouse
                    text: row.modelData.tip ? row.modelData.tip : ""
                }
            }
        }
    }
}

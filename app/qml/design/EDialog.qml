import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Korvo.Design

// The dialog frame over a scrim. A closable dialog has a close button and
// answers Esc at once, wherever its focus is; a dismissible one also closes
// on a click on the scrim.
Popup {
    id: d
    property string title
    property string text
    property string icon
    property int tone: E.ToneNeutral
    property Item body: null
    property list<Item> actions
    property real maxWidth: 480
    property bool closable: true
    property bool dismissible: true
    // The close button's name and tooltip; "Close (Esc)" in the window's language unless the owner names it.
    property string closeLabel: DesignText.closeEscLabel(Theme.language)
    /// While true, the content scrolls to its end as it grows.
    property bool followEnd: false
    readonly property bool isEDialog: true
    objectName: "edialog"
    parent: T.Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    width: Math.min(Theme.px(maxWidth), parent ? parent.width - 2 * Theme.px(24) : Theme.px(maxWidth))
    height: Math.min(implicitHeight, parent ? parent.height - 2 * Theme.px(24) : implicitHeight)
    padding: 0
    closePolicy: closable ? (dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape)
                          : Popup.NoAutoClose
    T.Overlay.modal: Rectangle { color: Theme.scrim }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.dur(150) } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.dur(120) } }
    background: Rectangle { color: Theme.dialog; radius: Theme.px(14); border.color: Theme.lineStrong }
    // Takes focus back when it falls to the dialog's own scope.
    onOpened: { scope.forceActiveFocus(); Qt.callLater(d._keepFocusedInView) }
    onAboutToShow: if (!_counted) { _counted = true; DeskModalWatch.opened() }
    onAboutToHide: _uncount()
    Component.onDestruction: _uncount()
    // The frame around the content is an item of its own, which assistive
    // technology lists as the dialog: it carries the dialog's title.
    Component.onCompleted: if (contentItem && contentItem.parent) contentItem.parent.Accessible.name = Qt.binding(() => d.title)
    property bool _counted: false
    function _uncount() { if (_counted) { _counted = false; DeskModalWatch.closed() } }
    // A control of the body that takes the focus is scrolled into view in a
    // dialog too tall for the window: keys typed go where the user sees them.
    function reveal(item) {
        if (!item || !item.visible) return
        const p = item.mapToItem(scroller, 0, 0)
        const margin = Theme.px(12)
        const room = flick.height
        if (room <= 0 || flick.contentHeight <= room) return
        if (p.y < flick.contentY)
            flick.contentY = Math.max(0, p.y - margin)
        else if (p.y + item.height > flick.contentY + room)
            flick.contentY = Math.min(flick.contentHeight - room, p.y + item.height - room + margin)
    }
    // The body's control that has the focus; kept in view while the dialog
    // lays itself out (it opens and grows after the focus is given).
    property Item _focused: null
    function _keepFocusedInView() { if (_focused && _focused.activeFocus) reveal(_shownWith(_focused)) }
    // What is kept in view with a focused control: the field around it (its
    // label, its box and the hint or error under it) where that fits the
    // view, not only the text line inside the box that holds the focus.
    function _shownWith(f) {
        let out = f
        for (let p = f.parent; p && p !== scroller; p = p.parent)
            if (p.isEField === true && p.visible && p.height <= flick.height) out = p
        return out
    }
    Connections {
        target: d.visible && scope.Window.window ? scope.Window.window : null
        function onActiveFocusItemChanged() {
            const f = target ? target.activeFocusItem : null
            for (let p = f; p; p = p.parent)
                if (p === scroller) { d._focused = f; Qt.callLater(d._keepFocusedInView); return }
            d._focused = null
        }
    }
    // `opened` turns true only once the enter transition has run: a dialog
    // that is still fading in closes all the same.
    Connections { target: DeskModalWatch; function onCloseAll() { if (d.visible) d.close() } }
    contentItem: FocusScope {
        id: scope
        implicitHeight: col.implicitHeight
        Accessible.role: Accessible.Dialog
        Accessible.name: d.title
        Keys.onEscapePressed: (e) => { if (d.closable) { d.close(); e.accepted = true } }
        ColumnLayout {
            id: col
            anchors.fill: parent
            spacing: 0
            Flickable {
                id: flick
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: scroller.implicitHeight
                contentHeight: scroller.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // A body that grows at its end while `followEnd` holds (a
                // warning with its way out under the last fields) stays in
                // sight in a dialog too tall for the window.
                onContentHeightChanged: if (d.followEnd) contentY = Math.max(0, contentHeight - height)
                                        else Qt.callLater(d._keepFocusedInView)
                onHeightChanged: if (d.followEnd) contentY = Math.max(0, contentHeight - height)
                                 else Qt.callLater(d._keepFocusedInView)
                ColumnLayout {
                    id: scroller
                    width: parent.width
                    spacing: 0
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.px(24); Layout.topMargin: Theme.px(24); Layout.rightMargin: Theme.px(16)
                        spacing: Theme.px(12)
                        Rectangle {
                            visible: d.icon !== ""
                            Layout.alignment: Qt.AlignTop
                            width: Theme.px(40); height: width; radius: Theme.px(8)
                            color: "transparent"; border.color: Theme.lineStrong
                            EIcon { anchors.centerIn: parent; name: d.icon; size: 20; color: Theme.toneStrong(d.tone) }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: Theme.px(6)
                            EText { text: d.title; role: "h3"; Layout.fillWidth: true; wrapMode: Text.Wrap; Accessible.role: Accessible.Heading }
                            EText { visible: d.text !== ""; text: d.text; role: "bodyDim"; Layout.fillWidth: true; wrapMode: Text.Wrap }
                        }
                        EIconButton {
                            objectName: "edialog-close"
                            visible: d.closable
                            Layout.alignment: Qt.AlignTop
                            icon: "close"; size: E.Sm; label: d.closeLabel
                            onClicked: d.close()
                        }
                    }
                    Item {
                        visible: d.body !== null
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.px(24); Layout.topMargin: Theme.px(20); Layout.rightMargin: Theme.px(24)
                        implicitHeight: d.body ? d.body.implicitHeight : 0
                        children: d.body ? [d.body] : []
                        onWidthChanged: if (d.body) d.body.width = width
                    }
                }
                // The dialog's texts can be selected and copied across blocks.
                DeskSelectable {
                    id: dialogSelect
                    objectName: "edialog-selectable"
                    target: scroller
                    width: scroller.width
                    height: scroller.height
                    color: Theme.alpha(Theme.accent, 0.35)
                    onMenuRequested: (at) => dialogSelectMenu.openAt(at)
                }
                ESelectionMenu { id: dialogSelectMenu; area: dialogSelect }
            }
            Flow {
                Layout.fillWidth: true
                Layout.margins: Theme.px(24)
                Layout.minimumHeight: 0
                layoutDirection: Qt.RightToLeft
                spacing: Theme.px(12)
                children: d.actions
            }
        }
    }
}

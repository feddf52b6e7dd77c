import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A settings row: words (title, hint, text) and a control beside, wrapped or below.
Item {
    id: r
    property string title
    property string text
    property string hint
    property string hintTitle
    property string icon
    property Item control: null
    property bool controlBelow: false
    property bool wrap: false
    property Item below: null
    property Item lead: null
    readonly property real _avail: width - 2 * Theme.px(20)
    readonly property real _cw: control ? Math.min(control.implicitWidth, _avail) : 0
    readonly property bool _stack: !control || controlBelow
    // The wrap row: one line while control + gap + minimum words width fit.
    readonly property bool wrapped: !_stack && wrap && DesignText.wraps(_avail, _cw, Theme.px(24), Theme.px(160))
    readonly property bool _under: _stack || wrapped
    implicitWidth: Theme.px(400)
    implicitHeight: content.height + 2 * Theme.px(16)
    Accessible.role: Accessible.Grouping
    Accessible.name: title !== "" ? title : text
    Item {
        id: content
        x: Theme.px(20); y: Theme.px(16)
        width: r._avail
        height: r._under ? words.height + (r.control ? Theme.px(12) + slot.height : 0) + belowSlot.extra
                         : Math.max(words.height, slot.height) + belowSlot.extra
        RowLayout {
            id: words
            width: r._under ? parent.width : parent.width - r._cw - Theme.px(24)
            y: r._under ? 0 : Math.max(0, (Math.max(height, slot.height) - height) / 2)
            spacing: Theme.px(12)
            EIcon { visible: r.icon !== ""; name: r.icon; size: 18; Layout.alignment: Qt.AlignTop; Layout.topMargin: 1 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    visible: r.title !== ""
                    spacing: Theme.px(4)
                    EText { text: r.title; font.weight: 600; Layout.maximumWidth: words.width; wrapMode: Text.Wrap }
                    EInfoHint { visible: r.hint !== ""; text: r.hint; title: r.hintTitle }
                    Item { Layout.fillWidth: true }
                }
                RowLayout {
                    visible: r.text !== ""
                    spacing: Theme.px(8)
                    Item {
                        visible: r.lead !== null
                        implicitWidth: r.lead ? r.lead.implicitWidth : 0
                        implicitHeight: r.lead ? r.lead.implicitHeight : 0
                        children: r.lead ? [r.lead] : []
                    }
                    EText {
                        text: r.text
                        role: r.title !== "" ? "small" : "bodyDim"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.maximumWidth: Theme.px(560)
                    }
                }
            }
        }
        Item {
            id: slot
            x: r._under ? 0 : parent.width - width
            y: r._under ? words.height + Theme.px(12) : Math.max(0, (Math.max(words.height, height) - height) / 2)
            width: r._under && r.controlBelow ? parent.width : r._cw
            height: r.control ? r.control.implicitHeight : 0
            children: r.control ? [r.control] : []
            onWidthChanged: if (r.control && r.controlBelow) r.control.width = width
        }
        Item {
            id: belowSlot
            readonly property real extra: r.below ? Theme.px(12) + r.below.implicitHeight : 0
            y: parent.height - extra + (r.below ? Theme.px(12) : 0)
            width: parent.width
            height: r.below ? r.below.implicitHeight : 0
            children: r.below ? [r.below] : []
        }
    }
}

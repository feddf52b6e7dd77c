import QtQuick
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
    // Below the words the control is as wide as the row (the slot sets it);
    // back beside them it is as wide as itself again, and follows its text.
    onControlBelowChanged: if (control && !controlBelow) control.width = Qt.binding(() => control ? control.implicitWidth : 0)
    Accessible.role: Accessible.Grouping
    Accessible.name: title !== "" ? title : text
    Item {
        id: content
        x: Theme.px(20); y: Theme.px(16)
        width: r._avail
        height: r._under ? words.height + (r.control ? Theme.px(12) + slot.height : 0) + belowSlot.extra
                         : Math.max(words.height, slot.height) + belowSlot.extra
        // The words are placed by hand, not by a layout: a wrapped text in a
        // layout keeps the width it had when first laid out (the row's own
        // implicit width, before its parent sized it), breaking a long word
        // and reporting a height for that width. Here each text gets its
        // final width and its height follows from it.
        Item {
            id: words
            readonly property real _lead: r.icon !== "" ? Theme.px(18) + Theme.px(12) : 0
            readonly property real _col: Math.max(0, width - _lead)
            width: r._under ? parent.width : parent.width - r._cw - Theme.px(24)
            height: Math.ceil(Math.max(r.icon !== "" ? icon.height + 1 : 0, column.height))
            y: r._under ? 0 : Math.round(Math.max(0, (Math.max(height, slot.height) - height) / 2))
            EIcon { id: icon; visible: r.icon !== ""; name: r.icon; size: 18; y: 1 }
            Item {
                id: column
                x: words._lead
                width: words._col
                height: Math.ceil((titleRow.visible ? titleRow.height : 0)
                        + (titleRow.visible && textRow.visible ? 2 : 0)
                        + (textRow.visible ? textRow.height : 0))
                Item {
                    id: titleRow
                    visible: r.title !== ""
                    readonly property real _hint: infoHint.visible ? Theme.px(4) + infoHint.width : 0
                    width: parent.width
                    height: Math.ceil(Math.max(titleText.height, infoHint.visible ? infoHint.height : 0))
                    TextMetrics { id: titleNatural; font: titleText.font; text: r.title }
                    EText {
                        id: titleText
                        text: r.title
                        font.weight: 600
                        wrapMode: Text.WordWrap
                        width: Math.max(0, Math.min(Math.ceil(titleNatural.advanceWidth) + 1,
                                                    titleRow.width - titleRow._hint))
                    }
                    EInfoHint {
                        id: infoHint
                        visible: r.hint !== ""
                        text: r.hint
                        title: r.hintTitle
                        x: Math.round(titleText.width + Theme.px(4))
                        // Beside the title's first line.
                        y: Math.round(Math.max(0, (titleText.height / Math.max(1, titleText.lineCount) - height) / 2))
                    }
                }
                Item {
                    id: textRow
                    visible: r.text !== ""
                    readonly property real _lead: r.lead ? r.lead.implicitWidth + Theme.px(8) : 0
                    y: titleRow.visible ? titleRow.height + 2 : 0
                    width: parent.width
                    height: Math.ceil(Math.max(textText.height, r.lead ? leadSlot.height : 0))
                    Item {
                        id: leadSlot
                        visible: r.lead !== null
                        width: r.lead ? r.lead.implicitWidth : 0
                        height: r.lead ? r.lead.implicitHeight : 0
                        y: Math.round(Math.max(0, (textText.height - height) / 2))
                        children: r.lead ? [r.lead] : []
                    }
                    EText {
                        id: textText
                        x: Math.round(textRow._lead)
                        width: Math.max(0, Math.min(textRow.width - textRow._lead, Theme.px(560)))
                        y: Math.round(Math.max(0, (textRow.height - height) / 2))
                        text: r.text
                        role: r.title !== "" ? "small" : "bodyDim"
                        wrapMode: Text.WordWrap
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

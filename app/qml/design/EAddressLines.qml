import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A contact or recipient in two lines: name (and kind tag), then address and note.
ColumnLayout {
    id: l
    property string title
    property string address
    property var addresses: []     // [{ kind, name }] of a contact's several addresses
    property int kind: E.KindNone
    property string kindName
    property string note
    property Item trailing: null
    readonly property bool multi: addresses.length > 1
    readonly property string noteLine: note.split("\n")[0].trim()
    readonly property bool blank: address.trim() === ""
    spacing: 2
    Accessible.role: Accessible.StaticText
    Accessible.name: title + (blank ? "" : ", " + address) + (noteLine !== "" ? ", " + noteLine : "")
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.px(8)
        EText { text: l.title; font.weight: 600; elide: Text.ElideRight; Layout.fillWidth: true; Accessible.ignored: true }
        Item {
            visible: l.trailing !== null
            implicitWidth: l.trailing ? l.trailing.implicitWidth : 0
            implicitHeight: l.trailing ? l.trailing.implicitHeight : 0
            children: l.trailing ? [l.trailing] : []
        }
        EKindTag { visible: !l.blank && !l.multi; kind: l.kind; kindName: l.kindName; Accessible.ignored: true }
    }
    // Second line: in the multi-address mode the compact address (when the
    // estimate fits), the kind tags and the note; else the address and the note.
    Row {
        id: second
        Layout.fillWidth: true
        readonly property real compactWidth: DesignText.textWidth(DesignText.shortAddress(l.address, true), probe.font) + 1
        readonly property real estimate: compactWidth + Theme.px(8) + l.addresses.length * (Theme.px(22) + Theme.px(4))
        readonly property bool showAddress: !l.blank && (!l.multi || estimate <= width)
        EText { id: probe; visible: false; role: "mono" }
        EShortAddress {
            id: addr
            visible: second.showAddress
            address: l.address; tooltip: true
            width: l.multi ? second.compactWidth : Math.min(implicitWidth, second.width)
            Accessible.ignored: true
        }
        Item { visible: l.multi && second.showAddress; width: Theme.px(8); height: 1 }
        Repeater {
            model: l.multi ? l.addresses : []
            Row {
                required property var modelData
                EKindTag { kind: modelData.kind; kindName: modelData.name; Accessible.ignored: true }
                Item { width: Theme.px(4); height: 1 }
            }
        }
        EText {
            visible: l.noteLine !== ""
            width: Math.max(0, second.width - x)
            text: (l.blank ? "" : " · ") + l.noteLine
            role: "small"; color: Theme.textFaint
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}

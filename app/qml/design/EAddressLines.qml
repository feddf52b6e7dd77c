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
    RowLayout {
        id: second
        Layout.fillWidth: true
        spacing: 0
        readonly property real estimate: DesignText.textWidth(DesignText.shortAddress(l.address, true), probe.font) + 1
            + Theme.px(8) + l.addresses.length * (Theme.px(22) + Theme.px(4))
        EText { id: probe; visible: false; role: "mono" }
        EShortAddress {
            visible: !l.blank && (!l.multi || second.estimate <= second.width)
            address: l.address; tooltip: true
            Layout.maximumWidth: second.width
            Layout.fillWidth: l.noteLine === ""
            Layout.rightMargin: l.multi ? Theme.px(8) : 0
            Accessible.ignored: true
        }
        Repeater {
            model: l.multi ? l.addresses : []
            EKindTag { required property var modelData; kind: modelData.kind; kindName: modelData.name; Layout.rightMargin: Theme.px(4); Accessible.ignored: true }
        }
        EText {
            visible: l.noteLine !== ""
            text: (l.blank ? "" : " · ") + l.noteLine
            role: "small"; color: Theme.textFaint
            elide: Text.ElideRight
            Layout.fillWidth: true
            Accessible.ignored: true
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The unlock card: emblem, title, lead, the form in a panel and links.
ColumnLayout {
    id: c
    property string title
    property string lead
    property Item form: null
    property list<Item> links
    property real maxWidth: 400
    // Closer spacing for a short window, so the links under the form stay in it.
    property bool compact: false
    readonly property real _pad: Theme.px(compact ? 16 : 32)
    width: Math.min(Theme.px(maxWidth), implicitWidth)
    spacing: 0
    EGlyphTile { Layout.alignment: Qt.AlignHCenter }
    EText { text: c.title; role: "h1"; Layout.topMargin: Theme.px(c.compact ? 8 : 20); Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; Accessible.role: Accessible.Heading }
    EText { text: c.lead; role: "bodyDim"; Layout.topMargin: Theme.px(6); Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap }
    Rectangle {
        Layout.topMargin: Theme.px(c.compact ? 16 : 24)
        Layout.fillWidth: true
        Layout.preferredWidth: Theme.px(c.maxWidth)
        implicitHeight: (c.form ? c.form.implicitHeight : 0) + 2 * c._pad
        color: Theme.surface; border.color: Theme.line; radius: Theme.px(8)
        Item {
            x: c._pad; y: c._pad
            width: parent.width - 2 * c._pad
            height: c.form ? c.form.implicitHeight : 0
            children: c.form ? [c.form] : []
            onWidthChanged: if (c.form) c.form.width = width
        }
    }
    // One line of links on the middle (a Flow kept the width it had before a
    // link showed, and put the links under each other from the left).
    Row {
        visible: c.links.length > 0
        Layout.topMargin: Theme.px(c.compact ? 12 : 20)
        Layout.alignment: Qt.AlignHCenter
        spacing: Theme.px(16)
        children: c.links
    }
}

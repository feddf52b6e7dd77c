import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The address block: head with gold ends, dim tail, QR toggle and copy button.
Rectangle {
    id: a
    property string address
    property bool large: false
    property string copyLabel
    property Item qr: null
    readonly property var _parts: DesignText.splitAddress(address)
    readonly property real _mono: large ? 14.5 : 13
    color: Theme.raised
    border.color: Theme.lineStrong
    radius: Theme.px(8)
    implicitWidth: Theme.px(360)
    implicitHeight: row.implicitHeight + 2 * Theme.px(12)
    Accessible.role: Accessible.Grouping
    Accessible.name: address
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.px(16); anchors.rightMargin: Theme.px(8)
        anchors.topMargin: Theme.px(12); anchors.bottomMargin: Theme.px(12)
        spacing: Theme.px(8)
        Column {
            id: words
            Layout.fillWidth: true
            // A relay tail goes to a second line when the whole does not fit.
            readonly property bool split: a._parts.tail.startsWith("@")
                && measure.implicitWidth > width
            // The head stays inside the box: a head wider than the box (a
            // relay key in a narrow column) wraps at any character.
            TextEdit {
                width: parent.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.WrapAnywhere
                color: Theme.text
                selectionColor: Theme.accentGlow
                font.family: Theme.mono
                font.pixelSize: Theme.fs(a._mono)
                text: DesignText.blockHeadHtml(a._parts.main, Theme.gold)
                      + (words.split ? "" : DesignText.span(a._parts.tail, Theme.textDim))
                Accessible.ignored: true
            }
            // The tail on its own line, unwrapped, fading out at the edge when it is wider.
            EText {
                id: tail
                visible: words.split
                width: parent.width
                clip: true
                role: "mono"; monoSize: a._mono
                color: Theme.textDim
                text: a._parts.tail
                Accessible.ignored: true
                Rectangle {
                    visible: tail.implicitWidth > tail.width
                    anchors.right: parent.right
                    width: Math.min(Theme.px(32), parent.width)
                    height: parent.height
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Theme.alpha(a.color, 0) }
                        GradientStop { position: 1; color: a.color }
                    }
                }
            }
            EText { id: measure; visible: false; role: "mono"; monoSize: a._mono; text: a.address }
        }
        Item {
            visible: a.qr !== null
            implicitWidth: a.qr ? a.qr.implicitWidth : 0
            implicitHeight: a.qr ? a.qr.implicitHeight : 0
            children: a.qr ? [a.qr] : []
        }
        ECopyButton { size: E.Inline; label: a.copyLabel; value: a.address }
    }
}

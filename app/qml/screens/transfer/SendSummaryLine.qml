import QtQuick
import QtQuick.Layouts
import Korvo.Design

// One line of the send summary: the label on the left, the amount on the
// right, "—" while there is none.
RowLayout {
    id: line
    property string key
    property string label
    property string value
    property bool dim: false
    property bool risk: false
    property bool warning: false
    property bool strong: false
    Layout.fillWidth: true
    spacing: Theme.px(12)
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + (value === "" ? "—" : value + " MURA")
    EText {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        role: line.strong ? "label" : "bodyDim"
        text: line.label
        Accessible.ignored: true
    }
    EText {
        objectName: line.key
        Layout.alignment: Qt.AlignTop
        role: "mono"
        monoSize: line.strong && line.value !== "" ? 16 : 14
        font.weight: line.strong && line.value !== "" ? 600 : 400
        color: line.value === "" ? Theme.textDim
             : line.risk ? Theme.risk
             : line.warning ? Theme.toneStrong(E.ToneWarn)
             : line.dim ? Theme.textDim : Theme.text
        text: line.value === "" ? "—" : line.value + " MURA"
        Accessible.ignored: true
    }
}

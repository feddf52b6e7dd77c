import QtQuick
import QtQuick.Layouts
import Korvo.Design

// One candidate node server: signal bars, host, name, behind, latency and version;
// name and version drop out on narrow widths.
FocusScope {
    id: r
    property string host
    property string addressText
    property string name
    property int state_: E.StateOk
    property string behindText     // "–", "3 behind" or "at tip", from the row's view model
    property int behind: -1        // -1 when unknown
    property string latencyText
    property string version
    property bool outdated: false
    property bool selected: false
    property string accessibleLabel
    signal tapped()
    readonly property bool down: state_ === E.StateRisk
    readonly property bool showName: DesignText.rowShowsName(width, Theme.scale) && name !== ""
    readonly property bool showVersion: DesignText.rowShowsVersion(width, Theme.scale)
    implicitWidth: Theme.px(520)
    implicitHeight: Theme.px(36)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleLabel
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: r.tapped()
    Keys.onPressed: (e) => { if (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter) { r.tapped(); e.accepted = true } }
    Rectangle { anchors.fill: parent; radius: Theme.px(8); color: r.selected || ma.containsMouse || r.activeFocus ? Theme.track : "transparent" }
    MouseArea { id: ma; anchors.fill: parent; hoverEnabled: true; onClicked: r.tapped() }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.px(12); anchors.rightMargin: Theme.px(12)
        spacing: Theme.px(10)
        ESignalBars { state_: r.state_ }
        EText {
            id: hostText
            Layout.fillWidth: true
            text: r.host; role: "mono"; elide: Text.ElideRight
            color: r.down ? Theme.textFaint : Theme.text
            Accessible.ignored: true
            HoverHandler { id: hostHover }
            ETip { visible: hostHover.hovered && r.addressText !== ""; text: r.addressText; delay: 600; mono: true }
        }
        EText {
            visible: r.showName
            Layout.maximumWidth: Theme.px(110)
            text: r.name; role: "caption"; elide: Text.ElideRight
            color: r.down ? Theme.textFaint : Theme.textDim
            Accessible.ignored: true
        }
        EText {
            Layout.preferredWidth: Theme.px(72)
            horizontalAlignment: Text.AlignRight
            text: r.behindText; role: "caption"
            color: r.behind < 0 || r.down ? Theme.textFaint : r.behind > 0 ? Theme.warn : (r.down ? Theme.textFaint : Theme.textDim)
            Accessible.ignored: true
        }
        EText {
            Layout.preferredWidth: Theme.px(68)
            horizontalAlignment: Text.AlignRight
            text: r.latencyText; role: "mono"; monoSize: 12
            fontSizeMode: Text.HorizontalFit; minimumPixelSize: 6
            color: r.down ? Theme.risk : Theme.textFaint
            Accessible.ignored: true
        }
        EText {
            visible: r.showVersion
            Layout.preferredWidth: Theme.px(46)
            horizontalAlignment: Text.AlignRight
            text: r.version !== "" ? "v" + r.version : "–"
            role: "mono"; monoSize: 12
            color: r.outdated && !r.down && r.version !== "" ? Theme.warn : Theme.textFaint
            Accessible.ignored: true
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design

// Everything known about one remote node: status line, facts, a switch offer
// when it is down, the network line and the source line.
ColumnLayout {
    id: c
    // The card's view model (NodeCardModel); without one the properties are set directly.
    property var model: null
    property string host: model ? model.host : ""
    property string statusWord: model ? model.statusWord : ""
    property int state_: model ? model.state : E.StateOff
    property bool limited: model ? model.limited : false
    property string limitedText: model ? model.limitedText : ""
    property var facts: model ? model.facts : []         // [{ label, value, note, tone }]
    property bool offerSwitch: model ? model.offerSwitch : false
    property string switchTitle: model ? model.switchTitle : ""
    property string switchText: model ? model.switchText : ""
    property string switchLabel: model ? model.switchLabel : ""
    property string networkLine: model ? model.networkLine : ""
    property bool disagree: model ? model.disagree : false
    property string sourceLine: model ? model.sourceLine : ""
    property string accessibleLabel: model ? model.accessibleLabel : ""
    signal switchRequested()
    onSwitchRequested: if (model) model.switchNow()
    spacing: 0
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibleLabel
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.px(4)
        EStatusGlyph { icon: "node"; state_: c.state_; label: c.statusWord; size: 16; Accessible.ignored: true }
        EText {
            Layout.fillWidth: true
            textFormat: Text.StyledText
            elide: Text.ElideRight
            text: DesignText.span(c.statusWord, Theme.stateColor(c.state_), true)
                  + DesignText.span(" · ", Theme.textFaint)
                  + DesignText.span(c.host, Theme.textDim, false, Theme.mono)
            Accessible.ignored: true
        }
        EBadge { visible: c.limited; Layout.leftMargin: Theme.px(8); tone: E.ToneWarn; label: c.limitedText; Accessible.ignored: true }
    }
    Flow {
        Layout.topMargin: Theme.px(16)
        Layout.fillWidth: true
        spacing: Theme.px(14)
        Repeater {
            model: c.facts
            NodeFact {
                required property var modelData
                width: Theme.px(150)
                label: modelData.label; value: modelData.value; note: modelData.note || ""
                tone: modelData.tone === undefined ? -1 : modelData.tone
            }
        }
    }
    ENotice {
        visible: c.offerSwitch
        Layout.topMargin: Theme.px(16)
        Layout.fillWidth: true
        tone: E.ToneRisk
        title: c.switchTitle
        text: c.switchText
        actions: [ EButton { kind: E.Secondary; size: E.Inline; text: c.switchLabel; onClicked: c.switchRequested() } ]
    }
    // Nothing known of the network ("–") leaves the line and its divider out.
    readonly property bool showsNetwork: networkLine !== "" && networkLine !== "–"
    EDivider { visible: c.showsNetwork || c.sourceLine !== ""; Layout.topMargin: Theme.px(16); Layout.bottomMargin: Theme.px(12); Layout.fillWidth: true }
    EText { visible: c.showsNetwork; text: c.networkLine; role: "small"; color: c.disagree ? Theme.warn : Theme.textDim; wrapMode: Text.Wrap; Layout.fillWidth: true }
    EText { visible: c.sourceLine !== ""; Layout.topMargin: c.showsNetwork ? Theme.px(4) : 0; text: c.sourceLine; role: "caption"; wrapMode: Text.Wrap; Layout.fillWidth: true }
}

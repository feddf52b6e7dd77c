import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The send options of one send: how outputs are chosen and whether the
// change may be split. It shows what the page gives and reports choices;
// the page keeps them for this send and plans again.
EDetails {
    id: adv
    property string strategy: "smallest"
    property string defaultStrategy: "smallest"
    property bool split: true
    property bool sendAll: false
    property bool outputsShown: false
    property string subtitle
    signal chooseStrategy(string strategy)
    signal chooseSplit(bool on)
    signal openOutputs()
    objectName: "send-advanced"
    title: L10n.deskSendAdvanced() + " " + adv.subtitle

    ColumnLayout {
        width: adv.width
        spacing: Theme.px(8)
        Column {
            Layout.fillWidth: true
            Accessible.role: Accessible.Grouping
            Accessible.name: L10n.deskSendAdvStrategy()
            Repeater {
                model: [
                    { value: "smallest", title: L10n.deskSendStrategySmallest(), text: L10n.deskSendAdvSmallestText() },
                    { value: "all", title: L10n.deskSendStrategyAll(), text: L10n.deskSendAdvAllText() }
                ]
                ERadioRow {
                    required property var modelData
                    objectName: "send-strategy-" + modelData.value
                    width: parent ? parent.width : 0
                    title: modelData.title
                    text: modelData.text
                    tag: modelData.value === adv.defaultStrategy ? L10n.deskSendDefaultTag() : ""
                    selected: modelData.value === adv.strategy
                    selectable: !adv.sendAll
                    onSelect: adv.chooseStrategy(modelData.value)
                }
            }
        }
        EText {
            objectName: "send-advanced-all-note"
            visible: adv.sendAll
            Layout.fillWidth: true
            Layout.leftMargin: Theme.px(30)
            role: "small"
            color: Theme.textDim
            wrapMode: Text.Wrap
            text: L10n.deskSendAdvAllNote()
        }
        ESetRow {
            Layout.fillWidth: true
            title: L10n.deskSendAdvSplit()
            text: L10n.deskSendAdvSplitText()
            control: ESwitch {
                objectName: "send-split"
                value: adv.split
                accessibleLabel: L10n.deskSendAdvSplit()
                onToggled: function(on) { adv.chooseSplit(on) }
            }
        }
        Row {
            spacing: Theme.px(4)
            EText {
                role: "small"
                color: Theme.textDim
                text: L10n.deskSendAdvDefaults()
            }
            ELink {
                objectName: "send-advanced-outputs"
                visible: adv.outputsShown
                text: L10n.deskOutTitle()
                onClicked: adv.openOutputs()
            }
        }
    }
}

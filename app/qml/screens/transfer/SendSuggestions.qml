import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The contacts whose name or address holds what is typed.
Rectangle {
    property SendModel vm
    objectName: "send-suggestions"
    visible: vm.form.suggestions.length > 0 && vm.method !== "file"
    Layout.fillWidth: true
    Layout.maximumWidth: Theme.px(480)
    implicitHeight: suggestionRows.implicitHeight + Theme.px(8)
    radius: Theme.px(8)
    color: Theme.raised
    border.color: Theme.line
    Accessible.role: Accessible.List
    Accessible.name: L10n.deskSendMatching()
    ColumnLayout {
        id: suggestionRows
        x: Theme.px(4); y: Theme.px(4)
        width: parent.width - Theme.px(8)
        spacing: 0
        Repeater {
            model: vm.form.suggestions
            Item {
                id: suggestion
                required property var modelData
                required property int index
                objectName: "send-suggestion-" + index
                Layout.fillWidth: true
                implicitHeight: suggestionLine.implicitHeight + Theme.px(12)
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData.name + ", " + modelData.address
                Accessible.onPressAction: vm.form.useSuggestion(index)
                Keys.onReturnPressed: vm.form.useSuggestion(index)
                Keys.onSpacePressed: vm.form.useSuggestion(index)
                EDivider { visible: suggestion.index > 0; width: parent.width; anchors.top: parent.top }
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.px(6)
                    color: suggestionMouse.containsMouse ? Theme.hover : "transparent"
                }
                FocusRing { visible: suggestion.activeFocus; radius_: Theme.px(6) }
                MouseArea {
                    id: suggestionMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: vm.form.useSuggestion(suggestion.index)
                }
                RowLayout {
                    id: suggestionLine
                    anchors.fill: parent
                    anchors.margins: Theme.px(6)
                    spacing: Theme.px(8)
                    EAvatar { name: suggestion.modelData.name; size: 28; Accessible.ignored: true }
                    EText {
                        Layout.preferredWidth: Theme.px(120)
                        elide: Text.ElideRight
                        text: suggestion.modelData.name
                        Accessible.ignored: true
                    }
                    EKindTag {
                        visible: !suggestion.modelData.pairing
                        kind: suggestion.modelData.kind
                        Accessible.ignored: true
                    }
                    EShortAddress {
                        visible: !suggestion.modelData.pairing
                        Layout.fillWidth: true
                        address: suggestion.modelData.address
                        Accessible.ignored: true
                    }
                    PairingOnlyLine {
                        visible: suggestion.modelData.pairing
                        Layout.fillWidth: true
                        name: suggestion.modelData.name
                        trust: suggestion.modelData.trust
                    }
                }
            }
        }
        EText {
            objectName: "send-suggestions-count"
            Layout.fillWidth: true
            Layout.margins: Theme.px(6)
            role: "small"
            color: Theme.textDim
            text: vm.form.matchCountText
        }
    }
}

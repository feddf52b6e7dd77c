import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// Chain data another node left on this computer, or a fresh download: asked
// before the wallet switches to the built-in node. Closing it without an
// answer changes nothing.
EDialog {
    id: d
    property var model: null
    signal dismissed()
    signal toast(string tone, string title, string detail)
    property bool answered: false
    objectName: "reuse-chain-data-dialog"
    maxWidth: 640
    title: L10n.deskSetLndReuseTitle()
    text: L10n.deskSetLndReuseDesc()
    icon: "document"
    closeLabel: L10n.commonCancel()
    onAboutToShow: answered = false
    onClosed: if (!answered) dismissed()
    Connections {
        target: d.model
        function onFinished(reused) { d.answered = true; d.close() }
        function onToast(tone, title, detail) { d.toast(tone, title, detail) }
    }
    body: ColumnLayout {
        spacing: Theme.px(8)
        EText {
            visible: !d.model || !d.model.loaded
            objectName: "reuse-looking"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.px(80)
            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
            text: L10n.deskSetLndLooking()
            role: "small"
        }
        Repeater {
            model: d.model && d.model.loaded ? d.model.cards : []
            EChoiceCard {
                required property var modelData
                required property int index
                objectName: modelData.path === "" ? "reuse-fresh" : "reuse-candidate-" + index
                Layout.fillWidth: true
                icon: modelData.path === "" ? "download" : "document"
                title: modelData.title
                text: (modelData.path !== "" ? modelData.path + "\n" : "") + modelData.line + (modelData.note !== "" ? "\n" + modelData.note : "")
                selected: modelData.selected
                enabled: modelData.enabled
                opacity: modelData.enabled ? 1 : 0.55
                onChosen: d.model.select(modelData.path)
            }
        }
    }
    actions: [
        EButton {
            objectName: "reuse-cancel"; kind: E.Ghost; size: E.Sm
            text: L10n.commonCancel()
            onClicked: d.close()
        },
        EButton {
            objectName: "reuse-continue"
            enabled: d.model !== null && d.model.canContinue
            busy: d.model !== null && d.model.busy
            text: L10n.deskOnbContinue()
            onClicked: d.model.go()
        }
    ]
}

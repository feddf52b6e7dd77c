import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The local node step: what running a node here takes, a node already
// running on this computer (found by itself, or checked at a typed
// address), or the built-in node with the fallback node while it syncs and,
// where asked for, its two ports.
ColumnLayout {
    id: s
    // The step's model: how, existingText, probe, checking, useFallback, fallbackHost, factsKnown.
    property var model: null
    property string key: "setup-local"
    property bool compact: false
    property bool showPorts: false
    property var ports: null
    spacing: Theme.px(compact ? 8 : 12)
    readonly property var probe: model ? model.probe : ({})
    Repeater {
        model: [
            { icon: "node", strong: L10n.deskOnbNodeSeparate(), plain: L10n.deskOnbNodeSeparateText() },
            { icon: "document", strong: s.model && s.model.factsKnown !== undefined ? s.model.diskText(L10n.catalogueNow()) : "",
              plain: L10n.deskOnbNodeGrowing(s.model && s.model.factsKnown !== undefined ? s.model.freeText(L10n.catalogueNow()) : "") },
            { icon: "info", strong: L10n.deskOnbNodeHours(), plain: L10n.deskOnbNodeHoursText() },
            { icon: "node", strong: L10n.deskOnbNodeDownload(), plain: L10n.deskOnbNodeDownloadText() }
        ]
        RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: Theme.px(8)
            EIcon { name: modelData.icon; size: 16 }
            EText { text: modelData.strong; role: "label" }
            EText { Layout.fillWidth: true; text: modelData.plain; role: "bodyDim"; wrapMode: Text.Wrap }
        }
    }
    EChoiceCard {
        objectName: s.key + "-existing"
        Layout.fillWidth: true
        icon: "monitor"
        title: L10n.deskOnbNodeExisting(); text: L10n.deskOnbNodeExistingText()
        selected: s.model !== null && s.model.how === "existing"
        onChosen: s.model.how = "existing"
    }
    RowLayout {
        visible: s.model !== null && s.model.how === "existing"
        Layout.fillWidth: true
        spacing: Theme.px(8)
        EInput {
            objectName: s.key + "-address"
            Layout.fillWidth: true
            label: L10n.deskOnbNodeAddress()
            placeholder: s.model ? s.model.existingText : ""
            text: s.model ? s.model.existingText : ""
            onTextChanged: if (s.model) s.model.typeExisting(text)
            onAccepted: s.model.checkExisting()
        }
        EButton {
            objectName: s.key + "-check"
            kind: E.Secondary; size: E.Sm
            enabled: s.model !== null && !s.model.checking; busy: s.model !== null && s.model.checking
            text: L10n.deskOnbNodeCheck()
            onClicked: s.model.checkExisting()
        }
    }
    EText {
        visible: s.model !== null && s.model.how === "existing" && s.probe.url !== undefined
        objectName: s.key + "-probe"
        Layout.fillWidth: true
        wrapMode: Text.Wrap; role: "small"
        color: s.probe.answered ? Theme.ok : Theme.risk
        text: s.probe.url === undefined ? ""
              : s.probe.answered
                ? L10n.deskOnbNodeFound() + " · " + L10n.deskOnbNodeFoundAt(s.probe.version, s.probe.host)
                  + (s.probe.height >= 0 ? " · " + L10n.deskOnbNodeHeight(Number(s.probe.height).toLocaleString(Qt.locale(L10n.localeName), "f", 0)) : "")
                  + (s.probe.synced ? " · " + L10n.deskOnbNodeSynced() : "")
                : L10n.deskOnbNodeNoAnswer() + " · " + L10n.deskOnbNodeNoAnswerAt(s.probe.host)
        Accessible.role: Accessible.AlertMessage
    }
    EChoiceCard {
        objectName: s.key + "-bundled"
        Layout.fillWidth: true
        icon: "node"
        title: L10n.deskOnbNodeBundled(); text: L10n.deskOnbNodeBundledText()
        selected: s.model === null || s.model.how !== "existing"
        onChosen: s.model.how = "bundled"
    }
    ECheckbox {
        visible: s.model !== null && s.model.how !== "existing" && s.model.fallbackHost !== ""
        objectName: s.key + "-fallback"
        label: s.model ? L10n.deskOnbNodeFallback(s.model.fallbackHost) : ""
        value: s.model !== null && s.model.useFallback
        onToggled: (v) => s.model.useFallback = v
    }
    EDetails {
        id: advanced
        visible: s.showPorts && s.ports !== null && s.model !== null && s.model.how !== "existing"
        objectName: "local-node-advanced"
        Layout.fillWidth: true
        title: L10n.deskSetFrameAdvanced() + (s.ports && s.ports.subtitle !== "" ? " " + s.ports.subtitle : "")
        // Asked open whenever another program holds one of the ports.
        readonly property bool taken: s.ports !== null && s.ports.anyTaken
        onTakenChanged: if (taken) _open = true
        LocalNodePortsFields { width: advanced.width; ports: s.ports }
    }
}

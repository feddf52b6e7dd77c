import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Onboarding

// The first setup of a wallet and its later reruns: node, receiving through
// a relay, language (reruns), and a review whose Save applies it all.
Item {
    id: page
    property var arg
    objectName: "setup-screen"
    anchors.fill: parent
    SetupModel {
        id: vm; arg: page.arg; controller: Desk.controller; nav: Desk.nav
        onToast: (tone, key, text) => { toast.key = key; toast.detail = text; toast.open() }
        // The catalogue is named first: qmlcachegen 6.4 crashes on a value of
        // type var stored straight into a typed object property.
        Component.onCompleted: { const texts = L10n.catalogue; nodePanel.texts = texts; relayPanel.texts = texts }
    }
    readonly property var stepLabels: {
        const l = []
        for (const s of vm.steps) l.push(s === "prefs" ? L10n.deskSetupStepPrefs() : s === "node" ? L10n.deskOnbSetupNode()
                                         : s === "murabox" ? L10n.deskOnbSetupMurabox() : L10n.deskOnbSetupReview())
        return l
    }
    readonly property var rail: {
        const r = []
        for (let k = 0; k < stepLabels.length; ++k) r.push({ label: stepLabels[k], done: k < vm.railIndex, current: k === vm.railIndex })
        return r
    }
    readonly property string rerunLead: vm.rerun ? L10n.deskSetupAgain() : ""
    function titleOf(s) {
        return s === "prefs" ? L10n.deskSetupStepPrefs() : s === "node" ? L10n.deskSetupNodeTitle()
             : s === "local" ? L10n.deskSetNodeLocalNode() : s === "murabox" ? L10n.deskSetupMuraboxTitle() : L10n.deskSetupReviewTitle()
    }
    function leadOf(s) {
        if (s === "local") return L10n.deskSetupLocalLead()
        if (rerunLead !== "") return rerunLead
        return s === "prefs" ? L10n.deskSetupPrefsLead() : s === "node" ? (vm.resumed ? L10n.deskSetupResumeLead() : L10n.deskSetupNodeLead())
             : s === "review" ? L10n.deskSetupReviewLead() : ""
    }
    function failureText() {
        if (vm.saveError === "") return ""
        const parts = vm.savedParts.map(p => p === "language" ? L10n.deskOnbSetupPartLanguage() : p === "node" ? L10n.deskOnbSetupPartNode()
                                        : p === "relay" ? L10n.deskOnbSetupPartRelay() : L10n.deskOnbSetupPartReceiving())
        const base = L10n.deskSetupSaveFailedText(vm.saveErrorIn(L10n.catalogueNow()).replace(/[.。]$/, ""), 0)
        return base + " " + (parts.length === 0 ? L10n.deskOnbSetupNotSavedFirst() : L10n.deskOnbSetupSavedSoFar(parts.join(", ")))
    }

    DeskStepBack {
        anchors.fill: parent
        onBack: vm.saving || vm.advancing ? function() {} : vm.steps.indexOf(vm.step) === 0 ? null : function() { vm.back() }
        EOnbFrame {
            anchors.fill: parent
            side: L10n.deskSetupSideTitle()
            brandName: L10n.deskOnbBrandName()
            steps: page.rail
            stepCounter: L10n.deskSetupStepSem(vm.railIndex + 1, vm.steps.length, page.stepLabels[vm.railIndex] || "")
            title: page.titleOf(vm.step)
            lead: page.leadOf(vm.step)
            sideFoot: vm.first ? skipNote : null
            // The port fields, once shown, stay in view: they end the local step.
            follow: vm.step === "local" && vm.portsShown ? localStep : null
            actions: vm.first ? [skipButton, backButton, mainButton] : vm.steps.indexOf(vm.step) > 0 || vm.step === "local" ? [backButton, mainButton] : [toWallet, mainButton]

            ColumnLayout {
                width: parent.width
                spacing: Theme.px(12)

                // Preferences (reruns only)
                EField {
                    visible: vm.step === "prefs"
                    Layout.fillWidth: true
                    label: L10n.deskSetupLanguage()
                    ESelect {
                        objectName: "setup-language"
                        Layout.fillWidth: true
                        label: L10n.deskSetupLanguage()
                        items: L10n.deskLanguageItems()
                        value: vm.language
                        onPicked: (v) => vm.language = v
                    }
                }

                // Node
                EChoiceCard {
                    visible: vm.step === "node"
                    objectName: "setup-remote"
                    Layout.fillWidth: true
                    icon: "node"
                    title: L10n.deskSetupRemoteNode(); text: L10n.deskSetupRemoteNodeText()
                    selected: !vm.local
                    onChosen: vm.local = false
                }
                EPanel {
                    visible: vm.step === "node" && !vm.local
                    Layout.fillWidth: true
                    title: L10n.deskOnbNodeServer()
                    ColumnLayout {
                        width: parent.width
                        spacing: Theme.px(8)
                        ServerListPanel {
                            key: "setup-node-list"
                            Layout.fillWidth: true
                            model: vm.nodePanel
                            label: L10n.deskOnbNodeServer()
                            emptyText: vm.nodesLoaded ? L10n.deskSetupPickNode() : L10n.deskSetupCheckingNodes()
                            note: vm.statusHost !== "" ? L10n.deskSetNodeListNote(vm.statusHost) : ""
                        }
                        EText {
                            visible: vm.noNodeAnswers
                            objectName: "setup-no-node-answers"
                            text: L10n.deskOnbNodeNoAnswer(); role: "small"; color: Theme.risk
                        }
                    }
                }
                EChoiceCard {
                    visible: vm.step === "node"
                    objectName: "setup-local"
                    Layout.fillWidth: true
                    icon: "monitor"
                    title: L10n.deskSetNodeLocalNode(); text: L10n.deskSetupLocalNodeText()
                    selected: vm.local
                    onChosen: vm.local = true
                }

                // The local node
                LocalNodeStep {
                    id: localStep
                    visible: vm.step === "local"
                    Layout.fillWidth: true
                    model: vm
                    // The port fields once another program holds a port the built-in node needs.
                    showPorts: vm.portsShown
                    ports: vm.ports
                }

                // Receiving through a relay
                ColumnLayout {
                    visible: vm.step === "murabox"
                    Layout.fillWidth: true
                    spacing: Theme.px(12)
                    EText { Layout.fillWidth: true; text: L10n.deskSetupMuraboxText(); wrapMode: Text.Wrap }
                    EText { Layout.fillWidth: true; text: L10n.deskSetupMuraboxPrivacy(); role: "bodyDim"; wrapMode: Text.Wrap }
                    ESwitch {
                        objectName: "setup-murabox-on"
                        label: L10n.deskOnbRelayOn()
                        value: vm.relayOn
                        onToggled: (v) => vm.relayOn = v
                    }
                    EField {
                        visible: vm.relayOn
                        Layout.fillWidth: true
                        label: L10n.deskOnbRelayServer()
                        ServerListPanel {
                            key: "setup-relay-list"
                            width: parent ? parent.width : 0
                            model: vm.relayPanel
                            label: L10n.deskOnbRelayServer()
                        }
                    }
                }

                // Review
                ENotice {
                    visible: vm.step === "review" && vm.first && vm.saveError !== ""
                    objectName: "setup-save-failed"
                    Layout.fillWidth: true
                    tone: E.ToneRisk; icon: "warning"
                    title: L10n.deskSetupSaveFailedTitle()
                    text: page.failureText()
                }
                EPanel {
                    visible: vm.step === "review"
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: Theme.px(12)
                        ReviewSection {
                            visible: vm.steps.indexOf("prefs") >= 0
                            title: L10n.deskSetupStepPrefs()
                            changeLabel: L10n.deskSetupChangePrefsSem()
                            changeKey: "setup-change-prefs"
                            rows: [{ label: L10n.deskSetupLanguage(),
                                     value: L10n.deskLanguageName(vm.language) }]
                            onChange: vm.goTo("prefs")
                        }
                        ReviewSection {
                            title: L10n.deskOnbSetupNode()
                            changeLabel: L10n.deskSetupChangeNodeSem()
                            changeKey: "setup-change-node"
                            rows: vm.nodeKind === "remote"
                                ? [{ label: L10n.deskSetupType(), value: L10n.deskSetupRemoteNode() }, { label: L10n.deskOnbAddress(), value: vm.picked !== "" ? vm.picked : L10n.deskOnbDash(), mono: true }]
                                : vm.nodeKind === "existing"
                                ? [{ label: L10n.deskSetupType(), value: L10n.deskSetupExistingNode(vm.existingHost) }]
                                : [{ label: L10n.deskSetupType(), value: L10n.deskSetupBundledNode() },
                                   { label: L10n.deskSetupWhileSyncing(), value: vm.useFallback && vm.fallbackHost !== "" ? vm.fallbackHost : L10n.deskSetupWait(), mono: true },
                                   { label: L10n.deskOnbDataFolder(), value: vm.dataFolder, mono: true }]
                            caption: vm.nodeKind === "bundled"
                                ? (vm.useFallback && vm.fallbackHost !== "" ? L10n.deskSetupSaveStartsFallback(vm.fallbackHost) : L10n.deskSetupSaveStarts()) : ""
                            onChange: vm.goTo(vm.local ? "local" : "node")
                        }
                        ReviewSection {
                            title: L10n.deskOnbSetupMurabox()
                            changeLabel: L10n.deskSetupChangeMuraboxSem()
                            changeKey: "setup-change-murabox"
                            rows: [{ label: L10n.deskSetupServer(), value: vm.relayOn ? vm.relay : L10n.deskOnbOff(), mono: vm.relayOn }]
                            onChange: vm.goTo("murabox")
                        }
                    }
                }
            }
        }
    }

    EButton {
        id: skipButton
        objectName: "setup-skip"; kind: E.Ghost; size: E.Sm
        visible: vm.first
        enabled: !vm.saving && !vm.advancing
        text: L10n.deskSetupSkip()
        onClicked: vm.skip()
    }
    EButton {
        id: backButton
        objectName: "setup-back"; kind: E.Ghost; size: E.Sm; icon: "back"
        visible: vm.steps.indexOf(vm.step) > 0 || vm.step === "local"
        text: L10n.deskSetupBack()
        onClicked: vm.back()
    }
    EButton {
        id: toWallet
        objectName: "setup-back-to-wallet"; kind: E.Ghost; size: E.Sm; icon: "back"
        visible: vm.rerun && !vm.first && vm.steps.indexOf(vm.step) === 0
        text: L10n.deskSetupBackToWallet()
        onClicked: Desk.nav.back()
    }
    EButton {
        id: mainButton
        objectName: vm.step === "review" ? "setup-save" : "setup-continue"
        enabled: vm.canContinue
        busy: vm.saving || vm.advancing
        text: vm.step === "review" ? L10n.deskSetupSave() : L10n.deskOnbContinue()
        onClicked: vm.continueStep()
    }
    EText { id: skipNote; visible: vm.first; width: Theme.px(228); text: L10n.deskSetupSkipKeeps(); role: "caption"; wrapMode: Text.Wrap }
    // The chain-data question before the switch to the built-in node.
    readonly property var reuseModel: vm.reuse
    onReuseModelChanged: if (reuseModel !== null) { reuseModel.texts = L10n.catalogue; reuseDialog.open() }
    ReuseChainDataDialog {
        id: reuseDialog
        model: page.reuseModel
        onDismissed: vm.dismissReuse()
        onToast: (tone, title, detail) => {
            reuseToast.title = title; reuseToast.text = detail
            reuseToast.tone = tone === "ok" ? E.ToneOk : E.ToneRisk
            reuseToast.icon = tone === "ok" ? "check" : "warning"
            reuseToast.open()
        }
    }
    EDialog {
        id: reuseToast
        objectName: "setup-reuse-toast"
        closeLabel: L10n.commonClose()
    }
    EDialog {
        id: toast
        property string key
        property string detail
        objectName: "setup-toast"
        title: key === "deskSetupMarkNotCleared" ? L10n.deskSetupMarkNotCleared(detail) : L10n.deskOnbNotSaved()
        text: key === "deskSetupMarkNotCleared" ? "" : detail
        icon: "warning"; tone: key === "deskSetupMarkNotCleared" ? E.ToneWarn : E.ToneRisk
        closeLabel: L10n.deskOnbCancel()
    }
}

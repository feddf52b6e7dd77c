import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Screens.Onboarding
import Korvo.L10n

// The full-window view of a long onboarding operation and of its failure:
// numbered stages, the running one with a spinner, the failed one crossed.
DeskStepBack {
    id: v
    property string title
    property string lead
    property var stages: []        // [{ id, label }]
    property string active
    property string failed
    property string error
    property string wait
    property string note
    property bool hasBack: false
    property bool hasRetry: false
    signal backRequested()
    signal retryRequested()
    readonly property bool isError: error !== ""
    readonly property int marked: {
        const want = isError && failed !== "" ? failed : active
        for (let k = 0; k < stages.length; ++k) if (stages[k].id === want) return k
        return -1
    }
    objectName: "progress-view"
    // A running operation is not left with Alt+Left; a failure goes back.
    onBack: function() { if (v.isError && v.hasBack) v.backRequested() }
    EHeroScreen {
    anchors.fill: parent
    foot: L10n.deskOnbAuthFoot(OnbInfo.version)
    ColumnLayout {
        width: Math.min(Theme.px(480), v.width - 2 * Theme.px(24))
        spacing: 0
        EGlyphTile { Layout.alignment: Qt.AlignHCenter; icon: v.isError ? "warning" : ""; risk: v.isError }
        EText {
            objectName: "progress-title"
            Layout.topMargin: Theme.px(20); Layout.fillWidth: true
            text: v.title; role: "h1"; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.Heading
        }
        EText {
            visible: v.lead !== ""
            Layout.topMargin: Theme.px(8); Layout.fillWidth: true
            text: v.lead; role: "bodyDim"; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
        }
        EPanel {
            Layout.topMargin: Theme.px(24); Layout.fillWidth: true
            ColumnLayout {
                width: parent.width
                spacing: 0
                Repeater {
                    model: v.stages
                    delegate: RowLayout {
                        id: row
                        required property var modelData
                        required property int index
                        readonly property string state_: v.marked < 0 ? "waiting"
                            : index < v.marked ? "done"
                            : index === v.marked ? (v.isError && v.failed !== "" ? "failed" : "running") : "waiting"
                        objectName: "stage-" + modelData.id
                        Layout.fillWidth: true
                        Layout.topMargin: Theme.px(8); Layout.bottomMargin: Theme.px(8)
                        spacing: Theme.px(12)
                        Rectangle {
                            width: Theme.px(24); height: width; radius: width / 2
                            color: "transparent"
                            border.color: row.state_ === "failed" ? Theme.risk : Theme.lineStrong
                            EIcon { anchors.centerIn: parent; visible: row.state_ === "done" || row.state_ === "failed"; name: row.state_ === "done" ? "check" : "close"; size: 16; color: row.state_ === "failed" ? Theme.risk : Theme.ok }
                            ESpinner { anchors.centerIn: parent; visible: row.state_ === "running"; size: 16 }
                            EText { anchors.centerIn: parent; visible: row.state_ === "waiting"; text: String(row.index + 1); role: "caption" }
                        }
                        EText {
                            Layout.fillWidth: true
                            text: row.modelData.label + (row.state_ === "running" ? "…" : "")
                            role: row.state_ === "waiting" ? "bodyDim" : "label"
                            color: row.state_ === "failed" ? Theme.risk : row.state_ === "waiting" ? Theme.textDim : Theme.text
                            wrapMode: Text.Wrap
                        }
                    }
                }
                RowLayout {
                    visible: !v.isError && v.note !== ""
                    Layout.topMargin: Theme.px(12); Layout.fillWidth: true
                    spacing: Theme.px(8)
                    EIcon { name: "info"; size: 16; color: Theme.textDim }
                    EText { Layout.fillWidth: true; text: v.note; role: "small"; wrapMode: Text.Wrap }
                }
            }
        }
        EText {
            // The step now running or failed, for screen readers.
            visible: false
            text: v.marked < 0 ? "" : L10n.deskSetupStepSem(v.marked + 1, v.stages.length, v.stages[v.marked].label)
            Accessible.role: Accessible.StaticText
        }
        RowLayout {
            visible: !v.isError && v.wait !== ""
            Layout.topMargin: Theme.px(20); Layout.alignment: Qt.AlignHCenter
            spacing: Theme.px(8)
            EIcon { name: "info"; size: 16; color: Theme.textDim }
            EText { text: v.wait; role: "small" }
        }
        ENotice {
            visible: v.isError
            objectName: "progress-error"
            Layout.topMargin: Theme.px(20); Layout.fillWidth: true
            tone: E.ToneRisk; icon: "warning"; text: v.error
        }
        Row {
            visible: v.isError
            Layout.topMargin: Theme.px(20); Layout.alignment: Qt.AlignRight
            spacing: Theme.px(12)
            EButton { objectName: "progress-back"; visible: v.hasBack; kind: E.Secondary; text: L10n.deskSetupBack(); onClicked: v.backRequested() }
            EButton { objectName: "progress-retry"; visible: v.hasRetry; text: L10n.deskOnbTryAgain(); onClicked: v.retryRequested() }
        }
    }
}
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Screens.Onboarding
import Korvo.L10n

// Shown before the import of older wallets opens for the first time: the
// user ticks that a backup of every wallet exists before going on.
EDialog {
    id: d
    property bool acknowledged: false
    signal accepted()
    objectName: "import-warning"
    title: L10n.importWarnTitle()
    text: L10n.importWarnEarly() + " " + L10n.importWarnReads()
    icon: "warning"
    tone: E.ToneInfo
    closeLabel: L10n.deskOnbCancel()
    onAboutToShow: acknowledged = false
    body: ColumnLayout {
        spacing: 0
        EText { Layout.fillWidth: true; text: L10n.importWarnBackup(); wrapMode: Text.Wrap }
        EText { Layout.topMargin: Theme.px(12); Layout.fillWidth: true; text: L10n.importWarnRisk(); wrapMode: Text.Wrap }
        ECheckbox {
            objectName: "import-warning-ack"
            Layout.topMargin: Theme.px(20)
            label: L10n.importWarnAck()
            value: d.acknowledged
            onToggled: (v) => d.acknowledged = v
        }
    }
    actions: [
        EButton { objectName: "import-warning-cancel"; kind: E.Ghost; size: E.Sm; text: L10n.deskOnbCancel(); onClicked: d.close() },
        EButton { objectName: "import-warning-continue"; enabled: d.acknowledged; text: L10n.deskOnbContinue(); onClicked: { d.close(); d.accepted() } }
    ]
}

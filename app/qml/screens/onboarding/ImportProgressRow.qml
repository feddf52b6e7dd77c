import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// One chosen wallet in the check, import and report steps: its head with its
// status, the in-use choices, its result lines and the relay choice.
ColumnLayout {
    id: row
    property var wallet: ({})
    property string step
    property bool busy: false
    signal checkAgain()
    signal skipInUse()
    signal chooseRelay(bool keep)
    readonly property string use: wallet.use || ""
    readonly property string rowState: wallet.state || ""
    readonly property var status: {
        if (step === "check") {
            if (use === "free") return { icon: "check-circle", color: Theme.ok, text: L10n.deskOnbImportNotInUse() }
            if (use === "unknown") return { icon: "info", color: Theme.textDim, text: L10n.deskOnbImportNotChecked() }
            if (use === "skipped") return { icon: "slash", color: Theme.textDim, text: L10n.deskOnbImportSkipped() }
            if (use === "inUse") return { icon: "error", color: Theme.risk, text: L10n.deskOnbImportInUse() }
            return { spin: true, text: L10n.deskSetFrameChecking() }
        }
        if (rowState === "imported") return { icon: "check-circle", color: Theme.ok, text: L10n.deskOnbImportImported() }
        if (rowState === "skipped") return { icon: "slash", color: Theme.textDim, text: L10n.deskOnbImportSkipped() }
        if (rowState === "current") return busy ? { spin: true, text: L10n.deskOnbImportImporting() } : { spin: false }
        return { text: L10n.deskOnbImportWaiting() }
    }
    Layout.fillWidth: true
    spacing: Theme.px(8)
    objectName: "import-row-" + (wallet.id || "")

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.px(8)
        EIcon { name: row.step === "done" ? "check-circle" : "key"; color: row.step === "done" ? Theme.ok : Theme.textDim }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            EText { text: row.wallet.name || ""; font.bold: true; Layout.fillWidth: true; elide: Text.ElideRight }
            EText { visible: row.step !== "done"; text: row.wallet.folder || ""; role: "mono"; monoSize: 12; color: Theme.textDim; Layout.fillWidth: true; elide: Text.ElideMiddle }
        }
        ESpinner { visible: row.status.spin === true }
        EIcon { visible: !row.status.spin && !!row.status.icon; name: row.status.icon || "info"; size: 16; color: row.status.color || Theme.textDim }
        EText { text: row.status.text || ""; role: "small"; color: Theme.textDim; Accessible.name: (row.wallet.name || "") + ": " + text }
    }
    ColumnLayout {
        visible: row.step === "check" && row.use === "inUse"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.px(28)
        spacing: Theme.px(8)
        EText { Layout.fillWidth: true; wrapMode: Text.Wrap; role: "small"; text: L10n.deskOnbImportInUseText() }
        RowLayout {
            spacing: Theme.px(8)
            EButton { objectName: "import-check-again-" + (row.wallet.id || ""); kind: E.Secondary; size: E.Sm; text: L10n.deskOnbImportCheckAgain(); Accessible.name: text; onClicked: row.checkAgain() }
            EButton { objectName: "import-check-skip-" + (row.wallet.id || ""); kind: E.Ghost; size: E.Sm; text: L10n.deskOnbImportSkip(); Accessible.name: text; onClicked: row.skipInUse() }
        }
    }
    ColumnLayout {
        visible: row.rowState === "imported" && row.step !== "check"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.px(28)
        spacing: Theme.px(2)
        Repeater {
            model: row.wallet.proofs || []
            RowLayout {
                required property var modelData
                spacing: Theme.px(6)
                EIcon { name: modelData.ok ? "check" : "warning"; size: 14; color: modelData.ok ? Theme.ok : Theme.warn }
                EText { text: modelData.text; role: "small"; Layout.fillWidth: true; wrapMode: Text.Wrap }
            }
        }
        EText {
            visible: row.step === "done"
            Layout.topMargin: Theme.px(6)
            role: "small"; color: Theme.textDim
            text: row.wallet.newPassword ? L10n.deskOnbImportUnlockNew() : L10n.deskOnbImportUnlockOld()
        }
        // A column, not a layout: its texts wrap to the width the row gets and
        // their heights follow at once, so the row grows with them.
        Column {
            visible: row.step === "done" && (row.wallet.oldRelay || "") !== ""
            Layout.topMargin: Theme.px(10)
            Layout.fillWidth: true
            spacing: Theme.px(8)
            Accessible.role: Accessible.Grouping
            Accessible.name: relayTitle.text
            EText { id: relayTitle; width: parent.width; text: L10n.deskOnbImportRelayTitle(row.wallet.importedName || row.wallet.name || ""); font.bold: true; wrapMode: Text.Wrap }
            EText { width: parent.width; text: L10n.deskOnbImportRelayLead(row.wallet.oldRelay || ""); role: "small"; color: Theme.textDim; wrapMode: Text.Wrap }
            EChoiceCard {
                objectName: "import-relay-keep-" + (row.wallet.id || "")
                width: parent.width
                title: L10n.deskOnbImportRelayKeep(row.wallet.oldRelay || "")
                text: L10n.deskOnbImportRelayKeepHint()
                selected: row.wallet.keepRelay === true
                Accessible.name: title
                onChosen: row.chooseRelay(true)
            }
            EChoiceCard {
                objectName: "import-relay-app-" + (row.wallet.id || "")
                width: parent.width
                title: L10n.deskOnbImportRelayApp(row.wallet.appRelay || "")
                text: L10n.deskOnbImportRelayAppHint()
                selected: row.wallet.keepRelay !== true
                Accessible.name: title
                onChosen: row.chooseRelay(false)
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// Settings › Recheck balance: the chain read again for the open wallet,
// with its progress, a Stop from the first moment, the log, and a result
// that compares the balance before and after.
Item {
    id: screen
    /// "running" starts a recheck at once, for a picture.
    property var arg
    objectName: "settings-rescan-screen"
    SettingsRescanModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
        demo: screen.arg === undefined ? null : screen.arg
    }

    component LogBox: Rectangle {
        id: box
        property var lines: []
        implicitHeight: Math.min(Theme.px(220), logColumn.implicitHeight + 2 * Theme.px(12))
        radius: Theme.px(8)
        color: Theme.raised
        border.color: Theme.line
        clip: true
        Accessible.role: Accessible.List
        Accessible.name: L10n.deskSetRescanLog()
        Flickable {
            anchors.fill: parent
            anchors.margins: Theme.px(12)
            contentHeight: logColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: logColumn
                width: parent.width
                Repeater {
                    model: box.lines
                    EText {
                        required property string modelData
                        width: logColumn.width
                        text: modelData
                        font.family: Theme.mono
                        font.pixelSize: Theme.fs(12)
                        lineHeight: 1.5
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    SettingsFrame {
        anchors.fill: parent
        route: "settingsRescan"
        Column {
            width: parent.width
            spacing: Theme.px(24)
            ESetGroup {
                objectName: "rescan-group"
                width: parent.width
                title: L10n.deskSetFrameRescan()
                ESetRow {
                    text: vm.running ? L10n.deskSetRescanScanning() : L10n.deskSetRescanText()
                    controlBelow: vm.running
                    control: EButton {
                        visible: !vm.running
                        objectName: "rescan-start"
                        kind: E.Primary; size: E.Sm; icon: "search"
                        text: vm.startLabel
                        enabled: vm.canStart
                        onClicked: vm.start()
                    }
                    below: ColumnLayout {
                        width: parent ? parent.width : 0
                        spacing: Theme.px(12)
                        // While running: status, Stop, progress and the log.
                        RowLayout {
                            visible: vm.running
                            Layout.fillWidth: true
                            spacing: Theme.px(8)
                            ESpinner { size: 16 }
                            EText {
                                objectName: "rescan-status"
                                Layout.fillWidth: true
                                text: vm.statusText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: vm.statusText
                            }
                            EButton {
                                objectName: "rescan-stop"
                                kind: E.Secondary; size: E.Sm; icon: "close"
                                text: L10n.deskSetLnodeStop()
                                busy: vm.stopping
                                enabled: !vm.stopping
                                onClicked: vm.stop()
                            }
                        }
                        EProgress {
                            visible: vm.running
                            Layout.fillWidth: true
                            value: vm.percent < 0 ? -1 : vm.percent / 100
                            label: vm.statusText
                        }
                        LogBox {
                            visible: vm.running && vm.log.length > 0
                            objectName: "rescan-log-running"
                            Layout.fillWidth: true
                            lines: vm.log
                        }
                        // Otherwise: why it cannot start, and where it starts.
                        EText {
                            visible: !vm.running && vm.blockReason !== ""
                            objectName: "rescan-net-blocked"
                            Layout.fillWidth: true
                            text: vm.blockReason
                            wrapMode: Text.Wrap
                            color: Theme.warn
                        }
                        EText {
                            visible: !vm.running && vm.restoreRunning
                            objectName: "rescan-restore-runs"
                            Layout.fillWidth: true
                            text: L10n.deskSetRescanRestoreRunning()
                            wrapMode: Text.Wrap
                            color: Theme.textDim
                        }
                        EText {
                            visible: !vm.running && vm.fromHeightOffered
                            Layout.topMargin: Theme.px(4)
                            text: L10n.deskSetRescanStartHeading()
                            role: "label"
                        }
                        EChoiceCard {
                            visible: !vm.running && vm.fromHeightOffered && vm.datesOk
                            objectName: "rescan-from-date"
                            Layout.fillWidth: true
                            title: L10n.deskSetRescanFromDate()
                            textAbsent: true
                            selected: vm.startKind === "date"
                            onChosen: vm.startKind = "date"
                        }
                        EStartDate {
                            visible: !vm.running && vm.fromHeightOffered && vm.datesOk && vm.startKind === "date"
                            objectName: "rescan-date"
                            Layout.fillWidth: true
                            date: vm.startDate.getTime && !isNaN(vm.startDate.getTime()) ? vm.startDate : null
                            label: date ? L10n.deskOnbRestoreFromDate(L10n.dayText(date)) : L10n.deskSetRescanPickDate()
                            pickerTitle: L10n.deskSetRescanPickDate()
                            confirmLabel: L10n.deskOnbRestorePickerOk()
                            cancelLabel: L10n.deskOnbCancel()
                            prevLabel: L10n.deskOnbRestorePickerPrev()
                            nextLabel: L10n.deskOnbRestorePickerNext()
                            onPicked: (day) => vm.startDate = day
                        }
                        EChoiceCard {
                            visible: !vm.running && vm.fromHeightOffered
                            objectName: "rescan-from-height"
                            Layout.fillWidth: true
                            title: L10n.deskSetRescanFromHeight()
                            textAbsent: true
                            selected: vm.startKind === "height"
                            onChosen: vm.startKind = "height"
                        }
                        EField {
                            visible: !vm.running && vm.fromHeightOffered && vm.startKind === "height"
                            Layout.maximumWidth: Theme.px(240)
                            Layout.fillWidth: true
                            label: L10n.deskOnbRestoreFromLabel()
                            error: vm.startKind === "height" ? vm.startError : ""
                            EInput {
                                objectName: "rescan-height"
                                width: parent ? parent.width : 0
                                error: vm.startError !== ""
                                label: L10n.deskOnbRestoreFromLabel()
                                onTextChanged: vm.heightText = text
                                onAccepted: vm.start()
                            }
                        }
                        EChoiceCard {
                            visible: !vm.running && vm.fromHeightOffered
                            objectName: "rescan-from-wholeChain"
                            Layout.fillWidth: true
                            title: L10n.deskSetRescanWholeChain()
                            text: L10n.deskSetRescanWholeChainHint()
                            selected: vm.startKind === "wholeChain"
                            onChosen: vm.startKind = "wholeChain"
                        }
                        EText {
                            visible: !vm.running && vm.startKind === "date" && vm.startError !== ""
                            objectName: "rescan-start-error"
                            text: vm.startError
                            color: Theme.risk
                        }
                        ECheckbox {
                            visible: !vm.running && vm.fromHeightOffered
                            objectName: "rescan-delete-unconfirmed"
                            label: L10n.deskSetRescanDeleteUnconfirmed()
                            value: vm.deleteUnconfirmed
                            onToggled: (v) => vm.deleteUnconfirmed = v
                        }
                        EText {
                            visible: !vm.running && vm.fromHeightOffered
                            Layout.leftMargin: Theme.px(32)
                            Layout.fillWidth: true
                            text: L10n.deskSetRescanDeleteHint()
                            wrapMode: Text.Wrap
                            role: "small"
                        }
                    }
                }
            }
            ESetGroup {
                visible: vm.ended !== ""
                objectName: "rescan-result"
                width: parent.width
                title: vm.resultTitle
                ESetRow {
                    below: ColumnLayout {
                        width: parent ? parent.width : 0
                        spacing: Theme.px(12)
                        EText {
                            objectName: "rescan-summary"
                            Layout.fillWidth: true
                            text: vm.resultText
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: vm.resultText
                        }
                        EFacts {
                            objectName: "rescan-facts"
                            Layout.fillWidth: true
                            facts: vm.resultFacts
                        }
                    }
                }
            }
            ENotice {
                visible: vm.failure !== ""
                objectName: "rescan-failed"
                width: parent.width
                tone: E.ToneRisk; icon: "error"
                title: L10n.deskSetRescanFailed()
                text: vm.failure
            }
            LogBox {
                visible: !vm.running && vm.log.length > 0
                objectName: "rescan-log"
                width: parent.width
                lines: vm.log
            }
        }
    }
}

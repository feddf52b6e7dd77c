import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// Details that differ between the wallet's own history and another one (a
// wallet data file, or an older wallet's history), one box a payment: for
// each differing detail the wallet's value and the other one, the wallet's
// chosen until the user picks the other. A click outside does not close it;
// the answer is a map of conflict ids to flags, or null when cancelled.
EDialog {
    id: d
    /// The question (a DeskHistoryConflicts).
    property var conflicts: null
    /// The user's answer: the choices, or null (cancel, close button, Esc).
    signal answered(var choices)
    property bool _answered: false
    readonly property bool _old: conflicts !== null && conflicts.oldWallet
    objectName: "history-conflicts-dialog"
    maxWidth: 600
    dismissible: false
    icon: "document"
    tone: E.ToneNeutral
    title: L10n.deskHistConflictTitle()
    text: !d.conflicts ? "" : d._old ? L10n.deskHistConflictLeadOldWallet(d.conflicts.paymentCount)
                                                  : L10n.deskHistConflictLead(d.conflicts.paymentCount)
    closeLabel: L10n.commonClose()
    property bool _again: false
    onAboutToShow: d._answered = false
    onClosed: {
        if (!d._answered) { d._answered = true; d.answered(null) }
        if (d._again) { d._again = false; d.open() }
    }
    /// Opens the question; one asked while the last still fades out opens after it.
    function ask() {
        if (d.visible) d._again = true
        else d.open()
    }
    function answer(choices) {
        d._answered = true
        d.close()
        d.answered(choices)
    }
    function fieldName(field) {
        return field === "label" ? L10n.deskTxLabelField()
            : field === "counterparty" ? L10n.deskTxDetailsFrom()
            : field === "transport" ? L10n.deskTxFactMethod()
            : field === "note" ? L10n.deskTxDetailsNote() : field
    }

    body: ColumnLayout {
        spacing: Theme.px(12)
        Repeater {
            model: d.conflicts ? d.conflicts.payments : []
            delegate: Rectangle {
                id: box
                required property var modelData
                required property int index
                objectName: "history-conflict-payment-" + index
                Layout.fillWidth: true
                implicitHeight: inner.implicitHeight + 2 * Theme.px(16)
                radius: Theme.px(8)
                color: "transparent"
                border.color: Theme.lineStrong
                Accessible.role: Accessible.Grouping
                Accessible.name: box.modelData.amount + ", " + box.modelData.day
                ColumnLayout {
                    id: inner
                    x: Theme.px(16); y: Theme.px(16)
                    width: parent.width - 2 * Theme.px(16)
                    spacing: Theme.px(12)
                    RowLayout {
                        spacing: Theme.px(8)
                        EText {
                            objectName: "history-conflict-amount-" + box.index
                            role: "label"
                            text: box.modelData.amount
                            color: box.modelData.negative ? Theme.text : Theme.ok
                        }
                        EText {
                            objectName: "history-conflict-day-" + box.index
                            role: "small"
                            text: box.modelData.day
                        }
                    }
                    Repeater {
                        model: box.modelData.fields
                        delegate: ColumnLayout {
                            id: row
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: Theme.px(8)
                            function valueText(side) { return side.empty ? L10n.deskHistConflictEmpty() : side.text }
                            function valueRole(side) { return side.mono ? "mono" : "body" }
                            EText {
                                role: "label"
                                text: d.fieldName(row.modelData.field)
                                Accessible.role: Accessible.Heading
                            }
                            GridLayout {
                                Layout.fillWidth: true
                                columns: width >= Theme.px(360) ? 2 : 1
                                columnSpacing: Theme.px(12); rowSpacing: Theme.px(12)
                                EChoiceCard {
                                    objectName: "history-conflict-mine-" + row.modelData.id
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    icon: "edit"
                                    title: L10n.deskHistConflictMine()
                                    text: row.valueText(row.modelData.mine)
                                    textRole: row.valueRole(row.modelData.mine)
                                    textAbsent: row.modelData.mine.empty
                                    textLines: 3
                                    selected: d.conflicts.choiceRevision >= 0 && !d.conflicts.usesBackup(row.modelData.id)
                                    onChosen: d.conflicts.choose(row.modelData.id, false)
                                }
                                EChoiceCard {
                                    objectName: "history-conflict-theirs-" + row.modelData.id
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    icon: "document"
                                    title: d._old ? L10n.deskHistConflictOldWallet() : L10n.deskSetBackupFile()
                                    text: row.valueText(row.modelData.theirs)
                                    textRole: row.valueRole(row.modelData.theirs)
                                    textAbsent: row.modelData.theirs.empty
                                    textLines: 3
                                    selected: d.conflicts.choiceRevision >= 0 && d.conflicts.usesBackup(row.modelData.id)
                                    onChosen: d.conflicts.choose(row.modelData.id, true)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    actions: [
        EButton {
            objectName: "history-conflicts-cancel"
            kind: E.Ghost; size: E.Sm
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: d.answer(null)
        },
        EButton {
            objectName: "history-conflicts-keep-all"
            kind: E.Secondary; size: E.Sm
            text: L10n.deskHistConflictKeepAll()
            Accessible.name: text
            onClicked: d.answer(d.conflicts.keepAll())
        },
        EButton {
            objectName: "history-conflicts-apply"
            size: E.Sm
            text: d._old ? L10n.deskHistConflictApply() : L10n.deskHistConflictImport()
            Accessible.name: text
            onClicked: d.answer(d.conflicts.choices())
        }
    ]
}

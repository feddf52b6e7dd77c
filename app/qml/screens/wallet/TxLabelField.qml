import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Wallet

// The inline label editor of one site (a payment's key and a place). It
// takes the focus at once; Enter or leaving it saves, Escape closes it
// without saving. Opening another site's editor saves this one first (the
// one notifier, TxLabelEditing, tells the site's view model to store it).
EInput {
    id: f
    property string siteKey
    property string sitePlace
    property string initial
    /// Closed by Enter or Escape: the host gives the focus back to its pen.
    signal closedByKey()
    label: L10n.deskTxLabelField()
    placeholder: L10n.deskTxLabelHint()
    // At most 60 characters: a longer edit is refused.
    editFilter: (before, after) => after.text.length > 60 ? before : after
    onTextChanged: TxLabelEditing.setDraft(f.siteKey, f.sitePlace, f.text)
    onAccepted: { f.closedByKey(); TxLabelEditing.commit(f.siteKey, f.sitePlace) }
    onActiveFocusChanged: if (!activeFocus) TxLabelEditing.commit(f.siteKey, f.sitePlace)
    Keys.onEscapePressed: (e) => {
        e.accepted = true
        f.closedByKey()
        TxLabelEditing.cancel(f.siteKey, f.sitePlace)
    }
    Component.onCompleted: {
        f.text = f.initial
        f.edit.cursorPosition = f.text.length
        f.forceActiveFocus()
    }
}

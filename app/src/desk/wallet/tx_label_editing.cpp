/*
 * Keeps one open label editor, identified by key and place together, and stores labels through the
 * controller. The editor only announces text with committed; saveTxLabel does the storing and
 * reports the result. Calls naming a site that is not open are ignored, so late events from a
 * closed field do no harm.
 */
#include "tx_label_editing.hpp"

namespace korvo::app::desk::wallet {

TxLabelEditing* TxLabelEditing::instance() {
    static TxLabelEditing* one = new TxLabelEditing;
    return one;
}

bool TxLabelEditing::isOpen(const QString& key, const QString& place) const {
    return !key_.isEmpty() && key == key_ && place == place_;
}

void TxLabelEditing::open(const QString& key, const QString& place, const QString& initial) {
    // Opening the site already open must not reset its draft to `initial`.
    if (key.isEmpty() || isOpen(key, place)) return;
    // The one open before keeps what was typed in it.
    if (!key_.isEmpty()) emit committed(key_, place_, draft_);
    key_ = key;
    place_ = place;
    draft_ = initial;
    emit changed();
}

void TxLabelEditing::setDraft(const QString& key, const QString& place, const QString& text) {
    if (isOpen(key, place)) draft_ = text;
}

void TxLabelEditing::commit(const QString& key, const QString& place) {
    if (!isOpen(key, place)) return;
    // The draft is copied before closeOpen clears it, and the site closes before the signal, so a
    // commit repeated by a handler finds nothing open.
    const QString text = draft_;
    closeOpen();
    emit committed(key, place, text);
}

void TxLabelEditing::cancel(const QString& key, const QString& place) {
    if (isOpen(key, place)) closeOpen();
}

void TxLabelEditing::closeOpen() {
    key_.clear();
    place_.clear();
    draft_.clear();
    emit changed();
}

void saveTxLabel(WalletViewModel& vm, const Tx& tx, const QString& text) {
    DeskController* c = vm.controller();
    if (!c) return;
    const QString next = text.trimmed().left(kTxLabelMax);
    const QString old = tx.labelText().value_or(QString());
    if (next == old) return;
    QPointer self(&vm);
    // The callback captures copies of the texts, not `tx`, which may be gone by the time the
    // answer arrives.
    c->setTxLabel(tx.key(), next.isEmpty() ? std::nullopt : std::optional<QString>(next))
        .then([self, old, next](DeskResult<void> r) {
            if (!self) return;
            const AppLocalizations& l = self->texts();
            if (!r)
                emit self->toast(int(Tone::risk), l.deskTxLabelNotSaved(), r.error().text(l));
            else if (old.isEmpty())
                emit self->toast(int(Tone::ok), l.deskTxLabelAdded(), QString());
            else
                emit self->toast(int(Tone::ok), next.isEmpty() ? l.deskTxLabelRemoved() : l.deskTxLabelSaved(),
                                 QString());
        });
}

}  // namespace korvo::app::desk::wallet

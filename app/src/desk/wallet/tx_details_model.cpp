/*
 * Holds the dialog state for the sender, method and note typed by hand for one payment. setTxId
 * looks the payment up in the desktop state and takes two copies of its values: the editable
 * fields and a baseline. The setters change only the fields, and save checks the sender, compares
 * the fields with the baseline and hands them to the controller under the payment's key. While a
 * save runs, busy_ blocks the setters and a second save.
 */
#include "tx_details_model.hpp"

#include <algorithm>

namespace korvo::app::desk::wallet {

namespace {
// The order must match the labels in methods(), which pairs the two by index; the empty first
// entry is the unknown method.
const QString kMethods[] = {QString(), QStringLiteral("murabox"), QStringLiteral("http"), QStringLiteral("tor"),
                            QStringLiteral("file")};
}

bool txHasDetails(const Tx& tx) {
    for (const ManualField f : tx.manualFields)
        if (f != ManualField::label) return true;
    return false;
}

TxDetailsModel::TxDetailsModel(QObject* parent) : WalletViewModel(parent) {}

// The result points into the state's list, so it is used at once and not kept; an id of -1 stands
// for no payment.
const Tx* TxDetailsModel::tx() const {
    const DeskState* s = state();
    if (!s || !s->txs || id_ == -1) return nullptr;
    for (const Tx& t : *s->txs)
        if (t.fallbackId == id_) return &t;
    return nullptr;
}

void TxDetailsModel::setTxId(qint64 id) {
    id_ = id;
    const Tx* t = tx();
    key_ = t ? t->key() : QString();
    wasSender_ = t ? t->counterparty.value_or(QString()) : QString();
    wasNote_ = t ? t->note.value_or(QString()) : QString();
    wasVia_ = t ? t->transport.value_or(QString()) : QString();
    // A transport outside the list shows as unknown. The baseline is cleared as well, so this
    // alone does not count as a change in save().
    if (!std::count(std::begin(kMethods), std::end(kMethods), wasVia_)) wasVia_.clear();
    sender_ = wasSender_;
    note_ = wasNote_;
    via_ = wasVia_;
    had_ = t && txHasDetails(*t);
    busy_ = false;
    badSender_ = false;
    emit changed();
}

void TxDetailsModel::useContact(const QString& contactId) {
    const DeskState* s = state();
    if (busy_ || !s || !s->contacts) return;
    const auto c =
        std::find_if(s->contacts->begin(), s->contacts->end(), [&](const Contact& x) { return x.id == contactId; });
    if (c == s->contacts->end()) return;
    sender_ = c->firstAddress();
    badSender_ = false;
    emit changed();
}

QString TxDetailsModel::title() const {
    const AppLocalizations& l = texts();
    return had_ ? l.deskTxDetailsTitleEdit() : l.deskTxDetailsAddTitle();
}

void TxDetailsModel::setSender(const QString& text) {
    // Text equal to the current sender still passes while the error shows, so that it can clear
    // the error.
    if (busy_ || (text == sender_ && !badSender_)) return;
    sender_ = text;
    badSender_ = false;
    emit changed();
}

void TxDetailsModel::setNote(const QString& text) {
    if (busy_ || text == note_) return;
    // Text over the limit is cut: of 510 characters the first 500 stay, and the signal lets the
    // field show the shortened note.
    note_ = text.left(kNoteLimit);
    emit changed();
}

void TxDetailsModel::setVia(const QString& via) {
    if (busy_ || via == via_ || !std::count(std::begin(kMethods), std::end(kMethods), via)) return;
    via_ = via;
    emit changed();
}

QVariantList TxDetailsModel::methods() const {
    const AppLocalizations& l = texts();
    const QString labels[] = {l.deskKitUnknown(), l.methodMurabox(), l.methodDirectHttp(), l.methodDirectTor(),
                              l.methodDirectFile()};
    QVariantList out;
    for (int i = 0; i < 5; ++i)
        out << QVariantMap{{QStringLiteral("value"), kMethods[i]}, {QStringLiteral("label"), labels[i]}};
    return out;
}

void TxDetailsModel::save() {
    if (busy_ || key_.isEmpty() || !controller()) return;
    const QString typed = sender_.trimmed();
    QString sender;
    if (!typed.isEmpty()) {
        // An empty sender skips this check, since clearing the field is allowed; a bad address
        // returns before busy_ is set, so it can be corrected.
        const ParsedAddress parsed = parseDeskAddress(typed);
        if (parsed.kind == AddressKind::none) {
            badSender_ = true;
            emit changed();
            return;
        }
        sender = parsed.address;
    }
    const QString note = note_.trimmed();
    if (sender == wasSender_ && via_ == wasVia_ && note == wasNote_) {
        emit done();
        return;
    }
    busy_ = true;
    emit changed();
    const bool cleared = sender.isEmpty() && via_.isEmpty() && note.isEmpty();
    // Copied now because setTxId may replace had_ before the answer comes. A first note gives the
    // added text, a later edit the saved one, and emptying all three fields the removed one.
    const bool had = had_;
    QPointer self(this);
    controller()->setTxDetails(key_, sender, note, via_).then([self, cleared, had](DeskResult<void> r) {
        if (!self) return;
        const AppLocalizations& l = self->texts();
        if (!r) {
            self->busy_ = false;
            emit self->changed();
            emit self->toast(3, l.deskTxDetailsNotSaved(), r.error().text(l));
            return;
        }
        // busy_ stays set after a success; the next setTxId clears it.
        emit self->toast(1,
                         cleared ? l.deskTxDetailsRemoved()
                         : had   ? l.deskTxDetailsSaved()
                                 : l.deskTxDetailsAdded(),
                         QString());
        emit self->done();
    });
}

}  // namespace korvo::app::desk::wallet

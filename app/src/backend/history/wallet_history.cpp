/*
 * Keeps the user's own records of a wallet, such as labels, notes, contacts, stars and invoice
 * states, in a sidecar store and lays them over the live transactions when the history is read.
 * Reads go straight to meta(), while writes are packed into functions handed to the store;
 * change() and edit() carry a refusal from such a function back to the caller with its own error
 * type. A row can be known under several keys, so an edit gathers what lies under the row's own
 * keys and writes one entry back under its main key. Contacts live in the contact book when there
 * is one, otherwise in the sidecar.
 */
#include "history/wallet_history.hpp"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

#include "history/csv.hpp"
#include "history/row_entries.hpp"

namespace korvo::app::history {

using core::ManualField;
using core::TxSource;
using detail::isMethodWord;
using detail::ownKeysOf;
using detail::putManual;
using detail::takeManual;

namespace {

std::optional<QString> blankIsNone(const std::optional<QString>& t) { return trimmedText(t); }

// The result points into `rows`, so it holds only while that vector lives unchanged. It is null
// when no row has the key.
const MergedTx* rowWithKey(const std::vector<MergedTx>& rows, const QString& key) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const MergedTx& m) { return m.key() == key; });
    return it == rows.end() ? nullptr : &*it;
}

/// The keys the user's entries of the row with `key` may be stored under:
/// the key alone when no such row is merged.
QStringList ownAliases(const std::vector<TxEntry>& live, const Meta& meta, const QString& key) {
    // sharedAliases() takes the full set of rows, so the whole history is merged even to find the
    // keys of one row.
    const auto rows = mergeHistory(live, meta);
    const MergedTx* row = rowWithKey(rows, key);
    if (!row) return {key};
    return ownKeysOf(*row, sharedAliases(rows));
}

/// The same for a payment found by a scan, none for any other row.
std::optional<QStringList> restoredAliases(const std::vector<TxEntry>& live, const Meta& meta, const QString& key) {
    const auto rows = mergeHistory(live, meta);
    const MergedTx* row = rowWithKey(rows, key);
    // An unknown key and a row of another source both give none, which setDetails() turns into a
    // refusal, whereas a label falls back to the bare key.
    if (!row || row->row.source != TxSource::restored) return std::nullopt;
    return ownKeysOf(*row, sharedAliases(rows));
}

// Copies field by field, so a field added to ContactRec must be added here too, or saveContact()
// would drop it.
ContactRec trimmedContact(const ContactRec& c) {
    ContactRec t;
    t.id = c.id.trimmed();
    t.name = c.name.trimmed();
    t.murabox = blankIsNone(c.murabox);
    t.http = blankIsNone(c.http);
    t.tor = blankIsNone(c.tor);
    t.note = blankIsNone(c.note);
    return t;
}

// Works on its own copy, so the stored order stays as it was. The sort is stable: names that
// differ only in case, such as "ann" and "Ann", keep their stored order.
std::vector<ContactRec> sortedByName(std::vector<ContactRec> list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const ContactRec& a, const ContactRec& b) { return a.name.toLower() < b.name.toLower(); });
    return list;
}

}  // namespace

// Trims the label, turns each run of whitespace into one space and cuts the result to 60
// characters. None stays none, but a label of spaces alone comes back as an empty string, which
// setLabel() then treats as none.
std::optional<QString> normaliseLabel(const std::optional<QString>& label) {
    if (!label) return std::nullopt;
    static const QRegularExpression runs(QStringLiteral("\\s+"));
    QString t = label->trimmed();
    t.replace(runs, QStringLiteral(" "));
    // Length is counted in code points, not UTF-16 units, so the cut can't split a surrogate pair:
    // 61 emoji of two units each become 60 emoji, or 120 units.
    const QList<uint> cps = t.toUcs4();
    if (cps.size() > 60) t = QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), 60);
    return t;
}

// Gives 32 hex digits from 16 bytes. bounded(256) leaves out its upper end, so each byte falls in
// 0 to 255.
QString randomHexId() {
    QByteArray bytes(16, '\0');
    for (char& b : bytes) b = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

// The store is owned, the book is only borrowed and must outlive this object. A null book is a
// valid state and means that contacts are kept in the sidecar.
WalletHistory::WalletHistory(std::unique_ptr<MetaStore> store, ContactBook* book, std::function<QString()> newId,
                             std::function<std::int64_t()> now)
    : store_(std::move(store)), book_(book), newId_(std::move(newId)), now_(std::move(now)) {}

HistoryResult<std::unique_ptr<WalletHistory>> WalletHistory::open(const QString& walletFolder, ContactBook* book,
                                                                  std::function<QString()> newId,
                                                                  std::function<std::int64_t()> now) {
    auto store = MetaStore::open(walletFolder);
    if (!store) return std::unexpected(HistoryError::io(store.error().message));
    // newId_ and now_ are later called without a check, and calling an empty std::function throws,
    // so both get a default here.
    if (!newId) newId = randomHexId;
    if (!now) now = [] { return QDateTime::currentSecsSinceEpoch(); };
    return std::unique_ptr<WalletHistory>(new WalletHistory(std::move(*store), book, std::move(newId), std::move(now)));
}

void WalletHistory::close() { store_->close(); }

// Hands fn to the store's update and turns the outcome into a HistoryResult. The inner function
// refers to fn and `refused` by reference; both live in this coroutine's frame, which stays in
// place until the awaited task is done.
template <class T>
QCoro::Task<HistoryResult<T>> WalletHistory::change(std::function<HistoryResult<T>(Meta&)> fn) {
    // The store's error is built from the message alone, so the full error is set aside here.
    // Without it, a refusal made with HistoryError::invalid would reach the caller as an io error.
    std::optional<HistoryError> refused;
    std::function<std::expected<T, MetaStoreError>(Meta&)> inner =
        [&fn, &refused](Meta& m) -> std::expected<T, MetaStoreError> {
        auto r = fn(m);
        if (!r) {
            refused = r.error();
            return std::unexpected(MetaStoreError{r.error().message});
        }
        return std::move(*r);
    };
    auto task = store_->update<T>(inner);
    auto done = co_await std::move(task);
    // Must be looked at before `done`: after a refusal `done` may hold an error too, but only the
    // copy that carries the message.
    if (refused) co_return std::unexpected(*refused);
    if (!done) co_return std::unexpected(HistoryError::io(done.error().message));
    T value = std::move(*done);
    co_return value;
}

// Same as above in two stages: prepare sees the data read-only and makes a P, which fn then gets
// along with the writable data.
template <class T, class P>
QCoro::Task<HistoryResult<T>> WalletHistory::change(std::function<P(const Meta&)> prepare,
                                                    std::function<HistoryResult<T>(Meta&, const P&)> fn) {
    std::optional<HistoryError> refused;
    std::function<std::expected<T, MetaStoreError>(Meta&, const P&)> inner =
        [&fn, &refused](Meta& m, const P& made) -> std::expected<T, MetaStoreError> {
        auto r = fn(m, made);
        if (!r) {
            refused = r.error();
            return std::unexpected(MetaStoreError{r.error().message});
        }
        return std::move(*r);
    };
    auto task = store_->update<T, P>(std::move(prepare), inner);
    auto done = co_await std::move(task);
    if (refused) co_return std::unexpected(*refused);
    if (!done) co_return std::unexpected(HistoryError::io(done.error().message));
    T value = std::move(*done);
    co_return value;
}

// Like the two-stage change(), but fn can't write to the data: it sees it as const and records
// what should differ in MetaEdits. `step` is passed through to the store and must stay valid until
// the task ends.
template <class T, class P>
QCoro::Task<HistoryResult<T>> WalletHistory::edit(std::function<P(const Meta&)> prepare,
                                                  std::function<HistoryResult<T>(const Meta&, const P&, MetaEdits&)> fn,
                                                  MetaStep* step) {
    std::optional<HistoryError> refused;
    std::function<std::expected<T, MetaStoreError>(const Meta&, const P&, MetaEdits&)> inner =
        [&fn, &refused](const Meta& m, const P& made, MetaEdits& edits) -> std::expected<T, MetaStoreError> {
        auto r = fn(m, made, edits);
        if (!r) {
            refused = r.error();
            return std::unexpected(MetaStoreError{r.error().message});
        }
        return std::move(*r);
    };
    auto task = store_->edit<T, P>(std::move(prepare), inner, step);
    auto done = co_await std::move(task);
    if (refused) co_return std::unexpected(*refused);
    if (!done) co_return std::unexpected(HistoryError::io(done.error().message));
    T value = std::move(*done);
    co_return value;
}

std::vector<MergedTx> WalletHistory::merged(const std::vector<TxEntry>& live) const {
    return mergeHistory(live, meta());
}

std::vector<TxEntry> WalletHistory::transactions(const std::vector<TxEntry>& live) const {
    return mergedEntries(live, meta());
}

// Sets the label of a row, or clears it when the label is none or blank. What was stored under the
// row's other own keys ends up in one entry under `key`.
QCoro::Task<HistoryResult<MetaStep>> WalletHistory::setLabel(std::vector<TxEntry> live, QString key,
                                                             std::optional<QString> label) {
    const std::optional<QString> normal = normaliseLabel(label);
    // A label of spaces alone normalises to "" and becomes none here, so the entry has one way to
    // say that there is no label.
    const std::optional<QString> next = normal && !normal->isEmpty() ? normal : std::nullopt;
    // Read before the wait, so the edit carries the time of the request and not of the store's
    // turn.
    const std::int64_t now = now_();
    // The row's keys come from a merge of all rows: made on a worker in the
    // change's turn, so the UI thread never waits for it.
    std::function<QStringList(const Meta&)> aliases = [live = std::move(live), key](const Meta& m) {
        return ownAliases(live, m, key);
    };
    // Only the row's own entries change: the edit goes to the sidecar's journal.
    std::function<HistoryResult<bool>(const Meta&, const QStringList&, MetaEdits&)> fn =
        [&](const Meta& m, const QStringList& own, MetaEdits& edits) -> HistoryResult<bool> {
        // Taking must come before putting: it marks each entry found for removal, `key` included,
        // and putManual() then replaces the mark on `key`. The other way round, the removal would
        // wipe out the new entry.
        ManualRec e = takeManual(m, own, edits);
        // Compared before the label is replaced, so saving the same label again keeps the old edit
        // time.
        if (next != e.label) e.editedAtUnix = now;
        e.label = next;
        putManual(edits, key, e);
        return true;
    };
    MetaStep step;
    auto task = edit<bool, QStringList>(std::move(aliases), fn, &step);
    auto done = co_await std::move(task);
    if (!done) co_return std::unexpected(done.error());
    co_return step;
}

// Replaces counterparty, note and method together: a blank or absent value clears that field, it
// doesn't leave it as it was. Rows that were not found by a scan are refused.
QCoro::Task<HistoryResult<MetaStep>> WalletHistory::setDetails(std::vector<TxEntry> live, QString key,
                                                               std::optional<QString> counterparty,
                                                               std::optional<QString> note,
                                                               std::optional<QString> method) {
    const std::optional<QString> how = blankIsNone(method);
    const std::optional<QString> who = blankIsNone(counterparty);
    const std::optional<QString> text = blankIsNone(note);
    const std::int64_t now = now_();
    // As for a label, the row and its keys come from a merge on a worker in the change's turn.
    std::function<std::optional<QStringList>(const Meta&)> aliases = [live = std::move(live), key](const Meta& m) {
        return restoredAliases(live, m, key);
    };
    // Both refusals come before the first write to `edits`, so a refused call leaves no half-made
    // change in it. A method of none passes the word check and clears the method.
    std::function<HistoryResult<bool>(const Meta&, const std::optional<QStringList>&, MetaEdits&)> fn =
        [&](const Meta& m, const std::optional<QStringList>& found, MetaEdits& edits) -> HistoryResult<bool> {
        if (!found)
            return std::unexpected(
                HistoryError::invalid(QStringLiteral("only a payment found by a scan takes details")));
        if (how && !isMethodWord(*how))
            return std::unexpected(HistoryError::invalid(QStringLiteral("unknown method ") + *how));
        const QStringList& own = *found;
        ManualRec e = takeManual(m, own, edits);
        // Notes lie in a map of their own, apart from the manual entries, so they are gathered by
        // hand in the same way: the first one found counts as the old note and all found are
        // marked for removal. With own keys A and B and a note under B only, B is marked and the
        // new text goes under A.
        std::optional<QString> oldNote;
        for (const QString& k : own) {
            auto it = m.notes.find(k);
            if (it == m.notes.end()) continue;
            if (!oldNote) oldNote = it->second;
            edits.notes[k] = std::nullopt;
        }
        // The note takes part in the comparison although it isn't stored in the entry, so a change
        // to the note alone also moves the edit time.
        if (std::tie(e.counterparty, e.transport, oldNote) != std::tie(who, how, text)) e.editedAtUnix = now;
        e.counterparty = who;
        e.transport = how;
        // Comes after the loop because it replaces the removal mark on `key`. Without a text the
        // marks stand and the note is gone.
        if (text) edits.notes[key] = *text;
        putManual(edits, key, e);
        return true;
    };
    MetaStep step;
    auto task = edit<bool, std::optional<QStringList>>(std::move(aliases), fn, &step);
    auto done = co_await std::move(task);
    if (!done) co_return std::unexpected(done.error());
    co_return step;
}

// The result tells whether the set changed: starring a starred contact or unstarring one without a
// star gives false. The id isn't checked against the contacts.
QCoro::Task<HistoryResult<bool>> WalletHistory::setFavourite(QString contactId, bool on) {
    std::function<HistoryResult<bool>(Meta&)> fn = [&](Meta& m) -> HistoryResult<bool> {
        if (on) return m.favourites.insert(contactId).second;
        return m.favourites.erase(contactId) > 0;
    };
    auto task = change<bool>(fn);
    auto done = co_await std::move(task);
    co_return done;
}

QCoro::Task<HistoryResult<bool>> WalletHistory::rememberEndedPairing(QString pairingId, QString contactId) {
    std::function<HistoryResult<bool>(Meta&)> fn = [&](Meta& m) -> HistoryResult<bool> {
        auto& held = m.endedPairings[pairingId];
        // The same pair again gives false. Another contact for a known pairing replaces the one
        // held.
        if (held == contactId) return false;
        held = contactId;
        return true;
    };
    auto task = change<bool>(fn);
    auto done = co_await std::move(task);
    co_return done;
}

std::vector<ContactRec> WalletHistory::contacts() const {
    if (book_) return book_->list();
    return sortedByName(meta().contacts);
}

// An empty id asks for a new contact, any other id must already exist. The contact is stored
// whole, so a field left blank clears the old value.
QCoro::Task<HistoryResult<ContactRec>> WalletHistory::saveContact(ContactRec contact) {
    const ContactRec c = trimmedContact(contact);
    if (c.name.isEmpty()) co_return std::unexpected(HistoryError::invalid(QStringLiteral("the contact needs a name")));
    // The book gets the contact with its id as given, even when empty; newId_ is used for sidecar
    // contacts only.
    if (book_) {
        auto task = book_->save(c);
        auto saved = co_await std::move(task);
        co_return saved;
    }
    ContactRec stored = c;
    if (stored.id.isEmpty()) stored.id = newId_();
    // Judged from `c`, since `stored` has been given an id by now and would never look new.
    const bool isNew = c.id.isEmpty();
    std::function<HistoryResult<ContactRec>(Meta&)> fn = [&](Meta& m) -> HistoryResult<ContactRec> {
        if (isNew) {
            m.contacts.push_back(stored);
            return stored;
        }
        auto it =
            std::find_if(m.contacts.begin(), m.contacts.end(), [&](const ContactRec& x) { return x.id == stored.id; });
        if (it == m.contacts.end())
            return std::unexpected(HistoryError::invalid(QStringLiteral("no contact with id ") + stored.id));
        *it = stored;
        return stored;
    };
    auto task = change<ContactRec>(fn);
    auto done = co_await std::move(task);
    co_return done;
}

// Removes the contact first and its star second, so an error in the first step leaves the star in
// place. Only errors of the removal are looked at: an id that matches no sidecar contact still
// goes on to the star.
QCoro::Task<HistoryResult<bool>> WalletHistory::deleteContact(QString id) {
    if (book_) {
        auto task = book_->remove(id);
        auto removed = co_await std::move(task);
        if (!removed) co_return std::unexpected(removed.error());
    } else {
        std::function<HistoryResult<bool>(Meta&)> fn = [&](Meta& m) -> HistoryResult<bool> {
            const auto n = std::erase_if(m.contacts, [&](const ContactRec& c) { return c.id == id; });
            return n > 0;
        };
        auto task = change<bool>(fn);
        auto removed = co_await std::move(task);
        if (!removed) co_return std::unexpected(removed.error());
    }
    // Stars stay in the sidecar even when the contacts are in the book, so they have to be cleared
    // here in both cases.
    if (!meta().favourites.contains(id)) co_return true;
    auto task = setFavourite(id, false);
    auto unstarred = co_await std::move(task);
    co_return unstarred;
}

// Puts each seed into the book at most once, guarded by two marks: one in the book and one in this
// wallet's sidecar. Gives true when at least one contact was added, and false without a book.
QCoro::Task<HistoryResult<bool>> WalletHistory::seedContacts(std::vector<SeedContact> seeds) {
    if (!book_) co_return false;
    bool added = false;
    for (const SeedContact& seed : seeds) {
        if (meta().seededContacts.contains(seed.id)) continue;
        // A seed the book has already marked isn't added again, even if its contact has since been
        // deleted there. Only this wallet's own mark is then still to be set.
        if (!book_->seeded(seed.id)) {
            const auto list = book_->list();
            // A contact with the same address counts as present under any name. The seed is then
            // marked without being added.
            const bool present = std::any_of(
                list.begin(), list.end(), [&](const ContactRec& c) { return c.murabox && *c.murabox == seed.address; });
            if (!present) {
                ContactRec c;
                c.name = seed.name;
                c.murabox = seed.address;
                c.note = seed.note;
                auto task = book_->save(c);
                auto saved = co_await std::move(task);
                if (!saved) co_return std::unexpected(saved.error());
                added = true;
            }
            // Marked only after the save went through: a failed save returns above, so a later
            // call tries this seed again.
            auto marking = book_->markSeeded(seed.id);
            auto inBook = co_await std::move(marking);
            if (!inBook) co_return std::unexpected(inBook.error());
        }
        const QString id = seed.id;
        std::function<HistoryResult<bool>(Meta&)> fn = [&id](Meta& m) -> HistoryResult<bool> {
            return m.seededContacts.insert(id).second;
        };
        auto task = change<bool>(fn);
        auto marked = co_await std::move(task);
        if (!marked) co_return std::unexpected(marked.error());
    }
    co_return added;
}

// Runs the function on the list in the book or, without one, in the sidecar, and passes its number
// back. The parameter hides the member function of the same name, hence this->change below.
QCoro::Task<HistoryResult<int>> WalletHistory::updateContacts(std::function<int(std::vector<ContactRec>&)> change) {
    if (book_) {
        auto task = book_->update(std::move(change));
        auto done = co_await std::move(task);
        co_return done;
    }
    std::function<HistoryResult<int>(Meta&)> fn = [&change](Meta& m) -> HistoryResult<int> {
        return change(m.contacts);
    };
    auto task = this->change<int>(fn);
    auto done = co_await std::move(task);
    co_return done;
}

// Moves sidecar contacts to the book and gives the number added, not counting those the book
// already had. The book is written first and the sidecar emptied after, so a failed book update
// leaves the contacts where they were.
QCoro::Task<HistoryResult<int>> WalletHistory::moveContactsToBook() {
    if (!book_ || meta().contacts.empty()) co_return 0;
    // A copy, because the function below runs in the book's update and must not depend on sidecar
    // data that may change during the wait.
    const std::vector<ContactRec> kept = meta().contacts;
    // Stars of sidecar contacts the book holds under an id of its own.
    std::map<QString, QString> restar;
    std::function<int(std::vector<ContactRec>&)> move = [&kept, &restar](std::vector<ContactRec>& list) {
        int added = 0;
        for (const ContactRec& c : kept) {
            // A contact whose id is already in the book is skipped, which lets the move be
            // repeated after the sidecar could not be emptied.
            if (std::any_of(list.begin(), list.end(), [&](const ContactRec& x) { return x.id == c.id; })) continue;
            // Compares all but the id by giving the book's contact the sidecar id first. If the
            // sidecar has Ann under id 1 and the book the same Ann under id 7, nothing is added
            // and restar maps 1 to 7.
            auto same = std::find_if(list.begin(), list.end(), [&](const ContactRec& x) {
                ContactRec other = x;
                other.id = c.id;
                return other == c;
            });
            if (same != list.end()) {
                restar[c.id] = same->id;
                continue;
            }
            list.push_back(c);
            ++added;
        }
        return added;
    };
    auto moving = book_->update(move);
    auto added = co_await std::move(moving);
    if (!added) co_return std::unexpected(added.error());
    std::function<HistoryResult<bool>(Meta&)> fn = [&restar](Meta& m) -> HistoryResult<bool> {
        m.contacts.clear();
        // Only a contact that had a star passes it on, so in that example 7 gets one just when 1
        // had one.
        for (const auto& [from, to] : restar)
            if (m.favourites.erase(from) > 0) m.favourites.insert(to);
        return true;
    };
    auto emptying = change<bool>(fn);
    auto emptied = co_await std::move(emptying);
    if (!emptied) co_return std::unexpected(emptied.error());
    co_return *added;
}

// Replaces the whole record, so a kernel stored earlier for this slate is dropped.
QCoro::Task<HistoryResult<bool>> WalletHistory::putPaidInvoice(QString slateId, QString status) {
    std::function<HistoryResult<bool>(Meta&)> fn = [&](Meta& m) -> HistoryResult<bool> {
        m.paidInvoices[slateId] = PaidInvoiceRec{status, std::nullopt};
        return true;
    };
    auto task = change<bool>(fn);
    auto done = co_await std::move(task);
    co_return done;
}

QCoro::Task<HistoryResult<bool>> WalletHistory::setPaidInvoiceStatus(QString slateId, QString status,
                                                                     std::optional<QString> kernel) {
    // Spares a store update for an unknown slate. The lookup is repeated inside the change, as the
    // record may be gone by the time it runs.
    if (!meta().paidInvoices.contains(slateId)) co_return false;
    std::function<HistoryResult<bool>(Meta&)> fn = [&](Meta& m) -> HistoryResult<bool> {
        auto it = m.paidInvoices.find(slateId);
        if (it == m.paidInvoices.end()) return false;
        it->second.status = status;
        // A call without a kernel keeps the one stored before, so a later status change doesn't
        // lose it.
        if (kernel) it->second.kernelExcess = kernel;
        return true;
    };
    auto task = change<bool>(fn);
    auto done = co_await std::move(task);
    co_return done;
}

std::optional<PaidInvoiceRec> WalletHistory::paidInvoiceRecord(const QString& slateId) const {
    auto it = meta().paidInvoices.find(slateId);
    if (it == meta().paidInvoices.end()) return std::nullopt;
    return it->second;
}

QCoro::Task<HistoryResult<bool>> WalletHistory::putIssuedInvoice(QString slateId) {
    std::function<HistoryResult<bool>(Meta&)> fn = [&](Meta& m) -> HistoryResult<bool> {
        m.issuedInvoices[slateId] = IssuedInvoiceRec{QStringLiteral("waiting")};
        return true;
    };
    auto task = change<bool>(fn);
    auto done = co_await std::move(task);
    co_return done;
}

// Settles an invoice once: the first state other than "waiting" stays, and later calls give false.
// A slate with no record gets one directly in the given state.
QCoro::Task<HistoryResult<bool>> WalletHistory::settleIssuedInvoice(QString slateId, QString state) {
    if (state == QLatin1String("waiting")) co_return false;
    std::function<HistoryResult<bool>(Meta&)> fn = [&](Meta& m) -> HistoryResult<bool> {
        auto it = m.issuedInvoices.find(slateId);
        if (it != m.issuedInvoices.end() && it->second.state != QLatin1String("waiting")) return false;
        m.issuedInvoices[slateId] = IssuedInvoiceRec{state};
        return true;
    };
    auto task = change<bool>(fn);
    auto done = co_await std::move(task);
    co_return done;
}

std::optional<QString> WalletHistory::issuedInvoiceState(const std::optional<QString>& slateId) const {
    if (!slateId) return std::nullopt;
    auto it = meta().issuedInvoices.find(*slateId);
    if (it == meta().issuedInvoices.end()) return std::nullopt;
    return it->second.state;
}

// Lists the fields where the user's entry and the wallet's own data both have a value and the
// values differ. It merges twice, with and without the manual entries, because the normal merge
// can't tell which values come from the wallet alone.
std::vector<ImportConflict> WalletHistory::legacyConflicts(const std::vector<TxEntry>& live) const {
    const Meta& real = meta();
    const auto rows = mergeHistory(live, real);
    const QSet<QString> shared = sharedAliases(rows);
    Meta plainMeta = copyOf(real);
    // Only the manual entries are emptied, and only in the copy; the rest still takes part, so the
    // two merges can be compared row by row.
    plainMeta.manual.clear();
    const auto plain = mergeHistory(live, plainMeta);
    std::vector<ImportConflict> out;
    for (const MergedTx& row : rows) {
        const auto entry = manualOf(real, row, shared);
        const MergedTx* p = rowWithKey(plain, row.key());
        // Restored rows are left out, as are rows without a manual entry or without a match in the
        // plain merge.
        if (!entry || !p || row.row.source == TxSource::restored) continue;
        const std::pair<ManualField, std::pair<std::optional<QString>, std::optional<QString>>> fields[] = {
            {ManualField::counterparty, {entry->counterparty, p->row.counterparty}},
            {ManualField::transport, {entry->transport, p->row.transport}}};
        for (const auto& [field, values] : fields) {
            const auto mine = trimmedText(values.first);
            const auto wallets = trimmedText(values.second);
            if (!mine || !wallets || *mine == *wallets) continue;
            auto declined = entry->declined.find(manualFieldName(field));
            // A declined offer is remembered by the hash of its value, not by the field alone.
            // Once "Bob" is declined in favour of "Ann" it isn't listed again, but if the wallet
            // later says "Rob", the hash differs and the conflict returns.
            if (declined != entry->declined.end() && declined->second == declinedHash(*wallets)) continue;
            out.push_back({row.key(), field, *mine, *wallets, row.row.shownAt, netAmountClamped(row.tx())});
        }
    }
    return out;
}

// Applies the choices and gives the number of fields where the wallet's value was taken.
// Conflicts, rows and shared aliases are worked out before the change is handed over.
QCoro::Task<HistoryResult<int>> WalletHistory::resolveLegacyConflicts(std::vector<TxEntry> live, Choices useOldWallet) {
    const auto conflicts = legacyConflicts(live);
    if (conflicts.empty()) co_return 0;
    const auto rows = merged(live);
    const QSet<QString> shared = sharedAliases(rows);
    std::function<HistoryResult<int>(Meta&)> fn = [&](Meta& m) -> HistoryResult<int> {
        int count = 0;
        for (const ImportConflict& c : conflicts) {
            const MergedTx* row = rowWithKey(rows, c.rowKey);
            if (!row) continue;
            // Taken and put back for each conflict anew. When both fields of a row are in
            // conflict, the second round finds the entry the first one left under the row's key
            // and builds on it.
            ManualRec e = takeManual(m, ownKeysOf(*row, shared));
            const QString name = manualFieldName(c.field);
            auto choice = useOldWallet.find(c.id());
            // A conflict with no choice is treated like a refusal: the user's value stays and the
            // offer is marked as declined.
            if (choice != useOldWallet.end() && choice->second) {
                // Nothing is copied from the wallet: once the user's value is gone, the merge has
                // no manual value to lay over the wallet's.
                if (c.field == ManualField::counterparty)
                    e.counterparty.reset();
                else
                    e.transport.reset();
                e.declined.erase(name);
                ++count;
            } else {
                e.declined[name] = declinedHash(c.offered);
            }
            putManual(m, c.rowKey, e);
        }
        return count;
    };
    auto task = change<int>(fn);
    auto done = co_await std::move(task);
    co_return done;
}

HistoryPayload WalletHistory::exportPayload(const std::vector<TxEntry>& live,
                                            std::optional<std::uint64_t> lastConfirmedHeight,
                                            const QString& walletFp) const {
    HistoryPayload p;
    p.exportedAtUnix = now_();
    p.walletFp = walletFp;
    p.lastConfirmedHeight = lastConfirmedHeight;
    for (const MergedTx& row : merged(live)) {
        // A row found by a scan is exported only if the user added something to it, a note or a
        // field. Rows of other sources go out regardless.
        const bool userOwn = row.row.note.has_value() || !row.row.userFields.isEmpty();
        if (row.row.source != TxSource::restored || userOwn) p.txs.push_back(toRecord(row));
    }
    p.contacts = book_ ? book_->list() : meta().contacts;
    // Needs p.contacts filled first: a star whose contact isn't in the payload is left out, so
    // each exported star refers to an exported contact.
    for (const QString& id : meta().favourites) {
        if (std::any_of(p.contacts.begin(), p.contacts.end(), [&](const ContactRec& c) { return c.id == id; }))
            p.favourites.push_back(id);
    }
    p.issuedInvoices = meta().issuedInvoices;
    p.paidInvoices = meta().paidInvoices;
    return p;
}

}  // namespace korvo::app::history

namespace korvo::app::history {
// The bodies of the change() templates stand in this source file, so a type used with them from
// another translation unit has to be instantiated here, or the program won't link.
template QCoro::Task<HistoryResult<ImportReport>> WalletHistory::change<ImportReport>(
    std::function<HistoryResult<ImportReport>(Meta&)>);
template QCoro::Task<HistoryResult<int>> WalletHistory::change<int>(std::function<HistoryResult<int>(Meta&)>);
}  // namespace korvo::app::history

namespace korvo::app::history::detail {

// The keys under which an entry belongs to this row alone. The row's own key comes first, which
// matters because takeManual() prefers the earliest match; aliases shared between rows are left
// out. Key A with aliases A, B and C, of which C is shared, gives A, B.
QStringList ownKeysOf(const MergedTx& row, const QSet<QString>& shared) {
    QStringList out{row.key()};
    for (const QString& a : row.aliases) {
        if (!shared.contains(a) && !out.contains(a)) out.append(a);
    }
    return out;
}

// Removes the entries under all the keys and returns the first one found, or an empty one. Entries
// are not merged: with keys A, B, C and entries under B and C, B's is returned and C's is dropped.
ManualRec takeManual(Meta& m, const QStringList& keys) {
    std::optional<ManualRec> first;
    for (const QString& k : keys) {
        auto it = m.manual.find(k);
        if (it == m.manual.end()) continue;
        // Copied before the erase, which makes the iterator invalid.
        if (!first) first = it->second;
        m.manual.erase(it);
    }
    return first.value_or(ManualRec{});
}

// An empty entry isn't written, so after takeManual() has removed the old one, clearing the last
// field leaves no entry behind. Without that earlier take, an old entry would stay.
void putManual(Meta& m, const QString& key, const ManualRec& entry) {
    if (!entry.isEmpty()) m.manual[key] = entry;
}

// Chooses the entry as the version above does, but leaves the data as it is and records a none in
// `edits` for each key to be removed.
ManualRec takeManual(const Meta& m, const QStringList& keys, MetaEdits& edits) {
    std::optional<ManualRec> first;
    for (const QString& k : keys) {
        auto it = m.manual.find(k);
        if (it == m.manual.end()) continue;
        if (!first) first = it->second;
        edits.manual[k] = std::nullopt;
    }
    return first.value_or(ManualRec{});
}

// Replaces a removal mark set on the same key by takeManual(). For an empty entry nothing is
// written, so the mark stands and the entry goes.
void putManual(MetaEdits& edits, const QString& key, const ManualRec& entry) {
    if (!entry.isEmpty()) edits.manual[key] = entry;
}

// The match is exact and case-sensitive: "tor" passes, "Tor" doesn't. setDetails() trims its input
// but doesn't change its case.
bool isMethodWord(const QString& m) {
    return m == QLatin1String("murabox") || m == QLatin1String("http") || m == QLatin1String("tor") ||
           m == QLatin1String("file");
}

}  // namespace korvo::app::history::detail

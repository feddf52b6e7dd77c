// Taking a history file into the open wallet: stored records joined and
// completed, the user's values offered field by field (a clash waits for the
// user's choice), contacts, favourites and invoice records.
#include <QSet>

#include <algorithm>

#include "history/csv.hpp"
#include "history/row_entries.hpp"
#include "history/wallet_history.hpp"

namespace korvo::app::history {

using core::ManualField;
using core::TxSource;
using detail::isMethodWord;

namespace {

/// The key of the one restored row before that has the record's height,
/// kind and amounts; none when no row or several rows fit.
std::optional<QString> scanRowFor(const Record& rec, const std::vector<MergedTx>& before) {
    // Two missing heights would compare equal in the loop below, so a record without a height is
    // turned away first.
    if (!rec.blockHeight) return std::nullopt;
    std::optional<QString> found;
    int hits = 0;
    for (const MergedTx& m : before) {
        const TxEntry& r = m.row;
        if (r.source != TxSource::restored || r.kind != kindFrom(rec.kind) || r.confirmedHeight != rec.blockHeight ||
            r.amountCredited != rec.amountCredited || r.amountDebited != rec.amountDebited)
            continue;
        found = m.key();
        ++hits;
    }
    // With two fitting rows `found` holds the later one and `hits` is 2; the record could belong
    // to either, so neither is named.
    return hits == 1 ? found : std::nullopt;
}

// The row a record belongs to. A matching row of the record's own kind wins over an earlier match
// of another kind, so where a sent and a received row share a slate id, a "Received" record gets
// the received one. The pointer leads into `rows`, which must stay unchanged while it is used;
// null when nothing matches.
const MergedTx* rowOf(const Record& rec, const std::vector<MergedTx>& rows) {
    const MergedTx* first = nullptr;
    for (const MergedTx& m : rows) {
        if (!recordMatches(rec, m)) continue;
        if (m.row.kind == kindFrom(rec.kind)) return &m;
        if (!first) first = &m;
    }
    return first;
}

// A record of the file after sorting. A user-only one is not stored; just its user's values are
// offered to the row named by `rowKey`, if there is one.
struct Kept {
    Record record;
    bool userOnly{false};
    std::optional<QString> rowKey;  ///< a user-only record's row
};

// Every key and alias of the rows that pass `has`. Aliases are needed because an import can change
// a row's key.
QSet<QString> keysWith(const std::vector<MergedTx>& rows, bool (*has)(const TxEntry&)) {
    QSet<QString> out;
    for (const MergedTx& m : rows) {
        if (!has(m.row)) continue;
        for (const QString& a : m.aliases) out.insert(a);
        out.insert(m.key());
    }
    return out;
}

// Counts rows that have the value now and had it under none of their names before. A labelled row
// that went by "k:…" and now goes by "s:…" still lists "k:…" among its aliases, so it is not
// counted as a gain.
int gained(const std::vector<MergedTx>& after, const QSet<QString>& before, bool (*has)(const TxEntry&)) {
    int n = 0;
    for (const MergedTx& m : after) {
        if (!has(m.row) || before.contains(m.key())) continue;
        if (std::none_of(m.aliases.begin(), m.aliases.end(), [&](const QString& a) { return before.contains(a); })) ++n;
    }
    return n;
}

bool hasNote(const TxEntry& r) { return r.note.has_value(); }
bool hasLabel(const TxEntry& r) { return r.label.has_value(); }

}  // namespace

// Writes into `m` as it goes, also when it ends with open conflicts, so a run without choices
// needs a copy of the sidecar data. `before` must be the merge of `live` with the data as it was
// before this call, since the gains and the added/updated counts are measured against it.
ImportReport WalletHistory::importInto(Meta& m, const HistoryPayload& file, const std::vector<TxEntry>& live,
                                       const std::vector<MergedTx>& before, const std::optional<Choices>& choices,
                                       std::int64_t now, const AddressChecks& checks) const {
    ImportReport report;

    // Records: sorted into user-only records and records to store.
    std::vector<Kept> kept;
    for (const Record& fileRec : file.txs) {
        const bool bare = !fileRec.slateId && !fileRec.kernelExcess;
        // With no slate id, kernel or commitment, mergeHistory() could not join the record to a
        // row and would show it as a second payment. Its height, kind and amounts are compared
        // with the restored rows instead.
        if (bare && fileRec.outputCommits.empty()) {
            kept.push_back({fileRec, true, scanRowFor(fileRec, before)});
            continue;
        }
        // A record known by its commitments alone adds no row when a restored row already holds
        // one of those coins. If none does, it falls through and is stored like the others.
        if (bare) {
            const MergedTx* scanned = nullptr;
            for (const MergedTx& b : before) {
                if (b.row.source != TxSource::restored) continue;
                if (std::any_of(fileRec.outputCommits.begin(), fileRec.outputCommits.end(),
                                [&](const QString& c) { return b.row.outputCommitments.contains(c); })) {
                    scanned = &b;
                    break;
                }
            }
            if (scanned) {
                kept.push_back({fileRec, true, scanned->key()});
                continue;
            }
        }
        Record rec = fileRec;
        rec.exportedAtUnix = file.exportedAtUnix;
        kept.push_back({rec, false, std::nullopt});
        // The search covers records added earlier in this loop too, so a payment listed twice in
        // the file is merged into its first record instead of being stored twice.
        auto stored = std::find_if(m.records.begin(), m.records.end(), [&](const Record& r) { return r.sameTx(rec); });
        if (stored != m.records.end()) {
            if (stored->mergeFrom(rec))
                ++report.paymentsUpdated;
            else
                ++report.alreadyHere;
            continue;
        }
        // The user's values take the separate way through `kept`, where a clash can still be
        // declined.
        m.records.push_back(rec.withoutUserFields());
        // A payment the core already lists gains details but is no new payment, so it counts as
        // updated. The transaction id tells the core's rows from those made out of stored records.
        const bool knownToCore = std::any_of(before.begin(), before.end(), [&](const MergedTx& b) {
            return b.row.txId.has_value() && recordMatches(rec, b);
        });
        if (knownToCore)
            ++report.paymentsUpdated;
        else
            ++report.paymentsAdded;
    }

    // The user's values, field by field.
    const std::vector<MergedTx> rows = mergeHistory(live, m);
    // The rows are a snapshot taken after the records went in. What the loop below writes to `m`
    // does not show in them, so the present values are read from `m` and not from the row.
    const QSet<QString> shared = sharedAliases(rows);
    for (const Kept& k : kept) {
        const MergedTx* row = nullptr;
        if (k.userOnly) {
            if (k.rowKey) {
                // `rowKey` was taken before the records were merged. A row that has since gained a
                // stronger id has a new key, and the old one is found among its aliases.
                auto it = std::find_if(rows.begin(), rows.end(), [&](const MergedTx& r) {
                    return r.key() == *k.rowKey || r.aliases.contains(*k.rowKey);
                });
                if (it != rows.end()) row = &*it;
            }
        } else {
            row = rowOf(k.record, rows);
        }
        // Records that are not user-only were counted in the first pass, so here and at the end of
        // the loop just the user-only ones are.
        if (!row) {
            if (k.userOnly) ++report.alreadyHere;
            continue;
        }
        const QStringList own = detail::ownKeysOf(*row, shared);
        // `entry` is a local value: changes to it are lost unless putManual() runs at the end of
        // this pass, so nothing after this line may leave the pass early.
        ManualRec entry = detail::takeManual(m, own);
        std::optional<QString> currentNote;
        for (const QString& key : own) {
            if (auto it = m.notes.find(key); it != m.notes.end()) {
                currentNote = it->second;
                break;
            }
        }
        const Record& rec = k.record;
        // The words are those toRecord() writes, where the transport goes by "method".
        auto marks = [&](const char* word) {
            return std::find(rec.userFields.begin(), rec.userFields.end(), QString::fromLatin1(word)) !=
                   rec.userFields.end();
        };
        const std::int64_t editTime = rec.userEditedAtUnix.value_or(now);
        const bool restoredRow = row->row.source == TxSource::restored;
        // Set when an empty field was filled; a replacement the user chose counts under
        // `detailsReplaced` instead.
        bool filled = false;

        // Notes live in their own map and not in the entry. All copies under the row's names are
        // erased so that one remains, and the return skips the edit time, which belongs to the
        // entry's fields.
        auto take = [&](ManualField field, const QString& value) {
            switch (field) {
                case ManualField::label: entry.label = value; break;
                case ManualField::counterparty: entry.counterparty = value; break;
                case ManualField::transport: entry.transport = value; break;
                case ManualField::note:
                    for (const QString& key : own) m.notes.erase(key);
                    m.notes[row->key()] = value;
                    return;
            }
            entry.editedAtUnix = editTime;
        };
        // An empty field is filled without asking, an equal value does nothing, and a different
        // one is a conflict. With "Bob" kept, an offered "Bob" is passed over, while "Rob" is
        // reported or settled by the choices.
        auto offer = [&](ManualField field, const std::optional<QString>& keptValue,
                         const std::optional<QString>& offered) {
            if (!offered || offered == keptValue) return;
            const QString name = manualFieldName(field);
            if (!keptValue) {
                take(field, *offered);
                filled = true;
                if (field == ManualField::counterparty || field == ManualField::transport) ++report.detailsFilled;
                return;
            }
            // A text declined once is not asked about again. The hash stands for that very text,
            // so another offer for the same field still raises a conflict.
            auto declined = entry.declined.find(name);
            if (declined != entry.declined.end() && declined->second == declinedHash(*offered)) return;
            ImportConflict c{row->key(), field, *keptValue, *offered, row->row.shownAt, netAmountClamped(row->tx())};
            if (!choices) {
                report.conflicts.push_back(c);
                return;
            }
            // A conflict with no choice given counts as declined, the same as an explicit no, and
            // is remembered.
            auto choice = choices->find(c.id());
            if (choice != choices->end() && choice->second) {
                take(field, *offered);
                entry.declined.erase(name);
                ++report.detailsReplaced;
            } else {
                entry.declined[name] = declinedHash(*offered);
            }
        };

        offer(ManualField::label, trimmedText(entry.label), trimmedText(rec.label));
        // Restored rows alone need this: absorb() makes such a row imported when a stored record
        // joins it and fills the empty counterparty and transport there.
        if (restoredRow && marks("counterparty"))
            offer(ManualField::counterparty, trimmedText(entry.counterparty), trimmedText(rec.counterparty));
        if (restoredRow && marks("method")) {
            auto offered = trimmedText(rec.transport);
            if (offered && !isMethodWord(*offered)) offered.reset();
            offer(ManualField::transport, trimmedText(entry.transport), offered);
        }
        // Without a note kept here, mergeHistory() falls back on the note the stored record
        // carries, so such a record has nothing to offer.
        if (currentNote || k.userOnly) offer(ManualField::note, trimmedText(currentNote), trimmedText(rec.note));
        detail::putManual(m, row->key(), entry);
        if (k.userOnly) {
            if (filled)
                ++report.paymentsUpdated;
            else
                ++report.alreadyHere;
        }
    }

    // Contacts kept in the sidecar, when the wallet has no address book.
    if (!book_) {
        // Contacts go in before the favourites, which are looked up against the merged list.
        report.contactsAdded = mergeBackupContacts(m.contacts, file.contacts, checks, newId_);
        for (const QString& id : favouritesIn(file.favourites, file.contacts, m.contacts)) {
            if (m.favourites.insert(id).second) ++report.starsAdded;
        }
    }

    // What the rows gained.
    const std::vector<MergedTx> after = mergeHistory(live, m);
    report.notesGained = gained(after, keysWith(before, hasNote), hasNote);
    report.labelsGained = gained(after, keysWith(before, hasLabel), hasLabel);

    for (const auto& [slate, rec] : file.paidInvoices) {
        // emplace() leaves an invoice record already kept for the slate as it is, so it is neither
        // overwritten nor counted.
        if (m.paidInvoices.emplace(slate, rec).second) ++report.invoicesAdded;
    }
    for (const auto& [slate, rec] : file.issuedInvoices) {
        if (m.issuedInvoices.emplace(slate, rec).second) ++report.invoicesAdded;
    }

    if (choices) report.conflicts.clear();
    report.applied = choices.has_value() || report.conflicts.empty();
    // The name is an optional within an optional; a file without the member and one that holds an
    // explicit none both give none.
    report.walletName = file.walletName ? *file.walletName : std::nullopt;
    report.settings = file.settings;
    return report;
}

// Checks the network and the wallet first, then stores the sidecar changes, then the address
// book's contacts and last the favourites. Each step starts after the one before has succeeded, as
// the favourites need the ids of the merged contacts.
QCoro::Task<HistoryResult<ImportReport>> WalletHistory::importPayload(HistoryPayload file, std::vector<TxEntry> live,
                                                                      AddressChecks checks,
                                                                      std::optional<Choices> choices,
                                                                      QString walletFp) {
    if (file.chain != QLatin1String("Mainnet"))
        co_return std::unexpected(HistoryError::invalid(QStringLiteral("This history file is from another network")));
    if (file.walletFp != walletFp)
        co_return std::unexpected(
            HistoryError::invalid(QStringLiteral("This history file belongs to a different wallet")));
    const std::vector<MergedTx> before = merged(live);
    const std::int64_t now = now_();
    // The trial runs on a copy, so conflicts can be handed back with the wallet's own data
    // untouched. Without conflicts the import goes on at once.
    if (!choices) {
        Meta dry = copyOf(meta());
        ImportReport trial = importInto(dry, file, live, before, std::nullopt, now, checks);
        if (!trial.conflicts.empty()) co_return trial;
    }
    // importInto() takes a present but empty set of choices as a decision, so the report comes
    // back as applied.
    const Choices given = choices.value_or(Choices{});
    // The function refers to locals of this coroutine; they stay alive because the task is awaited
    // here before the coroutine goes on.
    std::function<HistoryResult<ImportReport>(Meta&)> fn = [&](Meta& m) -> HistoryResult<ImportReport> {
        return importInto(m, file, live, before, given, now, checks);
    };
    auto task = change<ImportReport>(fn);
    auto done = co_await std::move(task);
    if (!done) co_return std::unexpected(done.error());
    ImportReport report = *done;
    // Without an address book importInto() has already merged the contacts and favourites into the
    // sidecar data.
    if (!book_ || !report.applied) co_return report;

    std::function<int(std::vector<ContactRec>&)> merge = [&](std::vector<ContactRec>& list) {
        return mergeBackupContacts(list, file.contacts, checks, newId_);
    };
    auto contactTask = book_->update(merge);
    auto added = co_await std::move(contactTask);
    if (!added) co_return std::unexpected(added.error());
    report.contactsAdded = *added;

    // The list is read after the update, so favourites can point to contacts that were just added.
    const std::vector<QString> stars = favouritesIn(file.favourites, file.contacts, book_->list());
    if (!stars.empty()) {
        std::function<HistoryResult<int>(Meta&)> star = [&](Meta& m) -> HistoryResult<int> {
            int n = 0;
            for (const QString& id : stars) n += m.favourites.insert(id).second ? 1 : 0;
            return n;
        };
        auto starTask = change<int>(star);
        auto starred = co_await std::move(starTask);
        if (!starred) co_return std::unexpected(starred.error());
        report.starsAdded = *starred;
    }
    co_return report;
}

}  // namespace korvo::app::history

/*
 * Builds the wallet's history out of the core's live rows and the sidecar data, and turns merged
 * rows back into records for a file. Live rows take their annotations first; stored records then
 * join them by slate id, kernel or commitment, or become rows of their own. After that the keys
 * and aliases are fixed, and through them the user's notes and entries are found, so that order
 * cannot be changed. The word tables in the middle translate between the enums and the texts in
 * records, and both directions must agree. The sidecar data is read here and never written.
 */
#include "history/merge.hpp"

#include <QCryptographicHash>
#include <QHash>

#include <algorithm>

namespace korvo::app::history {

using core::CancelReason;
using core::ManualField;
using core::SlateMessage;
using core::SlateRole;
using core::TxFlow;
using core::TxKind;
using core::TxSource;
using core::TxStatus;

// Blank text counts as none. Fills and comparisons go through here, so "  " neither blocks a real
// value nor hides one.
std::optional<QString> trimmedText(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

namespace {

bool present(const std::optional<QString>& text) { return trimmedText(text).has_value(); }

/// Positions of the live rows by slate id, kernel excess and commitment.
class RowIndex {
  public:
    explicit RowIndex(std::size_t rows) {
        slates_.reserve(static_cast<qsizetype>(rows));
        kernels_.reserve(static_cast<qsizetype>(rows));
        commits_.reserve(static_cast<qsizetype>(rows * 2));
    }
    // May be called again for a row that has gained ids, since put() passes over positions it
    // already has. Nothing is ever taken out of the index.
    void add(const TxEntry& row, int pos) {
        if (row.slateId) put(slates_, *row.slateId, pos);
        if (row.kernelExcess) put(kernels_, *row.kernelExcess, pos);
        for (const QString& c : row.outputCommitments) put(commits_, c, pos);
    }

    // Positions that share an id with the record, strongest id first: slate id, then kernel, then
    // commitments, ascending within each group. If the slate id gives 5, the kernel 2 and 5, and a
    // commitment 1, the result is 5, 2, 1. Claimed rows are left out.
    std::vector<int> matches(const Record& rec, const std::vector<char>& claimed) const {
        std::vector<int> out;
        auto take = [&](std::vector<int> group) {
            std::sort(group.begin(), group.end());
            for (int p : group) {
                if (claimed[static_cast<std::size_t>(p)]) continue;
                if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
            }
        };
        if (rec.slateId) take(at(slates_, *rec.slateId));
        if (rec.kernelExcess) take(at(kernels_, *rec.kernelExcess));
        std::vector<int> byCommit;
        for (const QString& c : rec.outputCommits) {
            for (int p : at(commits_, c)) {
                if (std::find(byCommit.begin(), byCommit.end(), p) == byCommit.end()) byCommit.push_back(p);
            }
        }
        take(std::move(byCommit));
        return out;
    }

  private:
    using Map = QHash<QString, std::vector<int>>;
    static const std::vector<int>& at(const Map& m, const QString& key) {
        // One shared empty list lets the function return a reference for a missing key too.
        static const std::vector<int> none;
        auto it = m.constFind(key);
        return it == m.cend() ? none : it.value();
    }
    static void put(Map& m, const QString& key, int pos) {
        auto& list = m[key];
        if (std::find(list.begin(), list.end(), pos) == list.end()) list.push_back(pos);
    }
    Map slates_, kernels_, commits_;
};

// Annotations are stored by slate id, so a row without one stays as the core gave it. What the row
// already knows wins over the annotation, except for the cancel reason.
MergedTx fromLive(const TxEntry& entry, const Meta& meta) {
    MergedTx m;
    m.row = entry;
    m.live = true;
    if (!entry.slateId) return m;
    auto it = meta.annotations.find(*entry.slateId);
    if (it == meta.annotations.end()) return m;
    const Annotation& a = it->second;
    auto own = trimmedText(m.row.counterparty);
    m.row.counterparty = own ? own : trimmedText(a.counterparty);
    // The kernel and the time of finalizing are taken just from an annotation marked finalized,
    // and fill gaps only.
    if (a.finalized) {
        if (!m.row.kernelExcess && a.kernelExcess) m.row.kernelExcess = a.kernelExcess;
        if (!m.row.finalizedAt && a.finalizedAtUnix) m.row.finalizedAt = a.finalizedAtUnix;
    }
    if (m.row.status == TxStatus::cancelled) {
        // An unknown or missing word gives no reason, and then the core's own reason stays.
        if (auto reason = cancelReasonFrom(a.cancelledBy)) m.row.cancelReason = reason;
    }
    return m;
}

// An unknown status word falls back on the `confirmed` flag: such a record with the flag set is
// confirmed, without it it awaits confirmation.
TxStatus statusFrom(const Record& rec) {
    if (rec.status == QLatin1String("AwaitingRecipient")) return TxStatus::awaitingRecipient;
    if (rec.status == QLatin1String("AwaitingConfirmation")) return TxStatus::awaitingConfirmation;
    if (rec.status == QLatin1String("Cancelled")) return TxStatus::cancelled;
    if (rec.status == QLatin1String("Confirmed")) return TxStatus::confirmed;
    return rec.confirmed ? TxStatus::confirmed : TxStatus::awaitingConfirmation;
}

// The row for a record that no live row matched. It has no transaction id, and the label and note
// are not set here: mergeHistory() passes the record's note along beside the row, and the label
// comes from the user's entry.
MergedTx fromRecord(const Record& rec) {
    MergedTx m;
    TxEntry& r = m.row;
    r.slateId = trimmedText(rec.slateId);
    r.kernelExcess = trimmedText(rec.kernelExcess);
    r.counterparty = trimmedText(rec.counterparty);
    r.transport = trimmedText(rec.transport);
    r.statusDetail = trimmedText(rec.statusDetail);
    r.pairingId = trimmedText(rec.pairingId);
    r.kind = kindFrom(rec.kind);
    r.status = statusFrom(rec);
    r.source = TxSource::imported;
    r.createdAt = rec.createdAtUnix;
    // A placeholder; mergeHistory() sets the shown time of imported rows from `createdAt`.
    r.shownAt = 0;
    r.confirmed = rec.confirmed;
    r.confirmedHeight = rec.blockHeight;
    r.confirmedAt = rec.blockTimeUnix;
    r.amountCredited = rec.amountCredited;
    r.amountDebited = rec.amountDebited;
    r.fee = rec.fee;
    r.inputCount = rec.numInputs;
    r.outputCount = rec.numOutputs;
    r.ttlCutoffHeight = rec.ttlCutoffHeight;
    for (const QString& c : rec.outputCommits) r.outputCommitments.append(c);
    r.messages = slateMessagesOf(rec);
    // A reason left on a record that is not cancelled is dropped, so a confirmed row does not show
    // one.
    r.cancelReason = r.status == TxStatus::cancelled ? cancelReasonFrom(rec.cancelReason) : std::nullopt;
    r.flow = flowFrom(rec.flow);
    r.origin = core::TxOrigin::thisWallet;
    r.foundDuring.reset();
    r.foundConfirmed = true;
    m.kernelLookupMinHeight = rec.kernelLookupMinHeight;
    m.messages = rec.messages;
    m.paymentProof = rec.paymentProof;
    return m;
}

// A restored row also passes for any incoming kind of record, whatever its own kind: a restored
// "received" row fits a "Coinbase" record. For outgoing records the kinds must be equal.
bool sameKind(const TxEntry& row, const Record& rec) {
    const TxKind k = kindFrom(rec.kind);
    if (row.kind == k) return true;
    return row.source == TxSource::restored &&
           (k == TxKind::received || k == TxKind::receivedCancelled || k == TxKind::coinbase);
}

// New commitments go to the end, so the first one, which baseKey() may use as the key, stays
// first.
void appendMissing(QStringList& into, const QStringList& from) {
    for (const QString& c : from) {
        if (!into.contains(c)) into.append(c);
    }
}

// Joins a record to a live row. A restored row takes over the record's kind, amounts, counts and
// flow; other rows just have their gaps filled. Status and the confirmed flag are not touched, so
// the live row's state stands.
void absorb(MergedTx& target, const Record& rec) {
    TxEntry& r = target.row;
    if (r.source == TxSource::restored) {
        // With the source changed, a second record that joins this row fills gaps and no longer
        // replaces the amounts.
        r.source = TxSource::imported;
        r.kind = kindFrom(rec.kind);
        r.amountCredited = rec.amountCredited;
        r.amountDebited = rec.amountDebited;
        r.inputCount = rec.numInputs;
        r.outputCount = rec.numOutputs;
        r.createdAt = rec.createdAtUnix;
        r.flow = flowFrom(rec.flow);
        // A fee already on the row is kept when the record has none.
        if (rec.fee) r.fee = rec.fee;
    } else if (!r.fee) {
        r.fee = rec.fee;
    }
    auto fill = [](std::optional<QString>& mine, const std::optional<QString>& theirs) {
        if (!mine) mine = trimmedText(theirs);
    };
    fill(r.slateId, rec.slateId);
    fill(r.kernelExcess, rec.kernelExcess);
    fill(r.counterparty, rec.counterparty);
    fill(r.pairingId, rec.pairingId);
    fill(r.transport, rec.transport);
    if (!r.confirmedHeight) r.confirmedHeight = rec.blockHeight;
    if (!r.confirmedAt) r.confirmedAt = rec.blockTimeUnix;
    if (!target.kernelLookupMinHeight) target.kernelLookupMinHeight = rec.kernelLookupMinHeight;
    if (!target.messages) target.messages = rec.messages;
    if (!target.paymentProof) target.paymentProof = rec.paymentProof;
    if (r.messages.empty()) r.messages = slateMessagesOf(rec);
    for (const QString& c : rec.outputCommits) {
        if (!r.outputCommitments.contains(c)) r.outputCommitments.append(c);
    }
}

/// Another installation's spend that counted a receipt of this record as its
/// change: a scan takes every new coin mined while such a spend is open for
/// its change, so the record's coins are found on the spend's row.
bool takenInAsChange(const TxEntry& row, const Record& rec) {
    const TxKind k = kindFrom(rec.kind);
    if (k != TxKind::received && k != TxKind::receivedCancelled) return false;
    // Without inputs the row spends nothing, so its coins cannot be the change of a spend.
    if (row.origin != core::TxOrigin::otherWallet || row.inputCommitments.isEmpty()) return false;
    // A record with the spend's own slate id describes that same transaction and is no separate
    // receipt.
    if (row.kind != TxKind::sent || (rec.slateId && row.slateId == trimmedText(rec.slateId))) return false;
    return std::any_of(rec.outputCommits.begin(), rec.outputCommits.end(),
                       [&](const QString& c) { return row.outputCommitments.contains(c); });
}

/// The receipt's coins and value taken off the spend's row.
void giveBackReceipt(TxEntry& row, const Record& rec) {
    for (const QString& c : rec.outputCommits) row.outputCommitments.removeAll(c);
    // Never goes below zero: 100 credited less a receipt of 40 leaves 60, and 30 less 50 leaves 0.
    row.amountCredited -= std::min(row.amountCredited, static_cast<core::Amount>(rec.amountCredited));
}

// The key is the strongest id the row has: slate id, kernel, first commitment, then transaction
// id. The prefix keeps equal texts of different sorts apart. Rows without any id all get
// "x:unknown", and mergeHistory() tells them apart afterwards.
QString baseKey(const TxEntry& r) {
    if (r.slateId) return QStringLiteral("s:") + *r.slateId;
    if (r.kernelExcess) return QStringLiteral("k:") + *r.kernelExcess;
    if (!r.outputCommitments.isEmpty()) return QStringLiteral("c:") + r.outputCommitments.first();
    if (r.txId) return QStringLiteral("l:") + QString::number(*r.txId);
    return QStringLiteral("x:unknown");
}

// Every name the row can be found by, without duplicates. `r.key` must be set before. The weaker
// ids are included so that a note stored under "c:…" is still found after the row has gained a
// slate id and goes by "s:…".
QStringList aliasesOf(const TxEntry& r) {
    QStringList out;
    auto add = [&](const QString& a) {
        if (!out.contains(a)) out.append(a);
    };
    add(r.key);
    if (r.slateId) add(QStringLiteral("s:") + *r.slateId);
    if (r.kernelExcess) add(QStringLiteral("k:") + *r.kernelExcess);
    for (const QString& c : r.outputCommitments) add(QStringLiteral("c:") + c);
    if (r.txId) add(QStringLiteral("l:") + QString::number(*r.txId));
    return out;
}

/// A sorted sidecar map seen through a hash, for one merge.
template <class Map>
QHash<QString, const typename Map::mapped_type*> hashOf(const Map& map) {
    QHash<QString, const typename Map::mapped_type*> out;
    out.reserve(static_cast<qsizetype>(map.size()));
    // The hash points into the map, which must stay alive and unchanged while the hash is used.
    for (const auto& [k, v] : map) out.insert(k, &v);
    return out;
}

/// The first value stored under the row's key, else under its first alias
/// that is not shared and has one.
template <class V>
const V* lookupOwn(const QHash<QString, const V*>& map, const MergedTx& row, const QSet<QString>& shared) {
    if (map.isEmpty()) return nullptr;
    // The row's own key is tried without asking whether it is shared: another row may list it as
    // an alias, but the value belongs to the row that has it as key.
    if (auto it = map.constFind(row.row.key); it != map.cend()) return it.value();
    for (const QString& a : row.aliases) {
        if (shared.contains(a)) continue;
        if (auto it = map.constFind(a); it != map.cend()) return it.value();
    }
    return nullptr;
}

// The user's counterparty or transport normally just fills a gap. It also wins over a value the
// user declined before: with "Bob" entered and "Rob" declined, a row that says "Rob" shows "Bob",
// while one that says "Tom" keeps "Tom".
bool manualWins(const ManualRec& entry, ManualField field, const std::optional<QString>& current) {
    auto now = trimmedText(current);
    if (!now) return true;
    auto it = entry.declined.find(manualFieldName(field));
    return it != entry.declined.end() && it->second == declinedHash(*now);
}

// Sets the user's values on the row and notes which fields came from the user. The row's note must
// be in place before, because it is looked at here as well.
void applyManual(MergedTx& m, const std::optional<ManualRec>& entry) {
    TxEntry& r = m.row;
    QSet<int> fields;
    if (entry) {
        // The label is taken without manualWins(): the user's own replaces whatever the row has.
        if (auto label = trimmedText(entry->label)) {
            r.label = label;
            fields.insert(static_cast<int>(ManualField::label));
        }
        if (auto cp = trimmedText(entry->counterparty);
            cp && manualWins(*entry, ManualField::counterparty, r.counterparty)) {
            r.counterparty = cp;
            fields.insert(static_cast<int>(ManualField::counterparty));
        }
        if (auto tr = trimmedText(entry->transport); tr && manualWins(*entry, ManualField::transport, r.transport)) {
            r.transport = tr;
            fields.insert(static_cast<int>(ManualField::transport));
        }
    }
    if (r.source == TxSource::restored && present(r.note)) fields.insert(static_cast<int>(ManualField::note));
    r.userFields = fields;
    // A note alone, without an entry, has no edit time to show.
    r.userEditedAt = !fields.isEmpty() && entry ? entry->editedAtUnix : std::nullopt;
}

QString quoteDebug(const QString& text) {
    QString out = QStringLiteral("\"");
    for (char32_t cp : text.toUcs4()) {
        switch (cp) {
            case 9: out += QStringLiteral("\\t"); break;
            case 10: out += QStringLiteral("\\n"); break;
            case 13: out += QStringLiteral("\\r"); break;
            case 34: out += QStringLiteral("\\\""); break;
            case 92: out += QStringLiteral("\\\\"); break;
            case 0: out += QStringLiteral("\\0"); break;
            default:
                if (cp < 32 || cp == 127) {
                    out += QStringLiteral("\\u{") + QString::number(static_cast<uint>(cp), 16) + QLatin1Char('}');
                } else {
                    out += QString::fromUcs4(&cp, 1);
                }
        }
    }
    return out + QLatin1Char('"');
}

// A missing text gives None and the text None gives Some("None"), so the two never hash alike.
QString debugOpt(const std::optional<QString>& t) {
    return t ? QStringLiteral("Some(") + quoteDebug(*t) + QLatin1Char(')') : QStringLiteral("None");
}

}  // namespace

// "Received" and unknown words both end at the last line.
TxKind kindFrom(const QString& word) {
    if (word == QLatin1String("Coinbase")) return TxKind::coinbase;
    if (word == QLatin1String("Sent")) return TxKind::sent;
    if (word == QLatin1String("ReceivedCancelled")) return TxKind::receivedCancelled;
    if (word == QLatin1String("SentCancelled")) return TxKind::sentCancelled;
    return TxKind::received;
}

// A missing word means an ordinary payment, and toRecord() accordingly writes the word for
// invoices alone.
TxFlow flowFrom(const std::optional<QString>& word) {
    return word && *word == QLatin1String("invoice") ? TxFlow::invoice : TxFlow::payment;
}

std::optional<CancelReason> cancelReasonFrom(const std::optional<QString>& word) {
    if (!word) return std::nullopt;
    static const std::pair<const char*, CancelReason> table[] = {{"user", CancelReason::user},
                                                                 {"release", CancelReason::release},
                                                                 {"expiry", CancelReason::expiry},
                                                                 {"late_answer", CancelReason::lateAnswer},
                                                                 {"failed", CancelReason::failed}};
    for (const auto& [w, r] : table) {
        if (*word == QLatin1String(w)) return r;
    }
    return std::nullopt;
}

// Keeps the order of the messages; one with a role other than the two known words is left out.
std::vector<SlateMessage> slateMessagesOf(const Record& record) {
    std::vector<SlateMessage> out;
    for (const SlateMessageRec& s : record.slateMessages) {
        if (s.role == QLatin1String("sender"))
            out.push_back({SlateRole::sender, s.text});
        else if (s.role == QLatin1String("receiver"))
            out.push_back({SlateRole::receiver, s.text});
    }
    return out;
}

// These words are what kindFrom() reads back, so a new kind needs an entry in both. The line after
// the switch covers a value outside the enum.
QString kindWord(TxKind kind) {
    switch (kind) {
        case TxKind::coinbase: return QStringLiteral("Coinbase");
        case TxKind::received: return QStringLiteral("Received");
        case TxKind::sent: return QStringLiteral("Sent");
        case TxKind::receivedCancelled: return QStringLiteral("ReceivedCancelled");
        case TxKind::sentCancelled: return QStringLiteral("SentCancelled");
    }
    return QStringLiteral("Received");
}

// The counterpart of statusFrom(), which has to know each word written here.
QString statusWord(TxStatus status) {
    switch (status) {
        case TxStatus::awaitingRecipient: return QStringLiteral("AwaitingRecipient");
        case TxStatus::awaitingConfirmation: return QStringLiteral("AwaitingConfirmation");
        case TxStatus::confirmed: return QStringLiteral("Confirmed");
        case TxStatus::cancelled: return QStringLiteral("Cancelled");
    }
    return QStringLiteral("Confirmed");
}

// Must agree with the table in cancelReasonFrom(), which gives no reason for a word it does not
// know.
QString cancelReasonWord(CancelReason reason) {
    switch (reason) {
        case CancelReason::user: return QStringLiteral("user");
        case CancelReason::release: return QStringLiteral("release");
        case CancelReason::expiry: return QStringLiteral("expiry");
        case CancelReason::lateAnswer: return QStringLiteral("late_answer");
        case CancelReason::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("user");
}

// Records call the transport "method" in their list of user fields. The sidecar keeps the name
// from manualFieldName(), so the two functions are not interchangeable.
QString recordFieldName(ManualField field) {
    return field == ManualField::transport ? QStringLiteral("method") : manualFieldName(field);
}

// The names are also the keys of the declined values in an entry; after a rename, earlier refusals
// would no longer be found.
QString manualFieldName(ManualField field) {
    switch (field) {
        case ManualField::label: return QStringLiteral("label");
        case ManualField::counterparty: return QStringLiteral("counterparty");
        case ManualField::transport: return QStringLiteral("transport");
        case ManualField::note: return QStringLiteral("note");
    }
    return QStringLiteral("label");
}

// A fixed order makes the list of user fields in a record independent of the order in which a QSet
// happens to be walked.
const std::vector<ManualField>& manualFieldOrder() {
    static const std::vector<ManualField> order{ManualField::label, ManualField::counterparty, ManualField::transport,
                                                ManualField::note};
    return order;
}

// The text is hashed as it stands. Both the import and manualWins() trim it first, otherwise a
// stray space would make a declined value look new.
QString declinedHash(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A short mark for a row whose key is already taken and that has no transaction id: four bytes, so
// eight hex digits. It covers ids, coins, creation time and amounts but not the status, so a
// change of status leaves the mark the same. A row without ids, created at 1700 with 50 credited,
// gives None|None|[]|1700|50|0.
QString identityHash(const MergedTx& m) {
    const TxEntry& r = m.row;
    QStringList commits;
    for (const QString& c : r.outputCommitments) commits.append(quoteDebug(c));
    const QString text = debugOpt(r.slateId) + QLatin1Char('|') + debugOpt(r.kernelExcess) + QStringLiteral("|[") +
                         commits.join(QStringLiteral(", ")) + QStringLiteral("]|") + QString::number(r.createdAt) +
                         QLatin1Char('|') + QString::number(r.amountCredited) + QLatin1Char('|') +
                         QString::number(r.amountDebited);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(4).toHex());
}

// Names that more than one row goes by. If two rows both list "k:ab", a note stored under it could
// belong to either, so it is not used as an alias. Each row must list a name once, as aliasesOf()
// sees to, or a row would appear to share with itself.
QSet<QString> sharedAliases(const std::vector<MergedTx>& rows) {
    QHash<QString, int> count;
    count.reserve(static_cast<qsizetype>(rows.size() * 4));
    for (const MergedTx& m : rows) {
        for (const QString& a : m.aliases) ++count[a];
    }
    QSet<QString> shared;
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        if (it.value() > 1) shared.insert(it.key());
    }
    return shared;
}

// Looks in the same order as lookupOwn(), key first and then the aliases that are not shared, but
// straight in the sorted map and with a copy as the result.
std::optional<ManualRec> manualOf(const Meta& meta, const MergedTx& row, const QSet<QString>& shared) {
    if (auto it = meta.manual.find(row.row.key); it != meta.manual.end()) return it->second;
    for (const QString& a : row.aliases) {
        if (shared.contains(a)) continue;
        if (auto it = meta.manual.find(a); it != meta.manual.end()) return it->second;
    }
    return std::nullopt;
}

// Works on copies of the live rows and leaves both arguments alone. Records are taken in their
// stored order, so where two join the same row, the first fills the gaps and the second adds what
// is still missing.
std::vector<MergedTx> mergeHistory(const std::vector<TxEntry>& live, const Meta& meta) {
    // Step 1: the live rows, with their annotations.
    std::vector<MergedTx> work;
    work.reserve(live.size());
    for (const TxEntry& e : live) work.push_back(fromLive(e, meta));
    // Marks restored rows that were folded into another row. Their places are kept until step 4,
    // because the index refers to rows by position.
    std::vector<char> claimed(work.size(), 0);
    std::vector<std::optional<QString>> recordNote(work.size());
    RowIndex index(work.size());
    for (std::size_t i = 0; i < work.size(); ++i) index.add(work[i].row, static_cast<int>(i));

    // Steps 2 and 3: each stored record joins a row or becomes one.
    struct OwnRow {
        MergedTx row;
        std::optional<QString> note;
        /// The key the row went by while it was part of another installation's spend.
        std::optional<QString> splitKey;
    };
    std::vector<OwnRow> ownRows;
    for (const Record& rec : meta.records) {
        std::vector<int> candidates = index.matches(rec, claimed);
        // A receipt is its own row, never the change of a spend that took it in.
        std::optional<QString> splitKey;
        // The test also changes the spend's row. std::erase_if asks once for each candidate, so a
        // receipt is given back once per spend; the first spend names the split key.
        std::erase_if(candidates, [&](int p) {
            TxEntry& r = work[static_cast<std::size_t>(p)].row;
            if (!takenInAsChange(r, rec)) return false;
            giveBackReceipt(r, rec);
            if (!splitKey) splitKey = receiptKeyOf(r);
            return true;
        });
        if (candidates.empty()) {
            OwnRow own{fromRecord(rec), trimmedText(rec.note), splitKey};
            // Its coins came to the other installation: found here on its spend, not made here.
            if (splitKey) own.row.row.origin = core::TxOrigin::otherWallet;
            ownRows.push_back(std::move(own));
            continue;
        }
        // The first candidate that fits, in the order of matches(), so a shared slate id counts
        // before a shared coin.
        auto pick = [&](auto pred) -> int {
            for (int p : candidates) {
                if (pred(work[static_cast<std::size_t>(p)].row)) return p;
            }
            return -1;
        };
        // The choice narrows in steps: same kind and not restored, same kind, not restored, then
        // the first candidate. With a sent row 3 and a received row 7 under one slate id, a
        // "Received" record joins row 7.
        int target = pick([&](const TxEntry& r) { return sameKind(r, rec) && r.source != TxSource::restored; });
        if (target < 0) target = pick([&](const TxEntry& r) { return sameKind(r, rec); });
        if (target < 0) target = pick([](const TxEntry& r) { return r.source != TxSource::restored; });
        if (target < 0) target = candidates.front();
        MergedTx& t = work[static_cast<std::size_t>(target)];
        absorb(t, rec);
        auto& note = recordNote[static_cast<std::size_t>(target)];
        // The first record with a note gives the row its note; later ones do not replace it.
        if (!note) note = trimmedText(rec.note);
        for (int p : candidates) {
            if (p == target) continue;
            MergedTx& other = work[static_cast<std::size_t>(p)];
            // Another restored row with the same ids is the same payment found by a scan: its
            // coins move to the target and the row goes. Rows from other sources stay separate, as
            // with the two sides of one slate.
            if (other.row.source != TxSource::restored) continue;
            appendMissing(t.row.outputCommitments, other.row.outputCommitments);
            claimed[static_cast<std::size_t>(p)] = 1;
        }
        // The row may have gained ids from the record, and a later record must be able to find it
        // by them.
        index.add(t.row, target);
    }

    // Step 4: keys, block times, shown times and aliases.
    std::vector<MergedTx> out;
    std::vector<std::optional<QString>> notes;
    std::vector<std::optional<QString>> splitKeys;
    out.reserve(work.size() + ownRows.size());
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (claimed[i]) continue;
        out.push_back(std::move(work[i]));
        notes.push_back(std::move(recordNote[i]));
        // An empty entry keeps the three lists in step, as they are read by the same position
        // below.
        splitKeys.emplace_back();
    }
    for (auto& own : ownRows) {
        out.push_back(std::move(own.row));
        notes.push_back(std::move(own.note));
        splitKeys.push_back(std::move(own.splitKey));
    }
    QSet<QString> taken;
    for (std::size_t i = 0; i < out.size(); ++i) {
        MergedTx& m = out[i];
        TxEntry& r = m.row;
        QString key = baseKey(r);
        // Live rows come first in `out`, so they get the plain key before rows made from records.
        // A second row for "s:ab" with transaction id 7 becomes "s:ab#l7".
        if (taken.contains(key)) {
            key += r.txId ? QStringLiteral("#l") + QString::number(*r.txId) : QStringLiteral("#") + identityHash(m);
        }
        taken.insert(key);
        r.key = key;
        // Must come before the shown time is set, which uses the block time for restored rows.
        if (!r.confirmedAt && r.confirmedHeight) r.confirmedAt = meta.blockTime(*r.confirmedHeight);
        // Imported rows show their creation time and restored ones their block time. A restored
        // row whose block time is unknown keeps the shown time it came with, as do rows from other
        // sources.
        if (r.source == TxSource::imported) {
            r.shownAt = r.createdAt;
        } else if (r.source == TxSource::restored && r.confirmedAt) {
            r.shownAt = *r.confirmedAt;
            r.foundConfirmed = true;
        }
        // The final key goes into the aliases, so this has to follow the line that sets it.
        m.aliases = aliasesOf(r);
        // What the user wrote on the receipt while it was split off the spend stays its own.
        if (splitKeys[i] && !m.aliases.contains(*splitKeys[i])) m.aliases.append(*splitKeys[i]);
    }

    // Step 5: notes and the user's entries.
    const QSet<QString> shared = sharedAliases(out);
    const auto notesByKey = hashOf(meta.notes);
    const auto manualByKey = hashOf(meta.manual);
    for (std::size_t i = 0; i < out.size(); ++i) {
        MergedTx& m = out[i];
        // A note in the sidecar data wins over the one from a record. The field is written in both
        // cases, so a note that came in with the live row does not remain.
        if (const QString* n = lookupOwn(notesByKey, m, shared))
            m.row.note = *n;
        else
            m.row.note = notes[i];
        const ManualRec* entry = lookupOwn(manualByKey, m, shared);
        applyManual(m, entry ? std::optional<ManualRec>(*entry) : std::nullopt);
    }

    // Step 6: newest first; equal times by transaction id, highest first.
    // The rows are large, so their places are sorted and each row moved once.
    std::vector<std::size_t> order(out.size());
    // The sort moves these places while `out` stays still, since the comparison reads the rows
    // through it.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&out](std::size_t x, std::size_t y) {
        const TxEntry& a = out[x].row;
        const TxEntry& b = out[y].row;
        if (a.shownAt != b.shownAt) return a.shownAt > b.shownAt;
        // -1 puts a row without a transaction id after those with one. Rows equal in both values
        // keep their order, as the sort is stable.
        return a.txId.value_or(-1) > b.txId.value_or(-1);
    });
    std::vector<MergedTx> sorted;
    sorted.reserve(out.size());
    for (std::size_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

// For a single row outside a full merge. Its exact key alone is looked up, because whether an
// alias is shared can be told just from all rows together. Without a stored note the row's own
// stays.
TxEntry withOwnFields(TxEntry row, const Meta& meta) {
    MergedTx m;
    m.row = std::move(row);
    if (auto n = meta.notes.find(m.row.key); n != meta.notes.end()) m.row.note = n->second;
    const auto entry = meta.manual.find(m.row.key);
    applyManual(m, entry != meta.manual.end() ? std::optional<ManualRec>(entry->second) : std::nullopt);
    // A member of a local is not moved by a plain return, so without std::move the row would be
    // copied.
    return std::move(m.row);
}

// The transaction id is preferred to the key, which mergeHistory() sets anew: a spend with id 12
// gives "l:12:in" whatever its key becomes.
QString receiptKeyOf(const TxEntry& spend) {
    return (spend.txId ? QStringLiteral("l:") + QString::number(*spend.txId) : spend.key) + QStringLiteral(":in");
}

std::vector<TxEntry> mergedEntries(const std::vector<TxEntry>& live, const Meta& meta) {
    std::vector<MergedTx> rows = mergeHistory(live, meta);
    std::vector<TxEntry> out;
    out.reserve(rows.size());
    // The std::move selects the overload of tx() that moves the row out instead of copying it.
    for (MergedTx& m : rows) out.push_back(std::move(m).tx());
    return out;
}

namespace {

TxEntry projected(TxEntry e, bool live) {
    // The linked-devices service fills these after the merge.
    e.originName.reset();
    e.deviceEnding.reset();
    e.deviceWhy.reset();
    // A row without a live counterpart was not found by a running scan, so it carries no scan
    // state.
    if (!live) {
        e.foundDuring.reset();
        e.foundConfirmed = true;
    }
    return e;
}

}  // namespace

TxEntry MergedTx::tx() const& { return projected(row, live); }

TxEntry MergedTx::tx() && { return projected(std::move(row), live); }

// Writes the merged row with the user's values in it, and lists in `userFields` which of them came
// from the user. The import relies on that list to offer the counterparty and the method.
Record toRecord(const MergedTx& m) {
    const TxEntry& r = m.row;
    Record rec;
    rec.slateId = r.slateId;
    rec.kernelExcess = r.kernelExcess;
    rec.kernelLookupMinHeight = m.kernelLookupMinHeight;
    rec.kind = kindWord(r.kind);
    rec.status = statusWord(r.status);
    rec.confirmed = r.confirmed;
    rec.createdAtUnix = r.createdAt;
    rec.blockHeight = r.confirmedHeight;
    rec.blockTimeUnix = r.confirmedAt;
    rec.amountCredited = r.amountCredited;
    rec.amountDebited = r.amountDebited;
    rec.fee = r.fee;
    // The row's counts are brought into the record's unsigned 32-bit range, so -1 becomes 0
    // instead of wrapping to a huge number.
    rec.numInputs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(r.inputCount, 0, UINT32_MAX));
    rec.numOutputs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(r.outputCount, 0, UINT32_MAX));
    for (const QString& c : r.outputCommitments) rec.outputCommits.push_back(c);
    rec.counterparty = r.counterparty;
    rec.note = r.note;
    rec.ttlCutoffHeight = r.ttlCutoffHeight;
    rec.messages = m.messages;
    rec.paymentProof = m.paymentProof;
    rec.statusDetail = r.statusDetail;
    if (r.cancelReason) rec.cancelReason = cancelReasonWord(*r.cancelReason);
    rec.label = r.label;
    rec.transport = r.transport;
    for (ManualField f : manualFieldOrder()) {
        if (r.userFields.contains(static_cast<int>(f))) rec.userFields.push_back(recordFieldName(f));
    }
    rec.userEditedAtUnix = r.userEditedAt;
    if (r.flow == TxFlow::invoice) rec.flow = QStringLiteral("invoice");
    rec.pairingId = r.pairingId;
    for (const SlateMessage& s : r.messages) {
        rec.slateMessages.push_back(
            {s.role == SlateRole::sender ? QStringLiteral("sender") : QStringLiteral("receiver"), s.message});
    }
    return rec;
}

// One shared id is enough. Both sides must have it, since two missing ids would otherwise compare
// equal and tie unrelated payments together. Kinds are not compared, so both sides of one slate
// can match; rowOf() chooses between them.
bool recordMatches(const Record& rec, const MergedTx& m) {
    const TxEntry& r = m.row;
    if (rec.slateId && r.slateId && *rec.slateId == *r.slateId) return true;
    if (rec.kernelExcess && r.kernelExcess && *rec.kernelExcess == *r.kernelExcess) return true;
    for (const QString& c : r.outputCommitments) {
        if (std::find(rec.outputCommits.begin(), rec.outputCommits.end(), c) != rec.outputCommits.end()) return true;
    }
    return false;
}

}  // namespace korvo::app::history

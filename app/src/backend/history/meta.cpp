/*
 * Turns parsed JSON into the typed sidecar values and holds the rules for comparing and merging
 * stored records. Each FromJson function runs its reader inside guarded; the readers build on
 * small typed helpers that throw on a wrong shape, and guarded turns the throw into a
 * MetaFormatError, so a caller gets a whole value or an error and no half-read one. The readers
 * keep no state between calls. The Record methods below work on values already read: sameTx tells
 * whether two records describe one transaction, and mergeFrom folds the second into the first.
 */
#include "history/meta.hpp"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace korvo::app::history {
namespace {

/// Raised inside the readers and caught at their entry points only.
struct Bad {
    QString message;
};
// Being noreturn lets readers such as i64 and u64 end on a call to bad without a return statement
// after it.
[[noreturn]] void bad(const QString& message) { throw Bad{message}; }
[[noreturn]] void bad(const char* message) { throw Bad{QString::fromLatin1(message)}; }

QString q(const Json& j) { return QString::fromStdString(j.get<std::string>()); }

// The check matters because find on a JSON value that is not an object simply finds nothing:
// without it, an annotation given as an array would read as an empty annotation.
const Json& asObject(const Json& j, const char* name) {
    if (!j.is_object()) bad(QString::fromLatin1(name) + QStringLiteral(" is not an object"));
    return j;
}

/// The member, or null when absent (absent and null read alike).
const Json* member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    // Points into obj, so the result is valid only while obj lives unchanged.
    return &*it;
}

QString str(const Json& v, const char* msg) {
    if (!v.is_string()) bad(msg);
    return q(v);
}
// Since member hides nulls, a required text that is present but null fails just as a missing one
// does. An empty text passes.
QString reqStr(const Json& obj, const char* key, const char* msg) {
    const Json* v = member(obj, key);
    if (!v) bad(msg);
    return str(*v, msg);
}
std::optional<QString> optStr(const Json& obj, const char* key, const char* msg) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    return str(*v, msg);
}
bool boolean(const Json& v, const char* msg) {
    if (!v.is_boolean()) bad(msg);
    return v.get<bool>();
}
// Accepts integers only; 5.0 is rejected, unlike in u64. The unsigned case comes first because
// is_number_integer is also true for unsigned values, and reading one above the signed maximum as
// int64 would wrap to a negative number.
std::int64_t i64(const Json& v, const char* msg) {
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) bad(msg);
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    bad(msg);
}
std::optional<std::int64_t> optI64(const Json& obj, const char* key, const char* msg) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    return i64(*v, msg);
}
// Takes any non-negative integer, and a floating-point number if it is whole: 1e3 reads as 1000,
// while 1.5 and -1.0 are rejected.
std::uint64_t u64(const Json& v, const char* msg) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        const std::int64_t i = v.get<std::int64_t>();
        if (i < 0) bad(msg);
        return static_cast<std::uint64_t>(i);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^64 as a double. An integer too large for 64 bits arrives from the parser as a double,
        // and casting 2^64 itself to uint64 would be undefined, so that one value is clamped to
        // the maximum; larger doubles are rejected.
        constexpr double k2p64 = 18446744073709551616.0;
        if (std::isfinite(d) && d >= 0 && std::floor(d) == d && d <= k2p64)
            return d >= k2p64 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(d);
    }
    bad(msg);
}
std::optional<std::uint64_t> optU64(const Json& obj, const char* key, const char* msg) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    return u64(*v, msg);
}
// Goes through u64, so whole doubles are accepted here too, then refuses what would be cut off by
// the cast: 4294967295 passes, 4294967296 fails.
std::uint32_t u32(const Json& v, const char* msg) {
    const std::uint64_t n = u64(v, msg);
    if (n > 0xFFFFFFFFu) bad(msg);
    return static_cast<std::uint32_t>(n);
}

// Reads a map key as a block height: surrounding spaces and one leading plus are dropped, then
// "0x" selects hexadecimal. So "16", "+16" and " 0x10 " all give 16. Empty text, other characters
// and values beyond 64 bits give none.
std::optional<std::uint64_t> heightKey(const QString& key) {
    QString t = key.trimmed();
    if (t.startsWith(QLatin1Char('+'))) t = t.mid(1);
    bool ok = false;
    const qulonglong n = t.startsWith(QStringLiteral("0x")) ? t.mid(2).toULongLong(&ok, 16) : t.toULongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return n;
}

// An absent list reads as empty. An item that is null is an error, because items go straight to
// str and not through member.
std::vector<QString> texts(const Json& obj, const char* key, const char* msg, const char* itemMsg) {
    std::vector<QString> out;
    const Json* v = member(obj, key);
    if (!v) return out;
    if (!v->is_array()) bad(msg);
    for (const Json& item : *v) out.push_back(str(item, itemMsg));
    return out;
}

SlateMessageRec readSlateMessage(const Json& j) {
    asObject(j, "slate message");
    return SlateMessageRec{reqStr(j, "role", "slate message role"), reqStr(j, "text", "slate message text")};
}

ManualRec readManual(const Json& j) {
    asObject(j, "manual record");
    ManualRec m;
    m.label = optStr(j, "label", "manual label");
    m.counterparty = optStr(j, "counterparty", "manual counterparty");
    m.transport = optStr(j, "transport", "manual transport");
    m.editedAtUnix = optI64(j, "edited_at_unix", "manual edited_at_unix");
    // The map holds text to text; a null value inside it fails the read, although a null
    // "declined" as a whole counts as absent.
    if (const Json* d = member(j, "declined")) {
        asObject(*d, "manual declined");
        for (auto it = d->begin(); it != d->end(); ++it)
            m.declined[QString::fromStdString(it.key())] = str(it.value(), "manual declined");
    }
    return m;
}

Annotation readAnnotation(const Json& j) {
    asObject(j, "annotation");
    Annotation a;
    a.counterparty = optStr(j, "counterparty", "counterparty");
    if (const Json* f = member(j, "finalized")) a.finalized = boolean(*f, "finalized");
    a.kernelExcess = optStr(j, "kernel_excess", "kernel_excess");
    a.finalizedAtUnix = optI64(j, "finalized_at_unix", "finalized_at_unix");
    a.finalizedHeight = optU64(j, "finalized_height", "finalized_height");
    a.postError = optStr(j, "post_error", "post_error");
    if (const Json* f = member(j, "post_refused")) a.postRefused = boolean(*f, "post_refused");
    a.cancelledBy = optStr(j, "cancelled_by", "cancelled_by");
    a.kernelAbsentAt = optU64(j, "kernel_absent_at", "kernel_absent_at");
    return a;
}

// The state must match one of the listed words exactly, case included. An unknown word raises an
// error instead of being kept, and so fails the whole archive when read from there.
IssuedInvoiceRec readIssued(const Json& j) {
    asObject(j, "issued invoice");
    static const QStringList states{"waiting", "paid", "declined", "withdrawn", "expired", "bounced"};
    const Json* st = member(j, "state");
    if (!st || !st->is_string() || !states.contains(q(*st))) bad("issued invoice state");
    return IssuedInvoiceRec{q(*st)};
}

PaidInvoiceRec readPaid(const Json& j) {
    asObject(j, "paid invoice");
    static const QStringList statuses{"replyFailed", "replied", "posted", "withdrawn"};
    const Json* st = member(j, "status");
    if (!st || !st->is_string() || !statuses.contains(q(*st))) bad("paid invoice status");
    return PaidInvoiceRec{q(*st), optStr(j, "kernel_excess", "paid invoice kernel excess")};
}

// The pattern is not anchored, so the host is also found inside a longer address with a scheme or
// path around it. Letter case is ignored.
bool isOnionAddress(const QString& address) {
    static const QRegularExpression onion(QStringLiteral("[a-z2-7]{56}\\.onion"),
                                          QRegularExpression::CaseInsensitiveOption);
    return onion.match(address).hasMatch();
}

ContactRec readContact(const Json& j) {
    asObject(j, "contact");
    ContactRec c;
    c.id = reqStr(j, "id", "contact id");
    c.name = reqStr(j, "name", "contact name");
    const auto address = optStr(j, "address", "contact address");
    c.murabox = optStr(j, "murabox", "contact murabox address");
    c.http = optStr(j, "http", "contact http address");
    c.tor = optStr(j, "tor", "contact tor address");
    // A single "address" is sorted into one of the three typed fields by its form, and only when
    // none of those is given; otherwise it is ignored. Trimming serves only the blank test, so the
    // address is stored as written.
    if (!c.murabox && !c.http && !c.tor && address && !address->trimmed().isEmpty()) {
        if (isOnionAddress(*address)) {
            c.tor = address;
        } else if (address->startsWith(QStringLiteral("http://")) || address->startsWith(QStringLiteral("https://"))) {
            c.http = address;
        } else {
            c.murabox = address;
        }
    }
    c.note = optStr(j, "note", "contact note");
    return c;
}

// Required are kind, status, confirmed, created_at_unix and the two amounts; the rest may be
// absent. Kind and status are taken as any text, with no check against known words.
Record readRecord(const Json& j) {
    asObject(j, "record");
    Record r;
    r.slateId = optStr(j, "slate_id", "slate_id");
    r.kernelExcess = optStr(j, "kernel_excess", "kernel_excess");
    r.kernelLookupMinHeight = optU64(j, "kernel_lookup_min_height", "kernel_lookup_min_height");
    r.kind = reqStr(j, "kind", "kind");
    r.status = reqStr(j, "status", "status");
    const Json* confirmed = member(j, "confirmed");
    if (!confirmed) bad("confirmed");
    r.confirmed = boolean(*confirmed, "confirmed");
    const Json* created = member(j, "created_at_unix");
    if (!created) bad("created_at_unix");
    r.createdAtUnix = i64(*created, "created_at_unix");
    r.blockHeight = optU64(j, "block_height", "block_height");
    r.blockTimeUnix = optI64(j, "block_time_unix", "block_time_unix");
    const Json* credited = member(j, "amount_credited");
    if (!credited) bad("amount_credited");
    r.amountCredited = u64(*credited, "amount_credited");
    const Json* debited = member(j, "amount_debited");
    if (!debited) bad("amount_debited");
    r.amountDebited = u64(*debited, "amount_debited");
    r.fee = optU64(j, "fee", "fee");
    if (const Json* v = member(j, "num_inputs")) r.numInputs = u32(*v, "num_inputs");
    if (const Json* v = member(j, "num_outputs")) r.numOutputs = u32(*v, "num_outputs");
    r.outputCommits = texts(j, "output_commits", "output_commits", "output commit");
    r.counterparty = optStr(j, "counterparty", "counterparty");
    r.note = optStr(j, "note", "note");
    r.ttlCutoffHeight = optU64(j, "ttl_cutoff_height", "ttl_cutoff_height");
    // Kept as raw JSON of any shape, as is the payment proof below; whoever uses them has to check
    // their form.
    if (const Json* v = member(j, "messages")) r.messages = *v;
    if (const Json* v = member(j, "payment_proof")) r.paymentProof = *v;
    r.statusDetail = optStr(j, "status_detail", "status_detail");
    r.cancelReason = optStr(j, "cancel_reason", "cancel_reason");
    r.exportedAtUnix = optI64(j, "exported_at_unix", "exported_at_unix");
    r.label = optStr(j, "label", "label");
    r.transport = optStr(j, "transport", "transport");
    r.userFields = texts(j, "user_fields", "user_fields", "user field");
    r.userEditedAtUnix = optI64(j, "user_edited_at_unix", "user_edited_at_unix");
    r.flow = optStr(j, "flow", "flow");
    r.pairingId = optStr(j, "pairing_id", "pairing_id");
    if (const Json* v = member(j, "slate_messages")) {
        if (!v->is_array()) bad("slate_messages");
        for (const Json& m : *v) r.slateMessages.push_back(readSlateMessage(m));
    }
    return r;
}

// Fills a text-keyed map from a JSON object, passing each value to read. An absent member leaves
// the map as it was, and one bad value fails the whole read. The member's name doubles as the
// error message.
template <class Map, class Read>
void readMap(const Json& obj, const char* key, Map& out, Read read) {
    const Json* v = member(obj, key);
    if (!v) return;
    asObject(*v, key);
    for (auto it = v->begin(); it != v->end(); ++it) out.emplace(QString::fromStdString(it.key()), read(it.value()));
}

// Like readMap, but each key must parse as a height. The key is stored as written, not normalised:
// "+16" stays "+16".
template <class Map>
void readHeightMap(const Json& obj, const char* key, Map& out, const char* valueMsg) {
    const Json* v = member(obj, key);
    if (!v) return;
    asObject(*v, key);
    for (auto it = v->begin(); it != v->end(); ++it) {
        const QString k = QString::fromStdString(it.key());
        if (k.trimmed().startsWith(QLatin1Char('-')) || !heightKey(k)) bad(key);
        // The map's own value type picks the reader: signed 64-bit values go through i64 and may
        // be negative, others through u64.
        if constexpr (std::is_same_v<typename Map::mapped_type, std::int64_t>) {
            out.emplace(k, i64(it.value(), valueMsg));
        } else {
            out.emplace(k, u64(it.value(), valueMsg));
        }
    }
}

// Repeated items collapse into one, and the order of the list is not kept.
std::set<QString> textSet(const Json& obj, const char* key, const char* itemMsg) {
    std::set<QString> out;
    const Json* v = member(obj, key);
    if (!v) return out;
    if (!v->is_array()) bad(key);
    for (const Json& item : *v) out.insert(str(item, itemMsg));
    return out;
}

// Every top-level member is optional, so an empty object gives a default Meta. Unknown members are
// passed over, while a single malformed item anywhere rejects the archive.
Meta readMeta(const Json& j) {
    asObject(j, "archive");
    Meta m;
    if (const Json* v = member(j, "version")) m.version = u32(*v, "version");
    readMap(j, "notes", m.notes, [](const Json& v) { return str(v, "note"); });
    if (const Json* v = member(j, "contacts")) {
        if (!v->is_array()) bad("contacts");
        for (const Json& c : *v) m.contacts.push_back(readContact(c));
    }
    readMap(j, "annotations", m.annotations, readAnnotation);
    if (const Json* v = member(j, "records")) {
        if (!v->is_array()) bad("records");
        for (const Json& r : *v) m.records.push_back(readRecord(r));
    }
    readHeightMap(j, "block_times", m.blockTimes, "block time");
    // Here the heights are the values and the keys are free text, so the key check of
    // readHeightMap does not apply.
    if (const Json* v = member(j, "kernel_heights")) {
        asObject(*v, "kernel_heights");
        for (auto it = v->begin(); it != v->end(); ++it)
            m.kernelHeights.emplace(QString::fromStdString(it.key()), u64(it.value(), "kernel height"));
    }
    readHeightMap(j, "block_time_misses", m.blockTimeMisses, "block time miss");
    m.cacheNode = optStr(j, "cache_node", "cache_node");
    readMap(j, "paid_invoices", m.paidInvoices, readPaid);
    readMap(j, "issued_invoices", m.issuedInvoices, readIssued);
    readMap(j, "manual", m.manual, readManual);
    m.favourites = textSet(j, "favourites", "favourite");
    m.seededContacts = textSet(j, "seeded_contacts", "seeded contact");
    readMap(j, "ended_pairings", m.endedPairings, [](const Json& v) { return str(v, "ended pairing"); });
    return m;
}

// Catches the readers' own error and the JSON library's exceptions, and turns both into a
// MetaFormatError. Other exceptions, such as a failed allocation, pass through.
template <class T, class F>
std::expected<T, MetaFormatError> guarded(F&& f) {
    try {
        return f();
    } catch (const Bad& b) {
        return std::unexpected(MetaFormatError{b.message});
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(MetaFormatError{QString::fromUtf8(e.what())});
    }
}

}  // namespace

// Orders keys by height, so "9" comes before "10", which plain text order would reverse. Keys that
// are no number follow all numeric ones, in text order. Two spellings of one height, such as "16"
// and "0x10", count as equal, so a map ordered this way holds only one of them.
bool NumericKeyLess::operator()(const QString& a, const QString& b) const {
    const auto na = heightKey(a);
    const auto nb = heightKey(b);
    if (na && nb) return *na < *nb;
    if (na != nb) return na.has_value();
    return a < b;
}

// A stored time below 1 counts as unknown, the same as no entry.
std::optional<std::int64_t> Meta::blockTime(std::uint64_t height) const {
    auto it = blockTimes.find(QString::number(height));
    if (it == blockTimes.end() || it->second < 1) return std::nullopt;
    return it->second;
}

std::expected<Meta, MetaFormatError> metaFromJson(const Json& j) {
    return guarded<Meta>([&] { return readMeta(j); });
}
std::expected<Record, MetaFormatError> recordFromJson(const Json& j) {
    return guarded<Record>([&] { return readRecord(j); });
}
std::expected<ContactRec, MetaFormatError> contactFromJson(const Json& j) {
    return guarded<ContactRec>([&] { return readContact(j); });
}
std::expected<ManualRec, MetaFormatError> manualFromJson(const Json& j) {
    return guarded<ManualRec>([&] { return readManual(j); });
}
std::expected<Annotation, MetaFormatError> annotationFromJson(const Json& j) {
    return guarded<Annotation>([&] { return readAnnotation(j); });
}
std::expected<IssuedInvoiceRec, MetaFormatError> issuedInvoiceFromJson(const Json& j) {
    return guarded<IssuedInvoiceRec>([&] { return readIssued(j); });
}
std::expected<PaidInvoiceRec, MetaFormatError> paidInvoiceFromJson(const Json& j) {
    return guarded<PaidInvoiceRec>([&] { return readPaid(j); });
}

Meta copyOf(const Meta& m) {
    // Through the JSON form, so a copy holds exactly what a write would keep.
    auto text = encodeMeta(m);
    // If encoding, parsing or reading fails, the plain copy is returned instead, so the caller
    // gets a value in each case.
    if (!text) return m;
    auto parsed = parseJson(*text);
    if (!parsed) return m;
    auto back = metaFromJson(*parsed);
    return back ? std::move(*back) : m;
}

// Any other status, an unknown word included, counts as settled. mergeFrom relies on this to
// decide which status may replace which.
bool Record::pending() const {
    return status == QLatin1String("AwaitingRecipient") || status == QLatin1String("AwaitingConfirmation");
}

// The record's encoded JSON, which mergeFrom compares to detect a change. Empty when encoding
// fails.
QString Record::canonical() const {
    auto text = encodeJson(toJson(*this));
    return text ? QString::fromStdString(*text) : QString();
}

// Fills this record's gaps from the other and, when the other was exported later, lets its values
// win for some fields. Returns whether the content changed. Label, transport and the user's field
// list are not merged here.
bool Record::mergeFrom(const Record& other) {
    const QString before = canonical();
    auto fill = [](auto& mine, const auto& theirs) {
        if (!mine && theirs) mine = theirs;
    };
    fill(slateId, other.slateId);
    fill(kernelExcess, other.kernelExcess);
    fill(kernelLookupMinHeight, other.kernelLookupMinHeight);
    fill(blockHeight, other.blockHeight);
    fill(blockTimeUnix, other.blockTimeUnix);
    fill(fee, other.fee);
    // A missing export time counts as 0, so a record without one is never newer than one with a
    // positive time, and equal times favour this record.
    const bool newer = other.exportedAtUnix.value_or(0) > exportedAtUnix.value_or(0);
    if (newer) {
        if (other.note) note = other.note;
        if (other.counterparty) counterparty = other.counterparty;
    }
    fill(counterparty, other.counterparty);
    fill(note, other.note);
    fill(ttlCutoffHeight, other.ttlCutoffHeight);
    fill(messages, other.messages);
    fill(flow, other.flow);
    fill(pairingId, other.pairingId);
    // Taken over as a whole list or not at all; the two lists are not combined.
    if (slateMessages.empty()) slateMessages = other.slateMessages;
    fill(paymentProof, other.paymentProof);
    // A union that keeps this record's order: a, b merged with b, c gives a, b, c.
    for (const QString& c : other.outputCommits) {
        if (std::find(outputCommits.begin(), outputCommits.end(), c) == outputCommits.end()) outputCommits.push_back(c);
    }
    // These fields move together so that status and amounts come from one export. A settled record
    // never returns to pending: if this one is settled and exported at 100, and the other is
    // awaiting confirmation and exported at 200, the other's note wins but status and amounts
    // stay.
    if (newer && (!other.pending() || pending())) {
        status = other.status;
        confirmed = other.confirmed;
        kind = other.kind;
        statusDetail = other.statusDetail;
        cancelReason = other.cancelReason;
        amountCredited = other.amountCredited;
        amountDebited = other.amountDebited;
        numInputs = other.numInputs;
        numOutputs = other.numOutputs;
    }
    // Compared before the export time is taken over, so a newer export with the same content
    // reports no change.
    const bool changed = canonical() != before;
    if (newer) exportedAtUnix = other.exportedAtUnix;
    return changed;
}

// The label always goes, but the transport only if the user set it, which userFields records under
// the word "method". That test has to come before the list is cleared. Note and counterparty stay.
Record Record::withoutUserFields() const {
    Record r = *this;
    r.label.reset();
    if (std::find(userFields.begin(), userFields.end(), QStringLiteral("method")) != userFields.end())
        r.transport.reset();
    r.userFields.clear();
    r.userEditedAtUnix.reset();
    return r;
}

// One shared identifier is enough: the slate id, the kernel excess or any output commitment.
// Differing slate ids do not rule out a match by the other two, and an identifier missing on
// either side matches nothing.
bool Record::sameTx(const Record& other) const {
    if (slateId && other.slateId && *slateId == *other.slateId) return true;
    if (kernelExcess && other.kernelExcess && *kernelExcess == *other.kernelExcess) return true;
    for (const QString& c : outputCommits) {
        if (std::find(other.outputCommits.begin(), other.outputCommits.end(), c) != other.outputCommits.end())
            return true;
    }
    return false;
}

}  // namespace korvo::app::history

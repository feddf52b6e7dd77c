/*
 * Stores contacts, their slot counters, pending pairings and mailbox addresses in SQLite, with
 * each call running on the caller's transaction. Reads go through a decoder that checks blob
 * sizes, number ranges and enum texts, so a bad row surfaces as a corrupt-record error or, in the
 * full contact listing, as a damaged entry beside the good ones. Writes are upserts that check
 * uniqueness and capacity first, and replace the whole row. A contact must be stored before its
 * mailboxes, and pairing secrets are sealed with the transaction's key on the way in and opened on
 * the way out.
 */
#include "korvo/store/contacts.hpp"
#include "korvo/store/pairings.hpp"

#include <algorithm>

#include "korvo/store/codec.hpp"
#include "korvo/store/settings_keys.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store::contacts {
namespace {

using detail::Stmt;

// The order here is a contract. decode reads these 30 columns by index from 0, and put_contact
// binds them by position from 1, so a column added or moved here must be changed in both. The
// separator has to stay exactly a comma and one space, because put_contact splits the text on it.
constexpr std::string_view kColumns =
    "contact_id, card, peer_sig_key, peer_enc_key, peer_hint_key, card_seq, kind, claimed_name, alt_card, "
    "alt_sig_key, alt_enc_key, alt_hint_key, alt_seq, alt_kind, alt_name, label, state, verified_at, "
    "allow_invoices, seal, last_sealed_in, app_contact, imported_from_backup, created_at, updated_at, account, "
    "slot, box_salt, sas, own_card";

StoreError corrupt(std::string_view field) { return StoreError::corrupt(RecordKind::Contact, field); }

/// A blob column of exactly N bytes.
template <std::size_t N>
StoreResult<std::array<std::uint8_t, N>> fixed_blob(const Stmt& st, int col, std::string_view field) {
    return detail::col_fixed<N>(st, col, RecordKind::Contact, field);
}

// SQLite columns can hold any type, so the type is tested before the value. The range test keeps
// the cast from wrapping: 4294967296 would otherwise come back as 0.
StoreResult<std::uint32_t> u32(const Stmt& st, int col, std::string_view field) {
    if (st.type(col) != SQLITE_INTEGER || st.i64(col) < 0 || st.i64(col) > 0xFFFFFFFFll)
        return std::unexpected(corrupt(field));
    return static_cast<std::uint32_t>(st.i64(col));
}

// NULL alone means "no time"; a stored 0 is decoded as a real timestamp.
std::optional<Timestamp> opt_time(const Stmt& st, int col) {
    if (st.is_null(col)) return std::nullopt;
    return time_from_nanos(st.i64(col));
}

// The seven columns of a card group starting at `c`.
StoreResult<std::optional<CardRecord>> card_group(const Stmt& st, int c) {
    // The first column decides whether the group is there at all. When it is NULL the result is an
    // empty optional, which is a valid contact state and not an error.
    if (st.is_null(c)) return std::optional<CardRecord>{};
    // Once the card blob is set, the other six columns must be set too. For the group at 1 this
    // tests columns 2 to 7, for the one at 8 columns 9 to 14.
    for (int i = 1; i < 7; ++i)
        if (st.is_null(c + i)) return std::unexpected(corrupt("peer card"));
    CardRecord r;
    auto card = st.blob(c);
    r.card.assign(card.begin(), card.end());
    auto sig = fixed_blob<32>(st, c + 1, "peer sig key");
    if (!sig) return std::unexpected(sig.error());
    auto enc = fixed_blob<32>(st, c + 2, "peer enc key");
    if (!enc) return std::unexpected(enc.error());
    auto hint = fixed_blob<32>(st, c + 3, "peer hint key");
    if (!hint) return std::unexpected(hint.error());
    auto seq = u32(st, c + 4, "card seq");
    if (!seq) return std::unexpected(seq.error());
    auto kind = from_text<ContactKind>(st.text(c + 5), RecordKind::Contact, "kind");
    if (!kind) return std::unexpected(kind.error());
    r.sig_key = *sig;
    r.enc_key = *enc;
    r.hint_key = *hint;
    r.seq = *seq;
    r.kind = *kind;
    r.name = st.text(c + 6);
    return std::optional<CardRecord>(std::move(r));
}

// Turns the current row into a record, or returns the error of the first column that fails, so a
// half-filled record never leaves this function. The indices follow kColumns, and the statement
// must be standing on a row.
StoreResult<ContactRecord> decode(const Stmt& st) {
    ContactRecord r;
    auto id = fixed_blob<16>(st, 0, "contact id");
    if (!id) return std::unexpected(id.error());
    r.id = *id;
    auto card = card_group(st, 1);
    if (!card) return std::unexpected(card.error());
    r.card = std::move(*card);
    auto alt = card_group(st, 8);
    if (!alt) return std::unexpected(alt.error());
    r.alt_card = std::move(*alt);
    r.label = st.text(15);
    auto state = from_text<ContactState>(st.text(16), RecordKind::Contact, "state");
    if (!state) return std::unexpected(state.error());
    r.state = *state;
    r.verified_at = opt_time(st, 17);
    r.allow_invoices = st.i64(18) != 0;
    auto seal = from_text<SealState>(st.text(19), RecordKind::Contact, "seal");
    if (!seal) return std::unexpected(seal.error());
    r.seal = *seal;
    r.last_sealed_in = opt_time(st, 20);
    if (!st.is_null(21)) r.app_contact = st.text(21);
    r.imported_from_backup = st.i64(22) != 0;
    r.created_at = time_from_nanos(st.i64(23));
    r.updated_at = time_from_nanos(st.i64(24));
    auto account = u32(st, 25, "account");
    if (!account) return std::unexpected(account.error());
    r.account = *account;
    auto slot = u32(st, 26, "slot");
    // A failed read and a slot above kMaxContactSlot give the same error. The failure test comes
    // first because the value may not be dereferenced without it.
    if (!slot || *slot > kMaxContactSlot) return std::unexpected(corrupt("slot"));
    r.slot = *slot;
    auto salt = fixed_blob<16>(st, 27, "box salt");
    if (!salt) return std::unexpected(salt.error());
    r.box_salt = *salt;
    // NULL leaves sas unset; a value that is present must be exactly 4 bytes.
    if (!st.is_null(28)) {
        auto sas = fixed_blob<4>(st, 28, "sas");
        if (!sas) return std::unexpected(sas.error());
        r.sas = *sas;
    }
    auto own = st.blob(29);
    r.own_card.assign(own.begin(), own.end());
    return r;
}

// Shared reader for the contact queries. A null param is for SQL without placeholders; otherwise
// it is bound as a blob to ?1. A row that fails to decode does not stop the loop but takes its
// place in the result as a DamagedContact, whereas a failure to prepare, bind or step ends the
// call with that error.
StoreResult<std::vector<ContactEntry>> select(StoreTx& tx, std::string_view sql, const crypto::ByteView* param) {
    auto st = tx.connection().prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (param) KORVO_TRY(st->bind_blob(1, *param));
    std::vector<ContactEntry> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto r = decode(*st);
        if (r) {
            out.emplace_back(std::move(*r));
        } else {
            DamagedContact d{std::nullopt, r.error()};
            auto id = st->blob(0);
            // The id is read again from the raw column so that a caller can still tell which
            // contact is damaged. If the id itself is the bad part, it stays empty. The size test
            // also keeps the copy within the 16 bytes of cid.
            if (st->type(0) == SQLITE_BLOB && id.size() == 16) {
                ContactId cid{};
                std::copy(id.begin(), id.end(), cid.begin());
                d.id = cid;
            }
            out.emplace_back(std::move(d));
        }
    }
    return out;
}

// One record: a damaged row is its error.
StoreResult<std::optional<ContactRecord>> first_of(StoreResult<std::vector<ContactEntry>> rows) {
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<ContactRecord>{};
    if (auto* d = std::get_if<DamagedContact>(&rows->front())) return std::unexpected(d->error);
    // Further rows are ignored. The queries sort by created_at and then contact_id, so if several
    // contacts match, the oldest one is returned.
    return std::optional<ContactRecord>(std::move(std::get<ContactRecord>(rows->front())));
}

// Write side of card_group. Here c is a parameter position counted from 1, so the groups start at
// 2 and 9, where the reader uses columns 1 and 8. A missing card sets all seven to NULL, which
// makes an update clear a card stored earlier.
StoreResult<void> bind_card(Stmt& st, int c, const std::optional<CardRecord>& card) {
    if (!card) {
        for (int i = 0; i < 7; ++i) KORVO_TRY(st.bind_null(c + i));
        return {};
    }
    KORVO_TRY(st.bind_blob(c, card->card));
    KORVO_TRY(st.bind_blob(c + 1, card->sig_key));
    KORVO_TRY(st.bind_blob(c + 2, card->enc_key));
    KORVO_TRY(st.bind_blob(c + 3, card->hint_key));
    KORVO_TRY(st.bind_i64(c + 4, card->seq));
    KORVO_TRY(st.bind_text(c + 5, to_text(card->kind)));
    KORVO_TRY(st.bind_text(c + 6, card->name));
    return {};
}

// Runs a SELECT EXISTS query. Each extra argument is a callable that binds one value, given in the
// order of the placeholders.
StoreResult<bool> exists(StoreTx& tx, std::string_view sql, auto&&... bind) {
    auto st = tx.connection().prepare(sql);
    if (!st) return std::unexpected(st.error());
    int i = 1;
    // The fold below calls the binders from left to right with 1, 2 and so on. After the first
    // failure ok keeps that error and the remaining binders are not called.
    StoreResult<void> ok{};
    ((ok = ok ? bind(*st, i++) : ok), ...);
    if (!ok) return std::unexpected(ok.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    return *row && st->i64(0) != 0;
}

}  // namespace

// Inserts a contact or replaces the one with the same contact_id. The tests run before the write,
// so a refused contact leaves the table as it was.
StoreResult<void> put_contact(StoreTx& tx, const ContactRecord& r) {
    KORVO_TRY(check_contact_slot(r.slot));
    // The time_to_nanos results further down are dereferenced without a test of their own. They
    // rely on this check having turned away times that cannot be stored.
    KORVO_TRY(check_times({r.created_at, r.updated_at, r.verified_at, r.last_sealed_in}));
    const crypto::ByteView id(r.id);
    // A card's signing key may belong to one contact only, which find_contact_by_sig_key counts
    // on. Leaving out the contact's own id lets it be saved again with an unchanged key. A contact
    // without a card has nothing to compare.
    if (r.card) {
        auto taken = exists(
            tx, "SELECT EXISTS (SELECT 1 FROM contacts WHERE peer_sig_key = ?1 AND contact_id != ?2)",
            [&](Stmt& s, int i) { return s.bind_blob(i, r.card->sig_key); },
            [&](Stmt& s, int i) { return s.bind_blob(i, id); });
        if (!taken) return std::unexpected(taken.error());
        if (*taken) return std::unexpected(StoreError::duplicate(RecordKind::Contact));
    }
    auto known = exists(tx, "SELECT EXISTS (SELECT 1 FROM contacts WHERE contact_id = ?1)",
                        [&](Stmt& s, int i) { return s.bind_blob(i, id); });
    if (!known) return std::unexpected(known.error());
    // The cap applies only to ids not stored yet. With kMaxContacts rows in the table, an existing
    // contact can still be updated while a new one is refused.
    if (!*known) {
        auto st = tx.connection().prepare("SELECT COUNT(*) FROM contacts");
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        // COUNT(*) without grouping yields one row even for an empty table, so the column is read
        // without asking whether a row came back.
        if (st->i64(0) >= static_cast<std::int64_t>(kMaxContacts))
            return std::unexpected(StoreError::contact_cap_reached(ContactCap::Contacts));
    }
    // Built once, on the first call, and reused afterwards. Deriving the update list from kColumns
    // keeps it in step with the inserted columns, but the 30 placeholders are a literal and must
    // match the number of names there.
    static const std::string sql = [] {
        std::string s = "INSERT INTO contacts (" + std::string(kColumns) + ") VALUES (";
        for (int i = 1; i <= 30; ++i) s += (i > 1 ? ", ?" : "?") + std::to_string(i);
        s += ") ON CONFLICT (contact_id) DO UPDATE SET ";
        std::string_view cols = kColumns;
        bool first = true;
        std::size_t pos = cols.find(", ") + 2;  // every column but contact_id
        while (pos < cols.size()) {
            // For text starting "contact_id, card, peer_sig_key", pos begins at 12 and the next
            // separator is at 16, so the name is the 4 characters "card". That appends "card =
            // excluded.card" and moves pos to 18.
            auto next = cols.find(", ", pos);
            auto name = cols.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
            s += (first ? "" : ", ") + std::string(name) + " = excluded." + std::string(name);
            first = false;
            // The last name has no separator after it. Without this exit, adding 2 to npos would
            // wrap pos to 1 and the loop would start over inside contact_id.
            if (next == std::string_view::npos) break;
            pos = next + 2;
        }
        return s;
    }();
    auto st = tx.connection().prepare(sql);
    if (!st) return std::unexpected(st.error());
    // Each position from here on is one more than the index decode uses for the same column: label
    // is 16 here and 15 there, own_card 30 here and 29 there.
    KORVO_TRY(st->bind_blob(1, id));
    KORVO_TRY(bind_card(*st, 2, r.card));
    KORVO_TRY(bind_card(*st, 9, r.alt_card));
    KORVO_TRY(st->bind_text(16, r.label));
    KORVO_TRY(st->bind_text(17, to_text(r.state)));
    KORVO_TRY(st->bind_opt_i64(18, *time_to_nanos(r.verified_at)));
    KORVO_TRY(st->bind_i64(19, r.allow_invoices ? 1 : 0));
    KORVO_TRY(st->bind_text(20, to_text(r.seal)));
    KORVO_TRY(st->bind_opt_i64(21, *time_to_nanos(r.last_sealed_in)));
    KORVO_TRY(st->bind_opt_text(22, r.app_contact));
    KORVO_TRY(st->bind_i64(23, r.imported_from_backup ? 1 : 0));
    KORVO_TRY(st->bind_i64(24, *time_to_nanos(r.created_at)));
    KORVO_TRY(st->bind_i64(25, *time_to_nanos(r.updated_at)));
    KORVO_TRY(st->bind_i64(26, r.account));
    KORVO_TRY(st->bind_i64(27, r.slot));
    KORVO_TRY(st->bind_blob(28, r.box_salt));
    if (r.sas)
        KORVO_TRY(st->bind_blob(29, *r.sas));
    else
        KORVO_TRY(st->bind_null(29));
    KORVO_TRY(st->bind_blob(30, r.own_card));
    return st->run();
}

namespace {
// The contact queries all select kColumns, so decode can read a row from any of them. Sorting by
// creation time with the id as tie-breaker gives contacts created at the same instant a fixed
// order.
const std::string kSelectAll = "SELECT " + std::string(kColumns) + " FROM contacts ORDER BY created_at, contact_id";
const std::string kSelectById =
    "SELECT " + std::string(kColumns) + " FROM contacts WHERE contact_id = ?1 ORDER BY created_at, contact_id";
const std::string kSelectBySig =
    "SELECT " + std::string(kColumns) + " FROM contacts WHERE peer_sig_key = ?1 ORDER BY created_at, contact_id";
const std::string kSelectByHint =
    "SELECT " + std::string(kColumns) + " FROM contacts WHERE peer_hint_key = ?1 ORDER BY created_at, contact_id";
const std::string kSelectInvoices =
    "SELECT " + std::string(kColumns) + " FROM contacts WHERE allow_invoices = 1 ORDER BY created_at, contact_id";
// A contact matches by its current or its previous mailbox of ours, so messages sent to the old
// address still find it. The IN subquery returns a contact once even when both columns hold the
// same mailbox. prev_until plays no part in the match.
const std::string kSelectByMailbox = "SELECT " + std::string(kColumns) +
                                     " FROM contacts WHERE contact_id IN (SELECT contact_id FROM contact_mailboxes "
                                     "WHERE our_mailbox = ?1 OR prev_our_mailbox = ?1) ORDER BY created_at, contact_id";

// Every row read, or the error of the first that does not decode.
StoreResult<std::vector<ContactRecord>> all_of(StoreResult<std::vector<ContactEntry>> rows) {
    if (!rows) return std::unexpected(rows.error());
    std::vector<ContactRecord> out;
    out.reserve(rows->size());
    for (auto& e : *rows) {
        if (auto* d = std::get_if<DamagedContact>(&e)) return std::unexpected(d->error);
        out.push_back(std::move(std::get<ContactRecord>(e)));
    }
    return out;
}
}  // namespace

StoreResult<std::optional<ContactRecord>> get_contact(StoreTx& tx, const ContactId& id) {
    const crypto::ByteView p(id);
    return first_of(select(tx, kSelectById, &p));
}

StoreResult<std::optional<ContactRecord>> find_contact_by_sig_key(StoreTx& tx,
                                                                  const std::array<std::uint8_t, 32>& key) {
    const crypto::ByteView p(key);
    return first_of(select(tx, kSelectBySig, &p));
}

// put_contact checks signing keys for duplicates but not hint keys. If contacts share a hint key,
// the one created first is returned.
StoreResult<std::optional<ContactRecord>> find_contact_by_hint_key(StoreTx& tx,
                                                                   const std::array<std::uint8_t, 32>& key) {
    const crypto::ByteView p(key);
    return first_of(select(tx, kSelectByHint, &p));
}

// Has its own loop because select binds its parameter as a blob, and SQLite never treats a blob as
// equal to text. Unlike select, it fails the whole call on the first row that does not decode.
StoreResult<std::vector<ContactRecord>> contacts_for_mailbox(StoreTx& tx, std::string_view mailbox) {
    auto st = tx.connection().prepare(kSelectByMailbox);
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_text(1, mailbox));
    std::vector<ContactRecord> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto r = decode(*st);
        if (!r) return std::unexpected(r.error());
        out.push_back(std::move(*r));
    }
    return out;
}

// One damaged row among the contacts that allow invoices fails the whole list, so the caller never
// works from a partial one.
StoreResult<std::vector<ContactRecord>> list_invoice_contacts(StoreTx& tx) {
    return all_of(select(tx, kSelectInvoices, nullptr));
}

// Damaged rows stay in the list at their sorted place, so the caller can show or delete them.
StoreResult<std::vector<ContactEntry>> list_contacts(StoreTx& tx) { return select(tx, kSelectAll, nullptr); }

// Drops damaged rows without reporting them. Use list_contacts where the caller has to know that
// some could not be read.
StoreResult<std::vector<ContactRecord>> list_readable_contacts(StoreTx& tx) {
    auto all = list_contacts(tx);
    if (!all) return std::unexpected(all.error());
    std::vector<ContactRecord> out;
    for (auto& e : *all)
        if (auto* r = std::get_if<ContactRecord>(&e)) out.push_back(std::move(*r));
    return out;
}

// False means that no row had this id, which is not treated as an error.
StoreResult<bool> delete_contact(StoreTx& tx, const ContactId& id) {
    auto st = tx.connection().prepare("DELETE FROM contacts WHERE contact_id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, id));
    KORVO_TRY(st->run());
    return st->changes() > 0;
}

StoreResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> list_slot_counters(StoreTx& tx) {
    auto st = tx.connection().prepare("SELECT account, next_slot FROM contact_slot_counters ORDER BY account");
    if (!st) return std::unexpected(st.error());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto a = u32(*st, 0, "account");
        auto n = u32(*st, 1, "slot counter");
        if (!a) return std::unexpected(a.error());
        // A counter holds the next slot to hand out, so kSlotLimit itself is a valid value: it
        // says the account has none left. Anything above it is corrupt.
        if (!n || *n > kSlotLimit) return std::unexpected(corrupt("slot counter"));
        out.emplace_back(*a, *n);
    }
    return out;
}

// An empty optional means the account has no counter row yet, which differs from a stored 0.
// allocate_slot needs that difference to decide whether its starting value applies.
StoreResult<std::optional<std::uint32_t>> get_next_slot(StoreTx& tx, std::uint32_t account) {
    auto st = tx.connection().prepare("SELECT next_slot FROM contact_slot_counters WHERE account = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, account));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::uint32_t>{};
    auto n = u32(*st, 0, "slot counter");
    if (!n || *n > kSlotLimit) return std::unexpected(corrupt("slot counter"));
    return std::optional<std::uint32_t>(*n);
}

// Hands out one slot and advances the counter past it. With no row and first at 5, the call
// returns 5 and stores 6; the next call returns 6 whatever first is. The read and the write are
// separate statements, so both must stay in the same transaction or two callers could get the same
// slot.
StoreResult<std::uint32_t> allocate_slot(StoreTx& tx, std::uint32_t account, std::uint32_t first) {
    if (first >= kSlotLimit) return std::unexpected(StoreError::out_of_range("slot start"));
    auto next = get_next_slot(tx, account);
    if (!next) return std::unexpected(next.error());
    const std::uint32_t slot = next->value_or(first);
    // The last slot handed out is kSlotLimit - 1, which leaves the counter at kSlotLimit, and the
    // next call stops here. The test also means that slot + 1 below cannot overflow.
    if (slot >= kSlotLimit) return std::unexpected(StoreError::contact_cap_reached(ContactCap::ContactSlots));
    auto st = tx.connection().prepare(
        "INSERT INTO contact_slot_counters (account, next_slot) VALUES (?1, ?2) "
        "ON CONFLICT (account) DO UPDATE SET next_slot = excluded.next_slot");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, account));
    KORVO_TRY(st->bind_i64(2, slot + 1));
    KORVO_TRY(st->run());
    return slot;
}

// Raises the counter to at least next and never lowers it, since going back would hand out used
// slots again. A stored 9 stays 9 for next = 4 and becomes 12 for next = 12. Passing kSlotLimit is
// allowed, unlike in allocate_slot, and marks the account as used up.
StoreResult<void> bump_slot_counter(StoreTx& tx, std::uint32_t account, std::uint32_t next) {
    if (next > kSlotLimit) return std::unexpected(StoreError::out_of_range("slot counter"));
    auto st = tx.connection().prepare(
        "INSERT INTO contact_slot_counters (account, next_slot) VALUES (?1, ?2) "
        "ON CONFLICT (account) DO UPDATE SET next_slot = max(next_slot, excluded.next_slot)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, account));
    KORVO_TRY(st->bind_i64(2, next));
    return st->run();
}

}  // namespace korvo::store::contacts

namespace korvo::store::contacts {
namespace {

// decode_pairing reads these by index from 0 to 10. put_pairing spells out the same columns in its
// own SQL, so a change here has to be made there as well.
constexpr std::string_view kPairingColumns =
    "pairing_id, role, contact_id, sealed, invite_id, expires_at, our_mailbox, peer_mailbox, state, created_at, invite";

StoreError bad_pairing(std::string_view field) { return StoreError::corrupt(RecordKind::PendingPairing, field); }

// Reads the current row in full or returns an error. The pairing and invite ids are taken first
// because opening the sealed secrets needs both.
StoreResult<PairingRecord> decode_pairing(StoreTx& tx, const detail::Stmt& st) {
    PairingRecord r;
    auto pid = st.blob(0);
    if (st.type(0) != SQLITE_BLOB || pid.size() != 16) return std::unexpected(bad_pairing("pairing id"));
    std::copy(pid.begin(), pid.end(), r.id.begin());
    auto iid = st.blob(4);
    if (st.type(4) != SQLITE_BLOB || iid.size() != 8) return std::unexpected(bad_pairing("invite id"));
    std::copy(iid.begin(), iid.end(), r.invite_key.begin());
    auto role = from_text<PairingRole>(st.text(1), RecordKind::PendingPairing, "role");
    if (!role) return std::unexpected(role.error());
    r.role = *role;
    auto cid = st.blob(2);
    if (st.type(2) != SQLITE_BLOB || cid.size() != 16) return std::unexpected(bad_pairing("contact id"));
    std::copy(cid.begin(), cid.end(), r.contact_id.begin());
    // put_pairing seals with the same two ids, so the values stored in the row must be the ones
    // used when it was written. A failure to open fails the whole record.
    auto secrets = open_pairing_secrets(tx.key(), r.id, r.invite_key, st.blob(3));
    if (!secrets) return std::unexpected(secrets.error());
    r.secrets = std::move(*secrets);
    r.expires_at = time_from_nanos(st.i64(5));
    r.our_mailbox = st.text(6);
    if (!st.is_null(7)) r.peer_mailbox = st.text(7);
    auto state = from_text<PairingState>(st.text(8), RecordKind::PendingPairing, "state");
    if (!state) return std::unexpected(state.error());
    r.state = *state;
    r.created_at = time_from_nanos(st.i64(9));
    auto inv = st.blob(10);
    r.invite.assign(inv.begin(), inv.end());
    return r;
}

// Looks up by one blob key, either a pairing id or an invite id. Reading a single row is enough
// because put_pairing refuses an invite id that another pairing already holds.
StoreResult<std::optional<PairingRecord>> one_pairing(StoreTx& tx, std::string_view sql, crypto::ByteView key) {
    auto st = tx.connection().prepare(sql);
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, key));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<PairingRecord>{};
    auto r = decode_pairing(tx, *st);
    if (!r) return std::unexpected(r.error());
    return std::optional<PairingRecord>(std::move(*r));
}

const std::string kPairingById = "SELECT " + std::string(kPairingColumns) + " FROM pairings WHERE pairing_id = ?1";
const std::string kPairingByInvite = "SELECT " + std::string(kPairingColumns) + " FROM pairings WHERE invite_id = ?1";

}  // namespace

// Follows the order of put_contact: check the times, refuse an invite id held by another pairing,
// apply the cap to new ids only, then write. An update replaces every column except the id.
StoreResult<void> put_pairing(StoreTx& tx, const PairingRecord& r) {
    KORVO_TRY(check_times({r.expires_at, r.created_at}));
    const crypto::ByteView pid(r.id), iid(r.invite_key);
    auto taken = exists(
        tx, "SELECT EXISTS (SELECT 1 FROM pairings WHERE invite_id = ?1 AND pairing_id != ?2)",
        [&](detail::Stmt& s, int i) { return s.bind_blob(i, iid); },
        [&](detail::Stmt& s, int i) { return s.bind_blob(i, pid); });
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return std::unexpected(StoreError::duplicate(RecordKind::PendingPairing));
    auto known = exists(tx, "SELECT EXISTS (SELECT 1 FROM pairings WHERE pairing_id = ?1)",
                        [&](detail::Stmt& s, int i) { return s.bind_blob(i, pid); });
    if (!known) return std::unexpected(known.error());
    if (!*known) {
        auto st = tx.connection().prepare("SELECT COUNT(*) FROM pairings");
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (st->i64(0) >= static_cast<std::int64_t>(kMaxPairings))
            return std::unexpected(StoreError::contact_cap_reached(ContactCap::PendingPairings));
    }
    // Secrets are sealed anew on each save, updates included, and only after the checks above have
    // passed. The plain form is not bound to the statement.
    auto sealed = seal_pairing_secrets(tx.key(), tx.random(), r.id, r.invite_key, r.secrets);
    if (!sealed) return std::unexpected(sealed.error());
    auto st = tx.connection().prepare(
        "INSERT INTO pairings (pairing_id, role, contact_id, sealed, invite_id, expires_at, our_mailbox, peer_mailbox, "
        "state, created_at, invite) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) ON CONFLICT (pairing_id) DO "
        "UPDATE SET role = excluded.role, contact_id = excluded.contact_id, sealed = excluded.sealed, invite_id = "
        "excluded.invite_id, expires_at = excluded.expires_at, our_mailbox = excluded.our_mailbox, peer_mailbox = "
        "excluded.peer_mailbox, state = excluded.state, created_at = excluded.created_at, invite = excluded.invite");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, pid));
    KORVO_TRY(st->bind_text(2, to_text(r.role)));
    KORVO_TRY(st->bind_blob(3, r.contact_id));
    KORVO_TRY(st->bind_blob(4, *sealed));
    KORVO_TRY(st->bind_blob(5, iid));
    KORVO_TRY(st->bind_i64(6, *time_to_nanos(r.expires_at)));
    KORVO_TRY(st->bind_text(7, r.our_mailbox));
    KORVO_TRY(st->bind_opt_text(8, r.peer_mailbox));
    KORVO_TRY(st->bind_text(9, to_text(r.state)));
    KORVO_TRY(st->bind_i64(10, *time_to_nanos(r.created_at)));
    KORVO_TRY(st->bind_blob(11, r.invite));
    return st->run();
}

StoreResult<std::optional<PairingRecord>> get_pairing(StoreTx& tx, const PairingId& id) {
    return one_pairing(tx, kPairingById, id);
}

StoreResult<std::optional<PairingRecord>> get_pairing_by_invite(StoreTx& tx, const InviteId& key) {
    return one_pairing(tx, kPairingByInvite, key);
}

// One row that cannot be decoded or opened fails the whole list; there is no damaged entry here as
// there is for contacts.
StoreResult<std::vector<PairingRecord>> list_pairings(StoreTx& tx) {
    auto st = tx.connection().prepare("SELECT " + std::string(kPairingColumns) +
                                      " FROM pairings ORDER BY created_at, pairing_id");
    if (!st) return std::unexpected(st.error());
    std::vector<PairingRecord> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto r = decode_pairing(tx, *st);
        if (!r) return std::unexpected(r.error());
        out.push_back(std::move(*r));
    }
}

StoreResult<bool> delete_pairing(StoreTx& tx, const PairingId& id) {
    auto st = tx.connection().prepare("DELETE FROM pairings WHERE pairing_id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, id));
    KORVO_TRY(st->run());
    return st->changes() > 0;
}

StoreResult<std::uint64_t> purge_expired_pairings(StoreTx& tx, const Timestamp& now) {
    auto at = time_to_nanos(now);
    if (!at) return std::unexpected(at.error());
    // A pairing expires at its exact time: with now at 100, rows at 99 and 100 are deleted and one
    // at 101 stays. prune_contact_seen keeps the row that equals its cutoff.
    auto st = tx.connection().prepare("DELETE FROM pairings WHERE expires_at <= ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, *at));
    KORVO_TRY(st->run());
    return static_cast<std::uint64_t>(st->changes());
}

// Replaces the mailbox row of a contact that must already be stored; otherwise the result is a
// missing-record error and nothing is written.
StoreResult<void> put_contact_mailboxes(StoreTx& tx, const MailboxRecord& r) {
    auto known = exists(tx, "SELECT EXISTS (SELECT 1 FROM contacts WHERE contact_id = ?1)",
                        [&](detail::Stmt& s, int i) { return s.bind_blob(i, r.contact_id); });
    if (!known) return std::unexpected(known.error());
    if (!*known) return std::unexpected(StoreError::missing(RecordKind::Contact));
    // Stays empty without a previous home, so prev_until becomes NULL together with the other
    // three prev columns, and an update erases a previous home saved before.
    std::optional<std::int64_t> until;
    if (r.previous) {
        auto n = time_to_nanos(r.previous->until);
        if (!n) return std::unexpected(n.error());
        until = *n;
    }
    auto st = tx.connection().prepare(
        "INSERT INTO contact_mailboxes (contact_id, peer_mailbox, our_mailbox, home_relay, onion, prev_relay, "
        "prev_peer_mailbox, prev_our_mailbox, prev_until) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (contact_id) DO UPDATE SET peer_mailbox = excluded.peer_mailbox, our_mailbox = "
        "excluded.our_mailbox, home_relay = excluded.home_relay, onion = excluded.onion, prev_relay = "
        "excluded.prev_relay, prev_peer_mailbox = excluded.prev_peer_mailbox, prev_our_mailbox = "
        "excluded.prev_our_mailbox, prev_until = excluded.prev_until");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, r.contact_id));
    KORVO_TRY(st->bind_text(2, r.peer_mailbox));
    KORVO_TRY(st->bind_text(3, r.our_mailbox));
    KORVO_TRY(st->bind_text(4, r.home_relay));
    KORVO_TRY(st->bind_opt_text(5, r.onion));
    if (r.previous) {
        KORVO_TRY(st->bind_text(6, r.previous->relay));
        KORVO_TRY(st->bind_text(7, r.previous->peer_mailbox));
        KORVO_TRY(st->bind_text(8, r.previous->our_mailbox));
    } else {
        KORVO_TRY(st->bind_null(6));
        KORVO_TRY(st->bind_null(7));
        KORVO_TRY(st->bind_null(8));
    }
    KORVO_TRY(st->bind_opt_i64(9, until));
    return st->run();
}

StoreResult<std::optional<MailboxRecord>> get_contact_mailboxes(StoreTx& tx, const ContactId& id) {
    auto st = tx.connection().prepare(
        "SELECT peer_mailbox, our_mailbox, home_relay, onion, prev_relay, prev_peer_mailbox, prev_our_mailbox, "
        "prev_until FROM contact_mailboxes WHERE contact_id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, id));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<MailboxRecord>{};
    // The values fill the fields in declaration order: the id the caller passed, the peer's
    // mailbox, ours and the home relay. Onion and previous start empty and are set below if the
    // row has them.
    MailboxRecord r{id, st->text(0), st->text(1), st->text(2), std::nullopt, std::nullopt};
    if (!st->is_null(3)) r.onion = st->text(3);
    // The previous home is kept only whole: all four columns or none.
    if (!st->is_null(4) && !st->is_null(5) && !st->is_null(6) && st->type(7) == SQLITE_INTEGER) {
        r.previous = PreviousHome{st->text(4), st->text(5), st->text(6), time_from_nanos(st->i64(7))};
    }
    return std::optional<MailboxRecord>(std::move(r));
}

}  // namespace korvo::store::contacts

namespace korvo::store::contacts {

// Removes the unpaid pending invoices linked to a contact, along with one setting for each, and
// returns their ids. Paid ones are kept. An error part-way leaves the earlier deletes in the open
// transaction, so the caller has to roll back to undo them.
StoreResult<std::vector<SlateId>> drop_contact_invoices(StoreTx& tx, const ContactId& id) {
    std::vector<SlateId> ids;
    {
        // The ids are collected first, and the inner scope ends this statement before any delete
        // runs. Deleting from pending_invoices while still stepping through it would leave it
        // unclear which rows the query goes on to return.
        auto st = tx.connection().prepare(
            "SELECT p.slate_id FROM pending_invoices p JOIN contact_slates c ON c.slate_id = p.slate_id "
            "WHERE c.contact_id = ?1 AND p.status != 'paid' ORDER BY p.slate_id");
        if (!st) return std::unexpected(st.error());
        KORVO_TRY(st->bind_blob(1, id));
        for (;;) {
            auto row = st->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            auto b = st->blob(0);
            if (b.size() != 16) return std::unexpected(StoreError::corrupt(RecordKind::PendingInvoice, "slate id"));
            SlateId s{};
            std::copy(b.begin(), b.end(), s.begin());
            ids.push_back(s);
        }
    }
    for (const auto& s : ids) {
        auto del = tx.connection().prepare("DELETE FROM pending_invoices WHERE slate_id = ?1");
        if (!del) return std::unexpected(del.error());
        KORVO_TRY(del->bind_blob(1, s));
        KORVO_TRY(del->run());
        const auto h = crypto::to_hex(s);
        // The 16 bytes give 32 hex digits, cut at 8, 12, 16 and 20 into groups of 8, 4, 4, 4 and
        // 12. The setting's name ends in this hyphenated form, so plain hex would not match it.
        const std::string hyphenated =
            h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
        KORVO_TRY(tx.delete_setting(std::string(settings_keys::kContactInvoice) + hyphenated));
    }
    return ids;
}

}  // namespace korvo::store::contacts

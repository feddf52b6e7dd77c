/*
 * Looks up single facts and account-wide lists, and records what is known about a peer's support.
 * Apart from set_peer_capability, which merges new knowledge into the stored row and evicts the
 * oldest rows when the table is full, the functions only read. Stored values are checked before
 * they are narrowed or copied, and a missing row gives an empty optional or false where a
 * malformed one usually gives an error. Imported transactions are put together from two tables:
 * their rows first, then their messages, matched by transaction id.
 */
#include "korvo/store/extra_lookups.hpp"

#include "korvo/store/codec.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store::extra {

// No row means the slate has no contact, while a row with a bad id is reported as corrupt.
StoreResult<std::optional<ContactId>> contact_of_slate(StoreTx& tx, const SlateId& slate_id) {
    auto st = tx.connection().prepare("SELECT contact_id FROM contact_slates WHERE slate_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, crypto::ByteView(slate_id.data(), slate_id.size())); !b) {
        return std::unexpected(b.error());
    }
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<ContactId>{};
    auto blob = st->blob(0);
    ContactId id{};
    // Must precede the copy, since id has room for exactly its own width.
    if (st->type(0) != SQLITE_BLOB || blob.size() != id.size()) {
        return std::unexpected(StoreError::corrupt(RecordKind::Contact, "contact id"));
    }
    std::copy(blob.begin(), blob.end(), id.begin());
    return std::optional<ContactId>{id};
}

namespace {
// The values that may be stored. The combined one is included because merging in
// set_peer_capability can produce it.
bool known_support(std::string_view s) noexcept {
    return s == kSupportKorvo || s == kSupportNoInvoices || s == kSupportKorvoNoInvoices;
}
}  // namespace

// The combined value answers true here and in support_refuses_invoices, which lets a merge treat
// the two facts separately. Text that is not recognised answers false in both.
bool support_runs_korvo(std::string_view support) noexcept {
    return support == kSupportKorvo || support == kSupportKorvoNoInvoices;
}
bool support_refuses_invoices(std::string_view support) noexcept {
    return support == kSupportNoInvoices || support == kSupportKorvoNoInvoices;
}

// Unrecognised support text is an error. As set_peer_capability reads through this function first,
// it also fails on such a row and does not overwrite it.
StoreResult<std::optional<PeerCapabilityRow>> peer_capability(StoreTx& tx, std::string_view key) {
    auto st = tx.connection().prepare("SELECT key, support, learned_at FROM peer_capabilities WHERE key = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_text(1, key); !b) return std::unexpected(b.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<PeerCapabilityRow>{};
    PeerCapabilityRow r{st->text(0), st->text(1), time_from_nanos(st->i64(2))};
    if (!known_support(r.support)) return std::unexpected(StoreError::corrupt(RecordKind::PeerCapability, "support"));
    return std::optional<PeerCapabilityRow>{std::move(r)};
}

// Adds one fact about a peer to what is stored. Facts accumulate: a peer stored as kSupportKorvo
// and now reported as kSupportNoInvoices has both flags true and becomes kSupportKorvoNoInvoices.
// No call here takes a fact away again.
StoreResult<void> set_peer_capability(StoreTx& tx, const PeerCapabilityRow& row) {
    // Callers report one fact at a time, so the combined value is refused as input although it is
    // a valid stored value.
    if (row.support != kSupportKorvo && row.support != kSupportNoInvoices) {
        return std::unexpected(StoreError::invalid_status(RecordKind::PeerCapability));
    }
    auto learned = time_to_nanos(row.learned_at);
    if (!learned) return std::unexpected(learned.error());
    // Read before the cap is checked because a known key is updated in place and needs no room.
    // The cap, and with it the eviction, concerns new keys only.
    auto known = peer_capability(tx, row.key);
    if (!known) return std::unexpected(known.error());
    std::string support = row.support;
    if (*known) {
        const bool korvo = support_runs_korvo((*known)->support) || support_runs_korvo(row.support);
        const bool no_invoices = support_refuses_invoices((*known)->support) || support_refuses_invoices(row.support);
        // At least one flag is true, since row.support passed the check above. Reaching the last
        // branch therefore means that no_invoices alone is set.
        support = std::string(korvo && no_invoices ? kSupportKorvoNoInvoices
                              : korvo              ? kSupportKorvo
                                                   : kSupportNoInvoices);
    } else {
        auto count = tx.connection().prepare("SELECT COUNT(*) FROM peer_capabilities");
        if (!count) return std::unexpected(count.error());
        auto c = count->step();
        if (!c) return std::unexpected(c.error());
        if (*c && count->i64(0) >= static_cast<std::int64_t>(kMaxPeerCapabilities)) {
            // The rows learned longest ago go first, with the key settling equal times. An update
            // refreshes learned_at, so peers heard from lately outlast quiet ones.
            auto evict = tx.connection().prepare(
                "DELETE FROM peer_capabilities WHERE key IN "
                "(SELECT key FROM peer_capabilities ORDER BY learned_at, key LIMIT ?1)");
            if (!evict) return std::unexpected(evict.error());
            // Leaves one place free for the insert below. With a cap of 100 and 100 rows, 1 is
            // evicted; with 103 rows, 103 - 100 + 1 = 4 go, which leaves 99 and makes 100 after
            // the insert.
            const auto over = count->i64(0) - static_cast<std::int64_t>(kMaxPeerCapabilities) + 1;
            if (auto b = evict->bind_i64(1, over); !b) return std::unexpected(b.error());
            if (auto r = evict->run(); !r) return r;
        }
    }
    auto st = tx.connection().prepare(
        "INSERT INTO peer_capabilities (key, support, learned_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (key) DO UPDATE SET support = excluded.support, learned_at = excluded.learned_at");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_text(1, row.key); !b) return std::unexpected(b.error());
    // Binds the merged value and not row.support, which would drop the fact already stored.
    if (auto b = st->bind_text(2, support); !b) return std::unexpected(b.error());
    if (auto b = st->bind_i64(3, *learned); !b) return std::unexpected(b.error());
    return st->run();
}

// The row's numbers are checked while still signed 64-bit integers, as SQLite returns them, and
// cast to unsigned types afterwards. The commitment in the result is the argument, which the WHERE
// clause has matched.
StoreResult<std::optional<ImportedOutputRow>> imported_output(StoreTx& tx, const CommitmentBytes& commitment) {
    auto st =
        tx.connection().prepare("SELECT tx_id, status, height, amount FROM imported_outputs WHERE commitment = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, crypto::ByteView(commitment.data(), commitment.size())); !b) {
        return std::unexpected(b.error());
    }
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<ImportedOutputRow>{};
    constexpr auto rk = RecordKind::ImportedOutput;
    // The id must fit 32 bits: 4294967295 passes and 4294967296 is corrupt. Without the check the
    // cast would wrap it to 0, which could name another transaction.
    if (st->i64(0) < 0 || st->i64(0) > 0xFFFFFFFFLL) return std::unexpected(StoreError::corrupt(rk, "tx id"));
    auto status = from_text<ImportedOutputStatus>(st->text(1), rk, "status");
    if (!status) return std::unexpected(status.error());
    // A negative height or amount would become a huge number in the unsigned cast below.
    if (st->i64(2) < 0) return std::unexpected(StoreError::corrupt(rk, "height"));
    if (st->i64(3) < 0) return std::unexpected(StoreError::corrupt(rk, "amount"));
    return std::optional<ImportedOutputRow>{ImportedOutputRow{commitment, static_cast<std::uint32_t>(st->i64(0)),
                                                              *status, static_cast<std::uint64_t>(st->i64(2)),
                                                              static_cast<std::uint64_t>(st->i64(3))}};
}

// EXISTS can stop at the first row it finds, so the cost does not grow with the table as a count
// would.
StoreResult<bool> has_imported_outputs(StoreTx& tx) {
    auto st = tx.connection().prepare("SELECT EXISTS (SELECT 1 FROM imported_outputs)");
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    return *row && st->i64(0) != 0;
}

// Tests the storage type and not the value. SQLite can hold text or NULL in either time column,
// and typeof then differs from 'integer', so one bad column is enough to list the transaction.
StoreResult<std::vector<std::uint32_t>> transactions_with_unreadable_times(StoreTx& tx, std::uint32_t account) {
    auto st = tx.connection().prepare(
        "SELECT id FROM transactions WHERE account = ?1 AND "
        "(typeof(created_at) <> 'integer' OR typeof(updated_at) <> 'integer') ORDER BY id");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_i64(1, account); !b) return std::unexpected(b.error());
    std::vector<std::uint32_t> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        out.push_back(static_cast<std::uint32_t>(st->i64(0)));
    }
    return out;
}

// The same test for one transaction. An unknown id yields no row and gives false, so false does
// not prove that the transaction exists.
StoreResult<bool> transaction_time_unreadable(StoreTx& tx, std::uint32_t id) {
    auto st = tx.connection().prepare(
        "SELECT typeof(created_at) <> 'integer' OR typeof(updated_at) <> 'integer' FROM transactions WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_i64(1, id); !b) return std::unexpected(b.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    return *row && st->i64(0) != 0;
}

namespace {

// Shared by rows and messages, so a damaged message is reported as damage to the imported
// transaction it belongs to.
constexpr auto kImportedRk = RecordKind::ImportedTransaction;

/// An imported_transactions row selected with its tx_id first, without its messages.
StoreResult<ImportedTransactionRow> read_imported_row(const detail::Stmt& st) {
    using namespace detail;
    // Reading starts at column 1 because column 0 holds the tx_id, which the account-wide list
    // takes itself. Both SELECTs that feed this helper must keep the same column order.
    constexpr auto rk = kImportedRk;
    ImportedTransactionRow r;
    auto source = col_u32(st, 1, rk, "source id");
    if (!source) return std::unexpected(source.error());
    r.source_id = *source;
    auto kind = col_enum<ImportedTxKind>(st, 2, rk, "kind");
    if (!kind) return std::unexpected(kind.error());
    r.kind = *kind;
    auto slate = col_opt_fixed<16>(st, 3, rk, "slate id");
    if (!slate) return std::unexpected(slate.error());
    r.slate_id = *slate;
    // This time and the two heights further down come from helpers that give an optional and no
    // error, so they cannot fail the row.
    r.confirmed_at = col_opt_time(st, 4);
    auto inputs = col_u32(st, 5, rk, "input count");
    if (!inputs) return std::unexpected(inputs.error());
    r.input_count = *inputs;
    auto outputs = col_u32(st, 6, rk, "output count");
    if (!outputs) return std::unexpected(outputs.error());
    r.output_count = *outputs;
    // NULL leaves the excess unset and any other type but a blob is corrupt. The length is not
    // checked here.
    if (!st.is_null(7)) {
        if (st.type(7) != SQLITE_BLOB) return std::unexpected(StoreError::corrupt(rk, "kernel excess"));
        auto b = st.blob(7);
        r.kernel_excess = crypto::Bytes(b.begin(), b.end());
    }
    r.kernel_lookup_min_height = col_opt_u64(st, 8);
    r.ttl_cutoff_height = col_opt_u64(st, 9);
    auto check = col_enum<ChainCheck>(st, 10, rk, "chain check");
    if (!check) return std::unexpected(check.error());
    r.chain_check = *check;
    return r;
}

/// An imported_messages row selected as (tx_id, participant, text).
StoreResult<ImportedMessageRow> read_imported_message(const detail::Stmt& st) {
    auto participant = detail::col_u32(st, 1, kImportedRk, "message participant");
    if (!participant) return std::unexpected(participant.error());
    // Only 0 and 1 are accepted. The check comes before the cast to 8 bits, where 256 would turn
    // into 0.
    if (*participant > 1) return std::unexpected(StoreError::corrupt(kImportedRk, "message participant"));
    if (st.type(2) != SQLITE_TEXT) return std::unexpected(StoreError::corrupt(kImportedRk, "message text"));
    return ImportedMessageRow{static_cast<std::uint8_t>(*participant), st.text(2)};
}

}  // namespace

// Reads the row first and its messages second, so an unknown id returns without the second query.
// A damaged message fails the whole lookup.
StoreResult<std::optional<ImportedTransactionRow>> get_imported_transaction(StoreTx& tx, std::uint32_t tx_id) {
    auto st = tx.connection().prepare(
        "SELECT tx_id, source_id, kind, slate_id, confirmed_at, input_count, output_count, kernel_excess, "
        "kernel_lookup_min_height, ttl_cutoff_height, chain_check FROM imported_transactions WHERE tx_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_i64(1, tx_id); !b) return std::unexpected(b.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<ImportedTransactionRow>{};
    auto r = read_imported_row(*st);
    if (!r) return std::unexpected(r.error());

    // Position order is the order in which the messages end up in the result.
    auto msgs = tx.connection().prepare(
        "SELECT tx_id, participant, text FROM imported_messages WHERE tx_id = ?1 ORDER BY position");
    if (!msgs) return std::unexpected(msgs.error());
    if (auto b = msgs->bind_i64(1, tx_id); !b) return std::unexpected(b.error());
    for (;;) {
        auto m = msgs->step();
        if (!m) return std::unexpected(m.error());
        if (!*m) break;
        auto message = read_imported_message(*msgs);
        if (!message) return std::unexpected(message.error());
        r->messages.push_back(std::move(*message));
    }
    return std::optional<ImportedTransactionRow>{std::move(*r)};
}

// The account is known only to the transactions table, hence the join. Two queries serve the whole
// account, in place of one message query for each transaction.
StoreResult<std::vector<std::pair<std::uint32_t, ImportedTransactionRow>>> list_account_imported_transactions(
    StoreTx& tx, std::uint32_t account) {
    auto st = tx.connection().prepare(
        "SELECT i.tx_id, i.source_id, i.kind, i.slate_id, i.confirmed_at, i.input_count, i.output_count, "
        "i.kernel_excess, i.kernel_lookup_min_height, i.ttl_cutoff_height, i.chain_check FROM imported_transactions i "
        "JOIN transactions t ON t.id = i.tx_id WHERE t.account = ?1 ORDER BY i.tx_id");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_i64(1, account); !b) return std::unexpected(b.error());
    std::vector<std::pair<std::uint32_t, ImportedTransactionRow>> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto r = read_imported_row(*st);
        if (!r) return std::unexpected(r.error());
        out.emplace_back(static_cast<std::uint32_t>(st->i64(0)), std::move(*r));
    }
    if (out.empty()) return out;
    // The messages of all of them in one pass, in (tx_id, position) order,
    // as the rows are in tx_id order.
    auto msgs = tx.connection().prepare(
        "SELECT m.tx_id, m.participant, m.text FROM imported_messages m JOIN transactions t ON t.id = m.tx_id "
        "WHERE t.account = ?1 ORDER BY m.tx_id, m.position");
    if (!msgs) return std::unexpected(msgs.error());
    if (auto b = msgs->bind_i64(1, account); !b) return std::unexpected(b.error());
    // Moves forward only, which works because both queries sort by tx_id. The vector must not grow
    // from here on, or the iterator could become invalid.
    auto at = out.begin();
    for (;;) {
        auto m = msgs->step();
        if (!m) return std::unexpected(m.error());
        if (!*m) break;
        // Kept at 64 bits, so an out-of-range id is compared as it is and not wrapped onto a real
        // one.
        const auto id = msgs->i64(0);
        while (at != out.end() && static_cast<std::int64_t>(at->first) < id) ++at;
        // The messages still to come have ids at least as large, so none of them can match a row.
        if (at == out.end()) break;
        // A message whose transaction has no imported row is passed over. With rows 3 and 7 and
        // messages for 3, 5 and 7, the message for 5 moves the iterator to 7 and is skipped, and
        // the one for 7 then matches.
        if (static_cast<std::int64_t>(at->first) != id) continue;
        auto message = read_imported_message(*msgs);
        if (!message) return std::unexpected(message.error());
        at->second.messages.push_back(std::move(*message));
    }
    return out;
}

// Returns one entry for each transaction of the account, even when both extra columns are empty.
// The id order lets the list be walked beside another one sorted by id.
StoreResult<std::vector<TransactionListExtras>> list_account_transaction_extras(StoreTx& tx, std::uint32_t account) {
    auto st = tx.connection().prepare(
        "SELECT id, confirmed_height, counterparty FROM transactions WHERE account = ?1 ORDER BY id");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_i64(1, account); !b) return std::unexpected(b.error());
    std::vector<TransactionListExtras> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        out.push_back(
            {static_cast<std::uint32_t>(st->i64(0)), detail::col_opt_u64(*st, 1), detail::col_opt_text(*st, 2)});
    }
    return out;
}

// Lists the outputs of all accounts in commitment order. Bad values in a row do not stop the list:
// an unreadable commitment drops the row, and the other columns just stay unset.
StoreResult<std::vector<HeldOutputRow>> list_held_outputs(StoreTx& tx) {
    auto st = tx.connection().prepare("SELECT commitment, features, tx_id FROM outputs ORDER BY commitment");
    if (!st) return std::unexpected(st.error());
    std::vector<HeldOutputRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // A commitment of another width is never looked up; features or a
        // transaction out of range are told by their row's lookup.
        auto c = detail::col_fixed<33>(*st, 0, RecordKind::Output, "commitment");
        if (!c) continue;
        HeldOutputRow r{*c, std::nullopt, std::nullopt};
        // Out-of-range features stay unset; a plain cast would turn 300 into 44 and pass it off as
        // a real value.
        if (st->type(1) == SQLITE_INTEGER && st->i64(1) >= 0 && st->i64(1) <= 255)
            r.features = static_cast<std::uint8_t>(st->i64(1));
        // A NULL and a malformed id both leave tx_id empty here, because the helper's error is not
        // passed on.
        if (auto id = detail::col_opt_u32(*st, 2, RecordKind::Output, "transaction")) r.tx_id = *id;
        out.push_back(r);
    }
    return out;
}

}  // namespace korvo::store::extra

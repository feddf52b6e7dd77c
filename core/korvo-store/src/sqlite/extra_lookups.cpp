#include "korvo/store/extra_lookups.hpp"

#include "korvo/store/codec.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store::extra {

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
    if (st->type(0) != SQLITE_BLOB || blob.size() != id.size()) {
        return std::unexpected(StoreError::corrupt(RecordKind::Contact, "contact id"));
    }
    std::copy(blob.begin(), blob.end(), id.begin());
    return std::optional<ContactId>{id};
}

namespace {
bool known_support(std::string_view s) noexcept {
    return s == kSupportKorvo || s == kSupportNoInvoices || s == kSupportKorvoNoInvoices;
}
}  // namespace

bool support_runs_korvo(std::string_view support) noexcept {
    return support == kSupportKorvo || support == kSupportKorvoNoInvoices;
}
bool support_refuses_invoices(std::string_view support) noexcept {
    return support == kSupportNoInvoices || support == kSupportKorvoNoInvoices;
}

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

StoreResult<void> set_peer_capability(StoreTx& tx, const PeerCapabilityRow& row) {
    if (row.support != kSupportKorvo && row.support != kSupportNoInvoices) {
        return std::unexpected(StoreError::invalid_status(RecordKind::PeerCapability));
    }
    auto learned = time_to_nanos(row.learned_at);
    if (!learned) return std::unexpected(learned.error());
    auto known = peer_capability(tx, row.key);
    if (!known) return std::unexpected(known.error());
    std::string support = row.support;
    if (*known) {
        const bool korvo = support_runs_korvo((*known)->support) || support_runs_korvo(row.support);
        const bool no_invoices = support_refuses_invoices((*known)->support) || support_refuses_invoices(row.support);
        support = std::string(korvo && no_invoices ? kSupportKorvoNoInvoices
                              : korvo              ? kSupportKorvo
                                                   : kSupportNoInvoices);
    } else {
        auto count = tx.connection().prepare("SELECT COUNT(*) FROM peer_capabilities");
        if (!count) return std::unexpected(count.error());
        auto c = count->step();
        if (!c) return std::unexpected(c.error());
        if (*c && count->i64(0) >= static_cast<std::int64_t>(kMaxPeerCapabilities)) {
            auto evict = tx.connection().prepare(
                "DELETE FROM peer_capabilities WHERE key IN "
                "(SELECT key FROM peer_capabilities ORDER BY learned_at, key LIMIT ?1)");
            if (!evict) return std::unexpected(evict.error());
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
    if (auto b = st->bind_text(2, support); !b) return std::unexpected(b.error());
    if (auto b = st->bind_i64(3, *learned); !b) return std::unexpected(b.error());
    return st->run();
}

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
    if (st->i64(0) < 0 || st->i64(0) > 0xFFFFFFFFLL) return std::unexpected(StoreError::corrupt(rk, "tx id"));
    auto status = from_text<ImportedOutputStatus>(st->text(1), rk, "status");
    if (!status) return std::unexpected(status.error());
    if (st->i64(2) < 0) return std::unexpected(StoreError::corrupt(rk, "height"));
    if (st->i64(3) < 0) return std::unexpected(StoreError::corrupt(rk, "amount"));
    return std::optional<ImportedOutputRow>{ImportedOutputRow{commitment, static_cast<std::uint32_t>(st->i64(0)),
                                                              *status, static_cast<std::uint64_t>(st->i64(2)),
                                                              static_cast<std::uint64_t>(st->i64(3))}};
}

StoreResult<bool> has_imported_outputs(StoreTx& tx) {
    auto st = tx.connection().prepare("SELECT EXISTS (SELECT 1 FROM imported_outputs)");
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    return *row && st->i64(0) != 0;
}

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

StoreResult<std::optional<ImportedTransactionRow>> get_imported_transaction(StoreTx& tx, std::uint32_t tx_id) {
    using namespace detail;
    constexpr auto rk = RecordKind::ImportedTransaction;
    auto st = tx.connection().prepare(
        "SELECT source_id, kind, slate_id, confirmed_at, input_count, output_count, kernel_excess, "
        "kernel_lookup_min_height, ttl_cutoff_height, chain_check FROM imported_transactions WHERE tx_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_i64(1, tx_id); !b) return std::unexpected(b.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<ImportedTransactionRow>{};
    ImportedTransactionRow r;
    auto source = col_u32(*st, 0, rk, "source id");
    if (!source) return std::unexpected(source.error());
    r.source_id = *source;
    auto kind = col_enum<ImportedTxKind>(*st, 1, rk, "kind");
    if (!kind) return std::unexpected(kind.error());
    r.kind = *kind;
    auto slate = col_opt_fixed<16>(*st, 2, rk, "slate id");
    if (!slate) return std::unexpected(slate.error());
    r.slate_id = *slate;
    r.confirmed_at = col_opt_time(*st, 3);
    auto inputs = col_u32(*st, 4, rk, "input count");
    if (!inputs) return std::unexpected(inputs.error());
    r.input_count = *inputs;
    auto outputs = col_u32(*st, 5, rk, "output count");
    if (!outputs) return std::unexpected(outputs.error());
    r.output_count = *outputs;
    if (!st->is_null(6)) {
        if (st->type(6) != SQLITE_BLOB) return std::unexpected(StoreError::corrupt(rk, "kernel excess"));
        auto b = st->blob(6);
        r.kernel_excess = crypto::Bytes(b.begin(), b.end());
    }
    r.kernel_lookup_min_height = col_opt_u64(*st, 7);
    r.ttl_cutoff_height = col_opt_u64(*st, 8);
    auto check = col_enum<ChainCheck>(*st, 9, rk, "chain check");
    if (!check) return std::unexpected(check.error());
    r.chain_check = *check;

    auto msgs =
        tx.connection().prepare("SELECT participant, text FROM imported_messages WHERE tx_id = ?1 ORDER BY position");
    if (!msgs) return std::unexpected(msgs.error());
    if (auto b = msgs->bind_i64(1, tx_id); !b) return std::unexpected(b.error());
    for (;;) {
        auto m = msgs->step();
        if (!m) return std::unexpected(m.error());
        if (!*m) break;
        auto participant = col_u32(*msgs, 0, rk, "message participant");
        if (!participant) return std::unexpected(participant.error());
        if (*participant > 1) return std::unexpected(StoreError::corrupt(rk, "message participant"));
        if (msgs->type(1) != SQLITE_TEXT) return std::unexpected(StoreError::corrupt(rk, "message text"));
        r.messages.push_back({static_cast<std::uint8_t>(*participant), msgs->text(1)});
    }
    return std::optional<ImportedTransactionRow>{std::move(r)};
}

}  // namespace korvo::store::extra

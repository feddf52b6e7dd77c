#include "korvo/store/extra_lookups.hpp"

#include "korvo/store/codec.hpp"
#include "sqlite/connection.hpp"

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

StoreResult<std::optional<PeerCapabilityRow>> peer_capability(StoreTx& tx, std::string_view key) {
    auto st = tx.connection().prepare("SELECT key, support, learned_at FROM peer_capabilities WHERE key = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_text(1, key); !b) return std::unexpected(b.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<PeerCapabilityRow>{};
    PeerCapabilityRow r{st->text(0), st->text(1), time_from_nanos(st->i64(2))};
    if (r.support != kSupportKorvo && r.support != kSupportNoInvoices) {
        return std::unexpected(StoreError::corrupt(RecordKind::PeerCapability, "support"));
    }
    return std::optional<PeerCapabilityRow>{std::move(r)};
}

StoreResult<void> set_peer_capability(StoreTx& tx, const PeerCapabilityRow& row) {
    if (row.support != kSupportKorvo && row.support != kSupportNoInvoices) {
        return std::unexpected(StoreError::invalid_status(RecordKind::PeerCapability));
    }
    auto learned = time_to_nanos(row.learned_at);
    if (!learned) return std::unexpected(learned.error());
    auto st = tx.connection().prepare(
        "INSERT INTO peer_capabilities (key, support, learned_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (key) DO UPDATE SET support = excluded.support, learned_at = excluded.learned_at");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_text(1, row.key); !b) return std::unexpected(b.error());
    if (auto b = st->bind_text(2, row.support); !b) return std::unexpected(b.error());
    if (auto b = st->bind_i64(3, *learned); !b) return std::unexpected(b.error());
    return st->run();
}

StoreResult<std::optional<ImportedOutputRow>> imported_output(StoreTx& tx, const CommitmentBytes& commitment) {
    auto st = tx.connection().prepare(
        "SELECT tx_id, status, height, amount FROM imported_outputs WHERE commitment = ?1");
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

}  // namespace korvo::store::extra

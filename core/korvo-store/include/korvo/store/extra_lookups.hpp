#pragma once
// Small table operations used by the wallet's store steps: the contact a
// slate is linked to and what is known of a peer's software. They run inside
// the caller's open transaction.
#include <optional>
#include <string>
#include <string_view>

#include "korvo/store/wallet_store.hpp"

namespace korvo::store::extra {

/// "SELECT contact_id FROM contact_slates WHERE slate_id = ?1".
StoreResult<std::optional<ContactId>> contact_of_slate(StoreTx& tx, const SlateId& slate_id);

/// A peer's known support: "korvo" or "no-invoices".
struct PeerCapabilityRow {
    std::string key;
    std::string support;
    Timestamp learned_at;
    bool operator==(const PeerCapabilityRow&) const = default;
};
inline constexpr std::string_view kSupportKorvo = "korvo";
inline constexpr std::string_view kSupportNoInvoices = "no-invoices";

StoreResult<std::optional<PeerCapabilityRow>> peer_capability(StoreTx& tx, std::string_view key);
/// Inserts or replaces the row of the key; another support text is refused.
StoreResult<void> set_peer_capability(StoreTx& tx, const PeerCapabilityRow& row);

/// A row of an older wallet's imported outputs.
struct ImportedOutputRow {
    CommitmentBytes commitment{};
    std::uint32_t tx_id{0};
    ImportedOutputStatus status{ImportedOutputStatus::Unspent};
    std::uint64_t height{0};
    std::uint64_t amount{0};
    bool operator==(const ImportedOutputRow&) const = default;
};
StoreResult<std::optional<ImportedOutputRow>> imported_output(StoreTx& tx, const CommitmentBytes& commitment);

}  // namespace korvo::store::extra

#pragma once
// Small table operations used by the wallet's store steps: the contact a
// slate is linked to and what is known of a peer's software. They run inside
// the caller's open transaction.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvo/store/wallet_store.hpp"

namespace korvo::store::extra {

/// At most `limit` watch rows of transactions with ids above `after` (all
/// ids without it), by id: a share of the watch, read without the rest.
StoreResult<std::vector<std::pair<std::uint32_t, TxWatch>>> tx_watches_after(StoreTx& tx,
                                                                             std::optional<std::uint32_t> after,
                                                                             std::size_t limit);

/// "SELECT contact_id FROM contact_slates WHERE slate_id = ?1".
StoreResult<std::optional<ContactId>> contact_of_slate(StoreTx& tx, const SlateId& slate_id);

/// A peer's known support: "korvo", "no-invoices", or both facts at once
/// ("korvo,no-invoices").
struct PeerCapabilityRow {
    std::string key;
    std::string support;
    Timestamp learned_at;
    bool operator==(const PeerCapabilityRow&) const = default;
};
inline constexpr std::string_view kSupportKorvo = "korvo";
inline constexpr std::string_view kSupportNoInvoices = "no-invoices";
inline constexpr std::string_view kSupportKorvoNoInvoices = "korvo,no-invoices";
/// The most peers remembered; learning of one more forgets the one learned longest ago.
inline constexpr std::size_t kMaxPeerCapabilities = 4096;

/// Whether a support text says that the peer runs this wallet / takes no invoices.
bool support_runs_korvo(std::string_view support) noexcept;
bool support_refuses_invoices(std::string_view support) noexcept;

StoreResult<std::optional<PeerCapabilityRow>> peer_capability(StoreTx& tx, std::string_view key);
/// Adds the row's fact to what is known of the key (a fact once learned
/// stays: "korvo" and "no-invoices" together are kept as both) and stamps
/// the row with its time. At the cap a new key forgets the peer learned
/// longest ago. Another support text is refused.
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
/// Whether any imported output is stored.
StoreResult<bool> has_imported_outputs(StoreTx& tx);

/// One message of an imported transaction: participant 0 (sender) or 1.
struct ImportedMessageRow {
    std::uint8_t participant{0};
    std::string text;
    bool operator==(const ImportedMessageRow&) const = default;
};
/// A transaction's record of the legacy history import with its messages
/// in position order. The kernel excess is kept as stored (its length is
/// not checked here).
struct ImportedTransactionRow {
    std::uint32_t source_id{0};
    ImportedTxKind kind{ImportedTxKind::Coinbase};
    std::optional<SlateId> slate_id;
    std::optional<Timestamp> confirmed_at;
    std::uint32_t input_count{0};
    std::uint32_t output_count{0};
    std::optional<crypto::Bytes> kernel_excess;
    std::optional<std::uint64_t> kernel_lookup_min_height;
    std::optional<std::uint64_t> ttl_cutoff_height;
    ChainCheck chain_check{ChainCheck::Unchecked};
    std::vector<ImportedMessageRow> messages;
    bool operator==(const ImportedTransactionRow&) const = default;
};
StoreResult<std::optional<ImportedTransactionRow>> get_imported_transaction(StoreTx& tx, std::uint32_t tx_id);

/// The transactions of an account whose stored creation or update time is
/// not a number, in id order. Such a row reads its times as the epoch; the
/// listing names the problem on that row instead of failing.
StoreResult<std::vector<std::uint32_t>> transactions_with_unreadable_times(StoreTx& tx, std::uint32_t account);
/// Whether one transaction's stored creation or update time is not a number
/// (false for a transaction not stored): the same test for a single row,
/// read by its id alone.
StoreResult<bool> transaction_time_unreadable(StoreTx& tx, std::uint32_t id);

// Whole-account reads of the transaction list: each returns in one statement
// what a listing would otherwise ask of every row.

/// The imported records of an account's transactions, with their messages,
/// by transaction id.
StoreResult<std::vector<std::pair<std::uint32_t, ImportedTransactionRow>>> list_account_imported_transactions(
    StoreTx& tx, std::uint32_t account);
/// The marks of an account's transactions that have any, by transaction id.
StoreResult<std::vector<std::pair<std::uint32_t, TxMarks>>> list_account_tx_marks(StoreTx& tx, std::uint32_t account);
/// The scan records of an account's transactions, by transaction id.
StoreResult<std::vector<std::pair<std::uint32_t, ScanFindRecord>>> list_account_scan_found(StoreTx& tx,
                                                                                           std::uint32_t account);
/// A transaction's confirmed height and counterparty.
struct TransactionListExtras {
    std::uint32_t id{0};
    std::optional<std::uint64_t> confirmed_height;
    std::optional<std::string> counterparty;
    bool operator==(const TransactionListExtras&) const = default;
};
/// Those of every transaction of an account, by id.
StoreResult<std::vector<TransactionListExtras>> list_account_transaction_extras(StoreTx& tx, std::uint32_t account);
/// What the list needs of a stored output: that it is held, its features
/// (none when the stored value is out of range) and its transaction.
struct HeldOutputRow {
    CommitmentBytes commitment{};
    std::optional<std::uint8_t> features;
    std::optional<std::uint32_t> tx_id;
    bool operator==(const HeldOutputRow&) const = default;
};
/// Every stored output of every account, by commitment (a row whose
/// commitment is not 33 bytes is left out: no lookup finds it).
StoreResult<std::vector<HeldOutputRow>> list_held_outputs(StoreTx& tx);

}  // namespace korvo::store::extra

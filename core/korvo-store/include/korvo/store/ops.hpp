#pragma once
// The store interface: how wallet logic reaches the database. Each operation
// runs inside the caller's open transaction and never commits or rolls back
// by itself. A missing row is an empty result unless the operation needs it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/store/error.hpp"
#include "korvo/store/types.hpp"

namespace korvo::store {

template <typename T>
using StoreResult = std::expected<T, StoreError>;

/// A received payment over a transport whose answer slate is stored.
struct AwaitingStage {
    std::uint32_t id{0};
    std::optional<std::string> counterparty;
    bool operator==(const AwaitingStage&) const = default;
};

/// The operation groups in their slot order. The groups of pending invoices,
/// peer capabilities, imported history and contacts (slots 8 to 11) are
/// declared beside their tables.
class StoreOps {
  public:
    virtual ~StoreOps() = default;

    // 1. accounts
    virtual StoreResult<void> save_account(const AccountRecord& account) = 0;
    virtual StoreResult<std::optional<AccountRecord>> get_account(std::uint32_t index) = 0;
    virtual StoreResult<std::optional<AccountRecord>> find_account_by_label(std::string_view label) = 0;
    virtual StoreResult<std::vector<AccountRecord>> list_accounts() = 0;

    // 2. outputs
    virtual StoreResult<void> save_output(const WalletOutputRecord& output) = 0;
    virtual StoreResult<void> insert_output(const WalletOutputRecord& output) = 0;
    virtual StoreResult<std::optional<WalletOutputRecord>> get_output(const CommitmentBytes& commitment) = 0;
    virtual StoreResult<std::vector<WalletOutputRecord>> list_outputs(std::uint32_t account,
                                                                      std::optional<OutputStatus> status) = 0;
    virtual StoreResult<std::vector<WalletOutputRecord>> list_transaction_outputs(std::uint32_t tx_id) = 0;
    /// The account's outputs that are not spent, by commitment; what it
    /// reads does not grow with the spent ones.
    virtual StoreResult<std::vector<WalletOutputRecord>> list_live_outputs(std::uint32_t account) = 0;
    virtual StoreResult<void> delete_output(const CommitmentBytes& commitment) = 0;

    // 3. transactions
    virtual StoreResult<std::uint32_t> create_transaction(const TxRecord& record) = 0;
    virtual StoreResult<void> update_transaction(std::uint32_t id, const TxRecord& record) = 0;
    virtual StoreResult<std::optional<TxRecord>> get_transaction(std::uint32_t id) = 0;
    virtual StoreResult<void> delete_transaction(std::uint32_t id) = 0;
    virtual StoreResult<std::optional<TxRecord>> find_transaction_by_slate(const SlateId& slate_id,
                                                                           TxDirection direction) = 0;
    virtual StoreResult<std::vector<TxRecord>> list_transactions(std::uint32_t account) = 0;
    /// Every transaction not confirmed, cancelled or expired, by account and
    /// then by id; what it reads does not grow with the ended ones.
    virtual StoreResult<std::vector<TxRecord>> list_open_transactions() = 0;
    /// The account's outgoing transactions that were cancelled or expired
    /// and last changed in second `since_secs` or later, by id.
    virtual StoreResult<std::vector<TxRecord>> list_ended_sends(std::uint32_t account, std::int64_t since_secs) = 0;
    virtual StoreResult<void> set_confirmed_height(std::uint32_t id, std::uint64_t height) = 0;
    virtual StoreResult<std::optional<std::uint64_t>> confirmed_height(std::uint32_t id) = 0;
    virtual StoreResult<void> set_counterparty(std::uint32_t id, std::string_view text) = 0;
    virtual StoreResult<std::optional<std::string>> transaction_counterparty(std::uint32_t id) = 0;
    virtual StoreResult<std::vector<AwaitingStage>> transactions_awaiting_stage(std::string_view transport) = 0;

    // 4. slates
    virtual StoreResult<void> put_slate(const SlateRecord& slate) = 0;
    virtual StoreResult<std::optional<SlateRecord>> get_slate(const SlateId& slate_id, SlateStage stage) = 0;
    /// Whether a slate of that id and stage is stored; its bytes are not read.
    virtual StoreResult<bool> has_slate(const SlateId& slate_id, SlateStage stage) = 0;
    virtual StoreResult<std::vector<SlateRecord>> list_slates(const SlateId& slate_id) = 0;

    // 5. private contexts (sealed under the store key)
    virtual StoreResult<void> put_private_context(const SlateId& slate_id, std::uint8_t participant,
                                                  crypto::ByteView plaintext) = 0;
    virtual StoreResult<std::optional<crypto::SecretVec>> get_private_context(const SlateId& slate_id,
                                                                              std::uint8_t participant) = 0;
    virtual StoreResult<void> delete_private_context(const SlateId& slate_id, std::uint8_t participant) = 0;

    // 6. relay inbox and outbox
    virtual StoreResult<void> put_inbox_message(const InboxRecord& record) = 0;
    virtual StoreResult<std::optional<InboxRecord>> get_inbox_message(std::string_view msg_id) = 0;
    virtual StoreResult<std::uint64_t> prune_inbox(const Timestamp& cutoff) = 0;
    virtual StoreResult<std::int64_t> add_outbox_entry(const OutboxRecord& entry) = 0;
    virtual StoreResult<void> update_outbox_entry(std::int64_t id, const OutboxRecord& entry) = 0;
    virtual StoreResult<std::vector<OutboxRecord>> list_outbox(bool delivered) = 0;
    virtual StoreResult<void> delete_outbox_entry(std::int64_t id) = 0;

    // 7. settings
    virtual StoreResult<void> set_setting(std::string_view key, std::string_view value) = 0;
    virtual StoreResult<std::optional<std::string>> get_setting(std::string_view key) = 0;
    virtual StoreResult<void> delete_setting(std::string_view key) = 0;

    // 12. transaction tracking
    virtual StoreResult<TxMarks> get_tx_marks(std::uint32_t tx_id) = 0;
    virtual StoreResult<void> put_tx_marks(std::uint32_t tx_id, const TxMarks& marks) = 0;
    virtual StoreResult<std::optional<TxWatch>> get_tx_watch(std::uint32_t tx_id) = 0;
    virtual StoreResult<std::vector<std::pair<std::uint32_t, TxWatch>>> list_tx_watches() = 0;
    virtual StoreResult<void> put_tx_watch(std::uint32_t tx_id, const TxWatch& watch) = 0;
    virtual StoreResult<void> delete_tx_watch(std::uint32_t tx_id) = 0;
    virtual StoreResult<std::optional<OtherWalletSpend>> get_other_wallet_spend(std::uint32_t tx_id) = 0;
    virtual StoreResult<std::vector<std::pair<std::uint32_t, OtherWalletSpend>>> list_other_wallet_spends() = 0;
    virtual StoreResult<void> put_other_wallet_spend(std::uint32_t tx_id, const OtherWalletSpend& spend) = 0;
    virtual StoreResult<std::optional<ScanFindRecord>> get_scan_found(std::uint32_t tx_id) = 0;
    virtual StoreResult<void> put_scan_found(std::uint32_t tx_id, const ScanFindRecord& found) = 0;
};

}  // namespace korvo::store

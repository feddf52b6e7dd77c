#pragma once
// The transaction list and one transaction's details as the wallet shows
// them. A stored slate that cannot be read does not hide its row: the row
// names the problem and shows what the transaction row itself holds.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvo/store/ops.hpp"
#include "korvo/store/wallet_store.hpp"
#include "korvo/transport/errors.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/slate_facts.hpp"

namespace korvo::wallet {
class Wallet;
struct WalletEnv;
}  // namespace korvo::wallet

namespace korvo::wallet::tx_list {

enum class TxFlow : std::uint8_t { Payment, Invoice };
enum class TxOrigin : std::uint8_t { Wallet, Imported, FoundByScan, OtherWallet };

/// Whose message it is: the slate's sender or receiver.
using SlateRole = transport::ParticipantRole;
struct SlateMessage {
    SlateRole role{SlateRole::Sender};
    std::string message;
    bool operator==(const SlateMessage&) const = default;
};

/// The legacy history import's record of a transaction.
using ImportedTxKind = store::ImportedTxKind;
using ChainCheck = store::ChainCheck;
struct ImportedTx {
    std::uint32_t source_id{0};
    ImportedTxKind kind{ImportedTxKind::Coinbase};
    std::uint32_t input_count{0};
    std::uint32_t output_count{0};
    ChainCheck chain_check{ChainCheck::Unchecked};
    bool operator==(const ImportedTx&) const = default;
};

/// How a scan found a transaction.
using FoundDuring = store::ScanDuring;
struct ScanFound {
    FoundDuring during{FoundDuring::Restore};
    bool dated_by_block{false};
    bool operator==(const ScanFound&) const = default;
};

/// Times are milliseconds since the Unix epoch; commitments and kernel
/// excesses 66 lowercase hexadecimal digits.
struct TransactionDetails {
    TxId id{0};
    /// The account the transaction belongs to.
    std::uint32_t account{0};
    store::TxDirection direction{store::TxDirection::Outgoing};
    store::TxStatus status{store::TxStatus::Sent};
    std::optional<std::string> slate_id;  // hyphenated
    std::optional<std::string> transport;
    std::uint64_t amount_credited{0};
    std::uint64_t amount_debited{0};
    std::optional<std::uint64_t> fee;
    std::int64_t created_at{0};
    std::optional<std::int64_t> confirmed_at;
    std::optional<std::uint64_t> confirmed_height;
    std::optional<std::string> kernel_excess;
    std::optional<std::string> counterparty;
    std::optional<std::uint64_t> cutoff_height;
    std::optional<std::uint64_t> release_height;
    bool releasable{false};
    bool delivery_pending{false};
    std::vector<SlateMessage> messages;
    TxFlow flow{TxFlow::Payment};
    TxOrigin origin{TxOrigin::Wallet};
    std::optional<ImportedTx> imported;
    std::optional<ScanFound> found;
    /// A mining reward: an imported coinbase, or a transaction found by a
    /// scan whose found output is a coinbase output the wallet holds.
    bool coinbase{false};
    std::vector<std::string> own_outputs;
    std::vector<std::string> spent_outputs;
    std::optional<std::int64_t> sender_posted_at;
    std::optional<std::int64_t> sender_cancelled_at;
    bool other_wallet_open{false};
    /// Why part of the row could not be read (a stored slate that does not
    /// decode); absent when everything was read.
    std::optional<std::string> problem;
    bool operator==(const TransactionDetails&) const = default;
};

/// How long after the sender announced posting a received relay payment
/// shows that announcement.
inline constexpr std::int64_t kPostedRecentlySecs = 3600;

/// The facts of stored slates that came without them (rows of older files
/// until a listing keeps them), by slate id and stage, each kept with a
/// fingerprint of the stored bytes so that a replaced slate is read again.
/// A slate that does not decode is remembered as such. Safe to share
/// between threads.
class SlateFactsCache {
  public:
    /// The facts of the row (none when it does not decode).
    std::optional<SlateFacts> facts(const store::SlateRecord& row);
    /// How many rows were decoded (not taken from the cache).
    std::size_t decoded() const;

  private:
    struct Entry {
        std::string codec;
        std::size_t size{0};
        std::size_t digest{0};
        std::optional<SlateFacts> facts;
    };
    mutable std::mutex mu_;
    std::map<std::pair<store::SlateId, store::SlateStage>, Entry> entries_;
    std::size_t decoded_{0};
};

/// The details of one stored transaction, inside the caller's transaction;
/// `now` is the wallet clock at the start of the step. Slate facts come
/// from `cache` when given.
std::expected<TransactionDetails, errors::WalletError> details_of(store::StoreTx& s, const store::TxRecord& tx,
                                                                  const store::Timestamp& now,
                                                                  SlateFactsCache* cache = nullptr);

/// The store steps of the two operations: the clock first, then one read
/// transaction. "transaction {} does not exist" for a missing id; the
/// unknown-account error for a missing account.
std::expected<std::vector<TransactionDetails>, errors::WalletError> read_list(const WalletEnv& env,
                                                                              std::uint32_t account);
std::expected<TransactionDetails, errors::WalletError> read_details(const WalletEnv& env, TxId id);

boost::asio::awaitable<std::expected<std::vector<TransactionDetails>, errors::WalletError>> transactions(
    Wallet& w, std::uint32_t account);
boost::asio::awaitable<std::expected<TransactionDetails, errors::WalletError>> transaction_details(Wallet& w, TxId id);

}  // namespace korvo::wallet::tx_list

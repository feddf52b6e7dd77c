#pragma once
// The transaction list and one transaction's details as the wallet shows
// them. A stored slate that cannot be read does not hide its row: the row
// names the problem and shows what the transaction row itself holds.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvo/store/ops.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet {
class Wallet;
}

namespace korvo::wallet::tx_list {

enum class TxFlow : std::uint8_t { Payment, Invoice };
enum class TxOrigin : std::uint8_t { Wallet, Imported, FoundByScan, OtherWallet };

struct TransactionDetails {
    TxId id{0};
    store::TxDirection direction{store::TxDirection::Outgoing};
    store::TxStatus status{store::TxStatus::Sent};
    std::optional<std::string> slate_id;  // hyphenated
    std::optional<std::string> transport;
    std::uint64_t amount_credited{0};
    std::uint64_t amount_debited{0};
    std::optional<std::uint64_t> fee;
    std::int64_t created_at{0};  // milliseconds
    std::optional<std::int64_t> confirmed_at;
    std::optional<std::uint64_t> confirmed_height;
    std::optional<std::string> kernel_excess;  // 66 hex digits
    std::optional<std::string> counterparty;
    std::optional<std::uint64_t> cutoff_height;
    std::optional<std::uint64_t> release_height;
    bool releasable{false};
    bool delivery_pending{false};
    TxFlow flow{TxFlow::Payment};
    TxOrigin origin{TxOrigin::Wallet};
    std::vector<std::string> spent_outputs;
    bool other_wallet_open{false};
    /// Why part of the row could not be read (a stored slate that does not
    /// decode); absent when everything was read.
    std::optional<std::string> problem;
    bool operator==(const TransactionDetails&) const = default;
};

/// The details of one stored transaction, inside the caller's transaction.
std::expected<TransactionDetails, errors::WalletError> details_of(store::StoreOps& s, const store::TxRecord& tx);

boost::asio::awaitable<std::expected<std::vector<TransactionDetails>, errors::WalletError>> transactions(
    Wallet& w, std::uint32_t account);
boost::asio::awaitable<std::expected<TransactionDetails, errors::WalletError>> transaction_details(Wallet& w, TxId id);

}  // namespace korvo::wallet::tx_list

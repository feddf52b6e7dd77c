#pragma once
// The store steps of receiving a slate.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

/// An incoming slate as received: the id, the codec it came in and its bytes.
struct IncomingSlate {
    SlateId slate_id{};
    store::SlateStage stage{store::SlateStage::S1};
    std::string codec;
    crypto::Bytes bytes;
    std::optional<std::string> sender_address;
};
/// What the receiver's logic made of an incoming slate.
struct ReceivePlan {
    std::uint32_t account{0};
    store::WalletOutputRecord output;
    std::uint64_t amount{0};
    std::string transport;
    store::SlateRecord answer;  // stage S2 (or I2)
    crypto::SecretVec context;
    std::optional<std::int64_t> local_cutoff{};  // the height past which an unasked receipt is given up
};
struct ReceiveAnswer {
    TxId tx_id{0};
    store::SlateRecord answer;
    bool repeated{false};  // the same slate was received before: stored answer
    bool operator==(const ReceiveAnswer&) const = default;
};
using ReceiveBuilder =
    std::function<std::expected<ReceivePlan, ReceiveError>(store::StoreOps&, const IncomingSlate&, const Timestamp&)>;
/// Earlier receipt of the slate id: the stored answer for the same slate,
/// `SlateIdReused` for another slate, nullopt when new (reads only).
std::expected<std::optional<ReceiveAnswer>, ReceiveError> earlier_answer(store::StoreOps& s,
                                                                         const IncomingSlate& incoming);
/// Same as `earlier_answer` in its own read transaction.
std::expected<std::optional<ReceiveAnswer>, ReceiveError> read_receive_check(const WalletEnv& env,
                                                                             const IncomingSlate& incoming);
/// The receive's write transaction.
std::expected<ReceiveAnswer, ReceiveError> save_slate_counterparty(const WalletEnv& env, const IncomingSlate& incoming,
                                                                   const ReceiveBuilder& builder);
/// What `save_slate_counterparty` records for a new receipt, inside the
/// caller's write transaction (no check of an earlier receipt).
std::expected<ReceiveAnswer, ReceiveError> record_receipt(store::StoreOps& s, const IncomingSlate& incoming,
                                                          const ReceivePlan& plan, const Timestamp& now);

struct OpenReceipt {
    TxId tx_id{0};
    std::optional<std::string> counterparty;
    std::optional<crypto::PublicKey> sender_excess{};  // of its stored answer; none when it does not read
    bool operator==(const OpenReceipt&) const = default;
};
/// nullopt when the slate already has an incoming transaction; else the open
/// receipts on the transport whose slates are not a contact's, each with
/// the sender excess its stored answer carries.
Result<std::optional<std::vector<OpenReceipt>>> read_open_receipts(const WalletEnv& env,
                                                                   const std::optional<SlateId>& slate,
                                                                   std::string_view transport);

}  // namespace korvo::wallet::db_tasks

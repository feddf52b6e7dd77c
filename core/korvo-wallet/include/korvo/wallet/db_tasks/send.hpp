#pragma once
// The store steps of a send: its write transaction and its relay delivery.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

/// What the send logic decided, for the send's write transaction.
struct SendPlan {
    std::uint32_t account{0};
    SlateId slate_id{};
    std::vector<CommitmentBytes> inputs;  // locked by the send
    std::vector<store::WalletOutputRecord> change;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    std::string transport;
    std::optional<std::string> destination;    // a relay send queues a pending outbox entry
    std::optional<std::int64_t> local_cutoff;  // the height past which this wallet gives the send up
    store::SlateRecord slate;                  // the S1 slate
    crypto::SecretVec context;                 // the sender's private context
};
struct SendRecord {
    TxId tx_id{0};
    store::SlateRecord slate;
    std::optional<std::int64_t> outbox_id;
    bool operator==(const SendRecord&) const = default;
};
/// Logic of the send run inside the transaction: reads through the store
/// interface and returns the plan to record.
using SendBuilder = std::function<Result<SendPlan>(store::StoreOps&, const Timestamp& now)>;
/// The send's write transaction: input availability, the transaction, locked
/// inputs, change, slate, private context and a pending relay entry, all or
/// nothing. `before_commit`, when given, runs last inside the transaction
/// (an exported send writes its file there); its failure rolls all back.
Result<SendRecord> build_send(
    const WalletEnv& env, const SendBuilder& builder,
    const std::function<Result<void>(store::StoreOps&, const SendRecord&)>& before_commit = {});
/// What `build_send` records, inside the caller's write transaction: the
/// inputs (each still an unspent output of the account) locked, the change,
/// the slate, the sender's private context and, for a delivery, the
/// counterparty and a pending relay entry.
Result<SendRecord> record_send(store::StoreOps& s, const SendPlan& plan, const Timestamp& now);

/// One relay delivery attempt of a pending outbox entry.
Result<void> record_delivery_attempt(const WalletEnv& env, std::int64_t entry_id, bool delivered);

}  // namespace korvo::wallet::db_tasks

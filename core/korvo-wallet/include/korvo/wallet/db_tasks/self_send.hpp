#pragma once
// The one transaction of a self-send.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <utility>

#include "korvo/wallet/db_tasks/base.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/send.hpp"

namespace korvo::wallet::db_tasks {

/// Where a self-send failed.
enum class SelfSendStage : std::uint8_t { Selection, Building, Receiving, Finalizing };
struct SelfSendError {
    SelfSendStage stage{SelfSendStage::Selection};
    WalletError error;
    SelfSendError(SelfSendStage s, WalletError e) : stage(s), error(std::move(e)) {}
    /// A failure of the transaction frame itself.
    SelfSendError(WalletError e) : error(std::move(e)) {}  // NOLINT
    std::string message() const { return error.message(); }
};
/// The three halves of a self-send, each run inside the one transaction.
struct SelfSendSteps {
    std::function<Result<SendRecord>(store::StoreOps&, const Timestamp&)> build;
    std::function<Result<ReceiveAnswer>(store::StoreOps&, const SendRecord&, const Timestamp&)> receive;
    std::function<Result<TxId>(store::StoreOps&, const SendRecord&, const ReceiveAnswer&, const Timestamp&)> finalize;
};
/// Both halves of a self-send and its finalization commit together or not
/// at all; a failure names the stage it happened at.
std::expected<TxId, SelfSendError> self_send(const WalletEnv& env, const SelfSendSteps& steps);

}  // namespace korvo::wallet::db_tasks

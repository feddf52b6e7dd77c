#pragma once
// Self-sends: a transaction from the wallet to itself, both sides built,
// finalized and posted in one operation. Consolidate merges the smallest
// spendable outputs into one; a split makes 2 to 10 outputs of equal value;
// spending named outputs to self moves exactly those into one new output.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "korvo/wallet/payments.hpp"

namespace korvo::wallet {

/// The figures of a built self-send.
struct SelfSentTx {
    TxId tx_id{0};
    std::uint32_t inputs{0};
    /// Everything moved to self: the inputs' total less the fee.
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    /// New outputs besides the first.
    std::uint32_t change_outputs{0};
    std::uint32_t outputs{0};
    /// The receiving half's transaction.
    TxId partner_tx_id{0};
    bool operator==(const SelfSentTx&) const = default;
};

/// A self-send that failed: before anything was stored (a `SendError`), or
/// at the post step (its `FinalizeTxError`), when the built self-send stays
/// stored, finalized, for a later post or a cancel.
struct SelfSendFailure {
    std::variant<SendError, FinalizeTxError> error;
    /// The outgoing transaction, when the self-send was built.
    std::optional<TxId> built;

    std::string message() const;
    std::string chain() const;
};

namespace self_send_ops {
/// The input limit of a self-send.
inline constexpr std::uint64_t kMaxInputs = 500;
/// The transport word both halves of a self-send carry.
inline constexpr std::string_view kTransport = "self";
/// Spend exactly the named outputs (in the user's order) into one output:
/// `NoOutputsNamed`, `NamedOutputUnavailable` for one not spendable or named
/// twice (its position from 0), `TooHeavy`, `NotEnoughFunds` unless the
/// total exceeds the fee.
std::expected<SpendPlan, SelectionError> plan_named(std::span<const store::WalletOutputRecord> spendable,
                                                    std::span<const store::CommitmentBytes> named, std::uint64_t base);
}  // namespace self_send_ops

/// Consolidate (`outputs` 0) or split into 2 to 10 outputs.
boost::asio::awaitable<std::expected<SelfSentTx, SelfSendFailure>> self_send(Wallet& w, std::uint64_t outputs,
                                                                             std::uint64_t minimum_confirmations);
/// Spends the named outputs (33-byte commitments) into one new output.
boost::asio::awaitable<std::expected<SelfSentTx, SelfSendFailure>> spend_outputs_to_self(
    Wallet& w, std::vector<store::CommitmentBytes> named, std::uint64_t minimum_confirmations);

}  // namespace korvo::wallet

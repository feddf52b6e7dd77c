#pragma once
// The parts of building a payment that send, self-send and invoice payment
// share: choosing the inputs, the keys of inputs and change, the signed
// message, and the sender's and receiver's work inside a write transaction.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/send.hpp"
#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet/payments.hpp"
#include "ops/common.hpp"

namespace korvo::wallet::ops {

/// The sides of a registered transport that a target needs.
struct TransportSides {
    const transport::SlateFiles* exporter{nullptr};
    SlateDeliverer* deliverer{nullptr};
    transport::TransportHandle handle;
};
/// `UnknownTransport`, or `CannotDeliver` / `CannotExport` when the target
/// needs the side the transport lacks.
std::expected<TransportSides, SendError> find_transport(const Wallet& w, const SlateTarget& target);

/// A plan over the spendable candidates, sorted by value.
using Planner =
    std::function<std::expected<SpendPlan, SelectionError>(std::span<const store::WalletOutputRecord> sorted)>;

/// The spendable outputs of the account at the tip (the larger of the
/// requested and the stored minimum confirmations, the excluded ones
/// dropped), sorted by value, planned with `plan` over derivable inputs.
std::expected<SpendPlan, SendError> plan_spend(store::StoreOps& s, const keychain::Keychain& keys,
                                               const SendParams& params, std::uint64_t tip, const Planner& plan);

/// The sender's half of a planned spend: each input's key checked against
/// its stored commitment, the change outputs with their proofs under fresh
/// keys, and the blinding factors of both.
struct SpendKeys {
    std::vector<transport::Input> inputs;
    std::vector<store::CommitmentBytes> locked;
    std::vector<transport::Output> outputs;
    std::vector<store::WalletOutputRecord> change_rows;
    std::vector<crypto::SecretKey> positive;  // change
    std::vector<crypto::SecretKey> negative;  // inputs
};
std::expected<SpendKeys, SendError> spend_keys(store::StoreOps& s, const OpenWallet& open, const SpendPlan& plan,
                                               std::uint32_t account, std::uint64_t tip);

/// The first filled participant slot (sender, then receiver) whose message
/// signature does not verify: its role word and the failure's text.
std::optional<std::pair<std::string, std::string>> unverified_message(const transport::Slate& slate);

/// A participant message signed with the participant's excess.
std::expected<transport::ParticipantMessage, SendError> signed_message(std::string_view text,
                                                                       const crypto::SecretKey& excess,
                                                                       const crypto::SecretKey& message_nonce);

/// The send's work inside its write transaction. Failures that are not
/// wallet errors are kept in `failure` (the frame only carries wallet errors).
struct SendBuild {
    std::shared_ptr<const OpenWallet> open;
    SendParams params;
    SlateTarget target;
    std::uint64_t tip{0};
    std::shared_ptr<const SlateMaterial> material;
    /// The plan of the spend; empty: a payment of `params.amount`.
    Planner planner{};
    /// The reply key a slate file carries, when the wallet has one for it.
    std::optional<transport::ReplyKey> reply_key{};
    std::shared_ptr<std::optional<SendError>> failure = std::make_shared<std::optional<SendError>>();
    std::shared_ptr<transport::SlatePayload> payload = std::make_shared<transport::SlatePayload>();
    std::shared_ptr<std::pair<std::uint64_t, std::uint64_t>> amounts =
        std::make_shared<std::pair<std::uint64_t, std::uint64_t>>();
    /// The number of inputs and new outputs of the built slate.
    std::shared_ptr<std::pair<std::uint32_t, std::uint32_t>> shape =
        std::make_shared<std::pair<std::uint32_t, std::uint32_t>>();

    db_tasks::Result<db_tasks::SendPlan> fail(SendError e) const;
    db_tasks::Result<db_tasks::SendPlan> operator()(store::StoreOps& s, const store::Timestamp&) const;
};

/// The receiver's work inside the write transaction.
struct ReceiveBuild {
    std::shared_ptr<const OpenWallet> open;
    transport::Slate slate;
    std::string transport;
    std::uint16_t header_version{0};
    std::shared_ptr<LockedRandom> rng;
    std::shared_ptr<std::optional<ReceiveError>> failure = std::make_shared<std::optional<ReceiveError>>();
    std::optional<std::int64_t> local_cutoff{};  // an unasked receipt's: the plan's

    std::expected<db_tasks::ReceivePlan, db_tasks::ReceiveError> fail(ReceiveError e) const;
    std::expected<db_tasks::ReceivePlan, db_tasks::ReceiveError> operator()(store::StoreOps& s,
                                                                            const db_tasks::IncomingSlate&,
                                                                            const store::Timestamp&) const;
};

}  // namespace korvo::wallet::ops

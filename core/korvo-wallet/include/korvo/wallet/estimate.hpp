#pragma once
// The fee rule, the weight limit, input selection and change, and the fee
// estimates built on them. The send, the self-send and the estimates all
// plan with these functions, so an estimate is what a send would do.
#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvo/keychain/keychain.hpp"
#include "korvo/store/types.hpp"
#include "korvo/wallet/op_errors.hpp"

namespace korvo::wallet {

class Wallet;

enum class SelectionStrategy : std::uint8_t { Smallest = 0, All = 1 };

/// The request of a new outgoing transaction.
struct SendParams {
    std::optional<std::uint64_t> lock_offset;
    std::optional<std::uint64_t> time_to_live;
    /// Blocks from the tip after which this wallet gives the send up even
    /// when the slate itself carries no (or a later) TTL cutoff.
    std::optional<std::uint64_t> local_expiry;
    std::vector<store::CommitmentBytes> excluded;
    std::optional<std::string> message;
    std::uint64_t max_inputs{500};
    std::uint64_t change_outputs{1};
    std::uint64_t amount{0};
    std::uint64_t minimum_confirmations{1};
    std::uint64_t reserved{0};
    std::uint32_t account{0};
    SelectionStrategy strategy{SelectionStrategy::Smallest};
    std::optional<std::array<std::uint8_t, 32>> proof_receiver;
};

/// What a planned send costs.
struct FeeEstimate {
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    std::uint32_t inputs{0};
    std::uint64_t change{0};
    std::uint64_t locked{0};
    std::uint32_t change_outputs{0};
    bool operator==(const FeeEstimate&) const = default;
};

/// The chosen inputs, the change values, the amount, the fee and the inputs' sum.
struct SpendPlan {
    std::vector<store::WalletOutputRecord> inputs;
    std::vector<std::uint64_t> change;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    std::uint64_t total{0};
};

namespace selection {

inline constexpr std::uint64_t kMaxWeight = 39976;
inline constexpr std::uint64_t kMaxChangeOutputs = 10;
inline constexpr std::size_t kMaxExcluded = 500;
inline constexpr std::uint64_t kMaxSplitOutputs = 10;

/// The numeric options of a send or an estimate: at most 500 excluded
/// outputs, 1 to 10 change outputs (`InvalidOption` with the rule's text).
std::expected<void, SendError> check_send_options(const SendParams& p);
/// The output count of a self-send: 0 (consolidate) or a split of 2 to 10.
std::expected<void, SendError> check_split(std::uint64_t outputs);

/// base x max(1, 4 x outputs + kernels - inputs); Arithmetic on overflow.
std::expected<std::uint64_t, SelectionError> tx_fee(std::uint64_t inputs, std::uint64_t outputs, std::uint64_t kernels,
                                                    std::uint64_t base);
/// inputs + 21 x outputs + 3 x kernels, saturating.
std::uint64_t tx_weight(std::uint64_t inputs, std::uint64_t outputs, std::uint64_t kernels) noexcept;
/// Confirmations of an output at `height` with the chain at `tip`.
std::uint64_t confirmations(std::uint64_t height, std::uint64_t tip) noexcept;
/// The unspent outputs of the account that are unlocked and confirmed often
/// enough at the tip, in the given order.
std::vector<store::WalletOutputRecord> spendable_candidates(std::span<const store::WalletOutputRecord> outputs,
                                                            std::uint32_t account, std::uint64_t tip,
                                                            std::uint64_t minimum_confirmations);
/// Stable sort by value, smallest first.
void sort_by_value(std::vector<store::WalletOutputRecord>& outputs);
/// Selection over candidates already sorted by value.
std::expected<std::vector<store::WalletOutputRecord>, SelectionError> select_inputs(
    std::span<const store::WalletOutputRecord> sorted, std::uint64_t target, std::uint64_t max_inputs,
    SelectionStrategy strategy);
/// Inputs, fee and change of sending `amount` (candidates sorted by value).
std::expected<SpendPlan, SelectionError> plan_send(std::span<const store::WalletOutputRecord> sorted,
                                                   std::uint64_t amount, std::uint64_t change_outputs,
                                                   std::uint64_t max_inputs, SelectionStrategy strategy,
                                                   std::uint64_t base);
/// The plan of the largest amount one send can move.
std::expected<SpendPlan, SelectionError> plan_max(std::span<const store::WalletOutputRecord> sorted,
                                                  std::uint64_t change_outputs, std::uint64_t max_inputs,
                                                  SelectionStrategy strategy, std::uint64_t base);
/// Consolidation (k = 0) or a split into k outputs of the smallest candidates.
std::expected<SpendPlan, SelectionError> plan_self_send(std::span<const store::WalletOutputRecord> sorted,
                                                        std::uint64_t k, std::uint64_t max_inputs, std::uint64_t base);
/// Drops the excluded outputs, keeping the order.
void drop_excluded(std::vector<store::WalletOutputRecord>& rows, std::span<const store::CommitmentBytes> excluded);
/// Plans over `sorted` and checks that the chosen inputs' keys derive their
/// stored commitments; an input that does not is dropped (debug event
/// "output not derived for spending skipped") and the plan is made again.
/// Only chosen inputs are derived, so a wallet with many outputs plans fast.
std::expected<SpendPlan, SelectionError> plan_derivable(
    std::vector<store::WalletOutputRecord> sorted, const keychain::Keychain& keys,
    const std::function<std::expected<SpendPlan, SelectionError>(std::span<const store::WalletOutputRecord>)>& plan);
FeeEstimate estimate_of(const SpendPlan& plan);
/// For a self-send: the first new output is the amount, the others change.
FeeEstimate self_send_estimate_of(const SpendPlan& plan);

}  // namespace selection

boost::asio::awaitable<std::expected<FeeEstimate, SendError>> estimate_fee(Wallet& w, SendParams params);
boost::asio::awaitable<std::expected<FeeEstimate, SendError>> estimate_max(Wallet& w, SendParams params);
boost::asio::awaitable<std::expected<FeeEstimate, SendError>> estimate_self_send(Wallet& w, SendParams params,
                                                                                 std::uint64_t outputs);

}  // namespace korvo::wallet

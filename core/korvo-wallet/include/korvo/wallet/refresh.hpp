#pragma once
// The refresh: brings an open wallet's outputs and transactions up to date
// with the node. It asks the node for its tip, checks it against the
// wallet's chain reference, asks about every tracked output (a second time
// about those that should be on chain but were missing), applies the
// answers in one write step, runs the kernel passes (confirmations,
// received payments, expiry with the recorded tip, overdue kernels, the
// watch of ended transactions) and emits the balances.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvo/store/ops.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/tx_kernels.hpp"
#include "korvo/wallet/tx_state.hpp"

namespace korvo::wallet {
class Wallet;
}

namespace korvo::wallet::refresh {

using store::CommitmentBytes;

struct Completed {
    std::uint64_t height{0};
    std::uint64_t outputs_confirmed{0};
    std::uint64_t outputs_spent{0};
    std::uint64_t transactions_confirmed{0};
    std::uint64_t transactions_expired{0};
    /// Unspent outputs the node's answers left out that the refresh kept as
    /// they were, since the answers have not agreed on their absence for a
    /// reorg's depth yet (`kDoubtedAnswersKey`). Not 0: the node's answers
    /// look wrong, and the balance is the last one.
    std::uint64_t outputs_held{0};
    /// The tip the wallet held before a node answered below it, while the
    /// node's tip is still below it: the node is behind what the wallet saw
    /// ("refresh.seen_tip"). None once a node's tip reached it.
    std::optional<std::uint64_t> behind_seen_tip;
    bool operator==(const Completed&) const = default;
};
/// The node is behind what the wallet already confirmed: nothing was done.
struct NodeBehind {
    std::uint64_t tip{0};
    std::uint64_t last_confirmed_height{0};
    bool operator==(const NodeBehind&) const = default;
};
using RefreshOutcome = std::variant<Completed, NodeBehind>;

struct RefreshError {
    enum class Kind : std::uint8_t { Wallet = 0, Node = 1, ChainData = 2 };
    Kind kind{Kind::Wallet};
    errors::WalletError wallet;         // Wallet
    std::string node;                   // Node: the node client's error text
    errors::ImplausibleNodeData chain;  // ChainData
    RefreshError() = default;
    RefreshError(errors::WalletError e) : kind(Kind::Wallet), wallet(std::move(e)) {}  // NOLINT
    static RefreshError node_failure(std::string text) {
        RefreshError e;
        e.kind = Kind::Node;
        e.node = std::move(text);
        return e;
    }
    static RefreshError chain_data(errors::ImplausibleNodeData d) {
        RefreshError e;
        e.kind = Kind::ChainData;
        e.chain = d;
        return e;
    }
    std::string message() const;
    /// The text and the texts of its causes, as a log field writes an error.
    std::string error_chain() const;
};

// ------------------------------------------------------------ store side

struct LookupItem {
    CommitmentBytes commitment{};
    store::OutputStatus status{store::OutputStatus::Unconfirmed};
    bool operator==(const LookupItem&) const = default;
};
struct RefreshInputs {
    std::optional<std::uint64_t> last_confirmed;
    /// "refresh.seen_tip": the tip held before a node answered below it.
    std::optional<std::uint64_t> seen_tip;
    chain::ChainReference reference;
    std::vector<LookupItem> items;
};
/// How long after a send ended its spent inputs are still looked up.
inline constexpr std::int64_t kEndedSendLookupSecs = 7 * 24 * 3600;

/// Outputs that vanished from the node's answers without a confirmed spend
/// of this wallet's own are asked about again for this many blocks after
/// they vanished; only an absence that lasts through it is final.
inline constexpr std::uint64_t kRecheckWindow = 1440;
/// At most this many vanished outputs are kept for asking again (the most
/// recent ones); they join the refresh's one batched output request.
inline constexpr std::size_t kRecheckLimit = 1000;
/// The setting that holds them: one line per output, its commitment in
/// hex, the height at which it vanished, and "L" when it was locked by a
/// send of this wallet (else "U").
inline constexpr std::string_view kRecheckKey = "refresh.recheck_outputs";
struct RecheckEntry {
    std::uint64_t vanished_at{0};
    bool locked{false};
    bool operator==(const RecheckEntry&) const = default;
};
using RecheckSet = std::map<CommitmentBytes, RecheckEntry>;
/// The stored set; a value that cannot be read is logged and counts as empty.
std::expected<RecheckSet, errors::WalletError> read_recheck(store::StoreOps& s);
/// Every output not spent, and the spent ones that may come back: those a
/// recent spend by another wallet took, the inputs still linked to a send
/// that was cancelled or expired within the last seven days (a node that
/// missed a locked input made it spent; once the send is given up, the
/// node's answer decides), and the vanished outputs still to be asked
/// again (but a locked input whose send is confirmed: that spend is the
/// wallet's own). `now` is the refresh's wallet clock.
std::expected<RefreshInputs, errors::WalletError> load_inputs(store::StoreOps& s, std::uint64_t tip,
                                                              const store::Timestamp& now);

struct NodeAnswer {
    std::uint64_t height{0};
    std::uint64_t mmr_index{0};
};
struct AnswerContext {
    std::optional<std::uint64_t> last_confirmed;
    std::uint64_t tip{0};
    std::uint64_t coinbase_maturity{1440};
    /// Blocks below the tip beyond which no reorg reaches.
    std::uint64_t final_depth{1440};
};
struct AnswerResult {
    std::vector<tx_state::StateChange> changes;
    std::uint64_t outputs_confirmed{0};
    std::uint64_t outputs_spent{0};
    std::uint64_t outputs_held{0};
};
/// The tip of the last node answers the refresh applied (decimal text).
inline constexpr std::string_view kLastAnswerTipKey = "refresh.last_answer_tip";
/// The setting that holds, for each unspent output the node's answers left
/// out, the tip of the first answer of its unbroken run of absences, the
/// tip of the answers before it (`kLastAnswerTipKey` then) and the wallet's
/// time of that first answer (lines of the commitment's hex, the two heights
/// and the time in seconds). While the run is younger than `final_depth`
/// blocks, or than the time the chain takes to make them, the output stays
/// as it is; an answer that holds it ends its run.
inline constexpr std::string_view kDoubtedAnswersKey = "refresh.doubted_answers";
/// Outputs confirmed, spent, moved or found again; vanished unspent
/// outputs no transaction of this wallet explains are recorded as a spend
/// by another wallet. Every vanished output joins the set asked again; one
/// found again leaves it and comes back as it was (locked again while the
/// send that locked it is still pending); entries whose window is over
/// leave it for good. An unspent output an answer leaves out, at any depth
/// and however few are missing, is left as it is (`outputs_held`) until the
/// answers have left it out without a break for `final_depth` blocks of
/// their tips and for as long as the chain takes to make them by the
/// wallet's clock (`chain::most_blocks_in`); only then is it taken as
/// vanished. It is taken at once when the chain shows
/// the spend: the output is an input of a payment this wallet finalized, or
/// an output of this wallet's account that no payment of its own explains
/// (the change of a spend by another copy of the wallet, which this answer
/// holds) was mined above the tip of the answers before the run began and
/// above the output's own height.
std::expected<AnswerResult, errors::WalletError> apply_node_answers(
    store::StoreOps& s, const std::vector<CommitmentBytes>& commitments,
    const std::map<CommitmentBytes, NodeAnswer>& answers, const AnswerContext& ctx, const store::Timestamp& now);

struct KernelCandidate {
    std::uint64_t height{0};
    TxId tx_id{0};
    CommitmentBytes excess{};
    bool operator==(const KernelCandidate&) const = default;
};
/// Transactions with a slate and one amount 0 (nothing of theirs shows as
/// an output) whose final slate kernel is known, not yet confirmed.
std::expected<std::vector<KernelCandidate>, errors::WalletError> kernel_candidates(
    store::StoreOps& s, tx_kernels::SlateCache* cache = nullptr);

/// The lower bound of a kernel search: 1 below height 10, else height - 10
/// limited to `upper`, and at least 1.
std::uint64_t height_bound(std::uint64_t height, std::uint64_t upper) noexcept;
std::expected<void, errors::ImplausibleNodeData> check_output_height(std::uint64_t height, std::uint64_t tip) noexcept;
std::expected<void, errors::ImplausibleNodeData> check_tip_moved(std::uint64_t first, std::uint64_t second) noexcept;
std::expected<void, errors::ImplausibleNodeData> check_kernel_height(std::uint64_t height, std::uint64_t min,
                                                                     std::uint64_t tip) noexcept;

// ------------------------------------------------------------- operation

boost::asio::awaitable<std::expected<RefreshOutcome, RefreshError>> refresh(Wallet& w);

/// One `balance` event per account, in the order given.
void emit_balances(Wallet& w, const std::vector<balance::AccountBalance>& balances);

}  // namespace korvo::wallet::refresh

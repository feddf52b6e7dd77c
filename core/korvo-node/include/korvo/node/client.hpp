#pragma once
// The node client: one call path with retries and back-off, the tip
// watermark, and every method the wallet core asks of a node.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/tx.hpp"
#include "korvo/node/error.hpp"
#include "korvo/node/http.hpp"
#include "korvo/node/records.hpp"

namespace korvo::node {

namespace asio = boost::asio;

/// Most kernels accepted from the node's pool in one answer.
inline constexpr std::uint64_t kMaxPoolKernels = 50000;
/// The earliest block time of any chain: 2019-01-01T00:00:00Z.
inline constexpr std::int64_t kGenesisFloor = 1546300800;
/// Slack of the tip watermark, in blocks, and its growth rate.
inline constexpr std::uint64_t kTipSlack = 1440;
inline constexpr std::uint64_t kSecondsPerBlock = 15;

struct ClientSettings {
    std::uint32_t retry_attempts{3};  // the first attempt included; 0 counts as 1
    std::chrono::milliseconds backoff_min{500};
    std::chrono::milliseconds backoff_max{8000};
    std::size_t outputs_per_request{500};  // 0 counts as 1
    std::size_t concurrent_requests{4};    // 0 counts as 1
};

/// The monotonic clock of the watermark, replaceable in tests.
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

struct TipWatermark {
    std::uint64_t tip{0};
    std::chrono::steady_clock::time_point recorded_at{};
    std::chrono::nanoseconds allowance{0};
};

/// Shared by the session and every operation that uses it; never copied.
class NodeClient {
  public:
    NodeClient(
        ClientSettings settings, std::shared_ptr<const http::NodeTransport> transport,
        MonotonicNow now = [] { return std::chrono::steady_clock::now(); });
    NodeClient(const NodeClient&) = delete;
    NodeClient& operator=(const NodeClient&) = delete;

    const ClientSettings& settings() const noexcept { return settings_; }
    /// The transport current now (only the handle is copied under the lock).
    std::shared_ptr<const http::NodeTransport> transport() const;
    /// Puts another transport in place; attempts already running finish on the old one.
    void replace_transport(std::shared_ptr<const http::NodeTransport> transport);
    std::optional<TipWatermark> watermark() const;
    std::chrono::steady_clock::time_point now() const { return now_(); }

  private:
    friend std::expected<void, NodeError> check_tip_impl(NodeClient&, std::uint64_t);
    friend void seed_tip_impl(NodeClient&, std::uint64_t, std::chrono::nanoseconds);
    friend bool tip_covers(const NodeClient&, std::uint64_t);

    ClientSettings settings_;
    mutable std::shared_mutex transport_mu_;
    std::shared_ptr<const http::NodeTransport> transport_;
    mutable std::mutex tip_mu_;
    std::optional<TipWatermark> tip_;
    MonotonicNow now_;
};

namespace client {

/// One call: encodes once, retries retryable failures with back-off, and
/// gives the answer body. A single-shot call is made exactly once.
asio::awaitable<std::expected<std::string, NodeError>> node_call(NodeClient& client, std::string_view method,
                                                                 nlohmann::json params, bool single_shot);

bool is_retryable(const NodeError& error) noexcept;
/// Delay before attempt n (2 for the first retry).
std::chrono::milliseconds backoff_delay(const NodeClient& client, std::uint32_t attempt) noexcept;

std::expected<void, NodeError> check_tip(NodeClient& client, std::uint64_t reported);
asio::awaitable<std::expected<void, NodeError>> ensure_within_tip(NodeClient& client, std::string_view method,
                                                                  std::string_view field, std::uint64_t height);
void seed_tip(NodeClient& client, std::uint64_t tip, std::chrono::nanoseconds allowance);

asio::awaitable<std::expected<NodeVersion, NodeError>> get_version(NodeClient& client);
asio::awaitable<std::expected<ChainTip, NodeError>> get_tip(NodeClient& client);
asio::awaitable<std::expected<std::optional<ChainHeader>, NodeError>> get_header(NodeClient& client,
                                                                                 std::uint64_t height);
/// Who judges the heights of an answer against the asked range and the
/// node's tip: the client (refusing them as invalid fields, fetching the tip
/// when a height lies above the one it knows), or the caller, which checks
/// them against a tip of its own and reports them in its own terms.
enum class HeightChecks : std::uint8_t { Client, Caller };
asio::awaitable<std::expected<std::optional<LocatedKernel>, NodeError>> get_kernel(
    NodeClient& client, const crypto::Commitment& excess, std::optional<std::uint64_t> lowest,
    std::optional<std::uint64_t> highest, HeightChecks checks = HeightChecks::Client);
asio::awaitable<std::expected<std::vector<ChainOutput>, NodeError>> get_outputs(
    NodeClient& client, std::vector<crypto::Commitment> commitments, HeightChecks checks = HeightChecks::Client);
/// A listing with its proofs. With `judge_on` given, the answer is read and
/// checked there (a pool of threads) rather than where the call runs: a
/// listing of a thousand outputs is megabytes of hex, and several calls on
/// one strand would otherwise take turns reading them.
asio::awaitable<std::expected<UnspentListing, NodeError>> get_unspent_outputs(NodeClient& client, std::uint64_t start,
                                                                              std::optional<std::uint64_t> end,
                                                                              std::uint64_t most,
                                                                              asio::any_io_executor judge_on = {});
/// The two halves of get_unspent_outputs: the node's answer as it came,
/// unread, and its reading and checks. A caller that bounds its requests in
/// flight can let the next one go while an answer is still being read.
asio::awaitable<std::expected<std::string, NodeError>> fetch_unspent_outputs(NodeClient& client, std::uint64_t start,
                                                                             std::optional<std::uint64_t> end,
                                                                             std::uint64_t most);
asio::awaitable<std::expected<UnspentListing, NodeError>> read_unspent_outputs(NodeClient& client, std::string body,
                                                                               std::uint64_t start,
                                                                               std::optional<std::uint64_t> end,
                                                                               std::uint64_t most,
                                                                               asio::any_io_executor judge_on = {});
/// A listing judged on its own: every check but the one against the node's
/// tip, which needs the client; the highest block height it names for that.
struct JudgedListing {
    UnspentListing listing;
    std::uint64_t highest_height{0};
};
std::expected<JudgedListing, NodeError> judge_unspent(std::string_view body, std::uint64_t start,
                                                      std::optional<std::uint64_t> end, std::uint64_t most);
asio::awaitable<std::expected<PmmrRange, NodeError>> get_pmmr_indices(NodeClient& client, std::uint64_t start_height,
                                                                      std::optional<std::uint64_t> end_height);
asio::awaitable<std::expected<PoolReadiness, NodeError>> ready_for_txs(NodeClient& client);

/// The params of push_transaction: [transaction, fluff].
nlohmann::json push_params(const crypto::tx::Transaction& tx, bool fluff);
/// Sends push_transaction once (single-shot) and judges the answer.
asio::awaitable<std::expected<void, NodeError>> push_transaction(NodeClient& client, const crypto::tx::Transaction& tx,
                                                                 bool fluff);
/// Judges a push_transaction answer body.
std::expected<void, NodeError> judge_push(std::string_view body);
/// The kernels of every pool entry, in answer order.
asio::awaitable<std::expected<std::vector<crypto::tx::Kernel>, NodeError>> get_unconfirmed_transactions(
    NodeClient& client);
/// Judges a get_unconfirmed_transactions answer body.
std::expected<std::vector<crypto::tx::Kernel>, NodeError> judge_unconfirmed(std::string_view body);

}  // namespace client
}  // namespace korvo::node

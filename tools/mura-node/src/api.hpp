#pragma once
// The node's HTTP APIs on loopback: JSON-RPC foreign API on "/v2/foreign",
// owner API on "/v2/owner" behind Basic authorization, and the older GET
// "/v1/status" and "/v1/version".
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "chain.hpp"
#include "config.hpp"

namespace mura {

inline constexpr std::string_view kNodeVersion = "0.9.0-standin";
inline constexpr std::uint16_t kHeaderVersion = 2;

/// Requests are served side by side on every thread that runs the
/// io_context: calls that only read the chain share it, calls that change it
/// (a push, a ban, each mined block) have it alone for their step.
class Api {
  public:
    /// `secret` is the owner API secret; without one the owner API refuses every call.
    Api(Chain& chain, const ServerConfig& config, std::optional<std::string> secret)
        : chain_(chain), config_(config), secret_(std::move(secret)) {}

    /// Accepts connections and serves each on a strand of its own made from
    /// `sessions` (the io_context's own executor, not a strand).
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::any_io_executor sessions);

    /// Mines `count` blocks now, one block at a time: other calls are served
    /// between them. The new tip height, or the failure.
    std::expected<std::uint64_t, std::string> mine(std::uint64_t count);

    struct HttpAnswer {
        unsigned status{200};
        std::string body;
    };
    HttpAnswer handle(std::string_view method, std::string_view target, std::string_view authorization,
                      const std::string& body);

  private:
    boost::asio::awaitable<void> session(boost::asio::ip::tcp::socket socket);
    /// The answer to one JSON-RPC request, as text.
    std::string rpc(bool owner, const nlohmann::json& request);
    std::string unspent_listing(const nlohmann::json& id, const nlohmann::json& params) const;
    nlohmann::json foreign(const std::string& method, const nlohmann::json& params);
    nlohmann::json owner(const std::string& method, const nlohmann::json& params);
    nlohmann::json status() const;
    nlohmann::json connected_peers() const;
    /// The scripted sync state of this answer (see ServerConfig::sync_script).
    std::string sync_status(bool advance) const;
    bool authorized(std::string_view header) const;

    Chain& chain_;
    const ServerConfig& config_;
    std::optional<std::string> secret_;
    mutable std::shared_mutex chain_mu_;             // guards chain_
    mutable std::atomic<std::uint64_t> answers_{0};  // status answers given
    std::atomic<bool> refusing_{false};              // the owner switch "refuse_transactions"
    // The listing text of each output listed with its proof, by MMR index.
    mutable std::shared_mutex listed_mu_;
    mutable std::unordered_map<std::uint64_t, std::string> listed_;
};

}  // namespace mura

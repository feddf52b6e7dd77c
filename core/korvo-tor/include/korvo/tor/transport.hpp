#pragma once
// The slate transport "tor": pays another wallet at its onion address
// through the wallet's own Tor. The version check and the receive_tx post
// travel the same circuit (same SOCKS credentials); the first version check
// is tried once more with new credentials when the circuit was not made in
// time. Replies go into the shared answers box.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "korvo/foreign/client.hpp"
#include "korvo/foreign/transport.hpp"
#include "korvo/node/dial.hpp"
#include "korvo/tor/onion.hpp"
#include "korvo/wallet/payments.hpp"

namespace korvo::tor {

inline constexpr std::string_view kTorTransport = "tor";

struct TorTransportSettings {
    std::uint64_t max_answer{foreign::kMaxMessage};
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds request_timeout{std::chrono::seconds(120)};
};

struct TorTransportError {
    enum class Kind : std::uint8_t {
        NotRunning,
        Address,
        Socks,
        Exchange,
        Timeout,
        Status,
        NotFound,
        ResponseTooLarge,
        Rpc,
        NoCommonVersion,
    };
    Kind kind{Kind::NotRunning};
    OnionAddressError address{OnionAddressError::NotV3};    // Address
    node::dial::SocksError socks{};                         // Socks
    foreign::RpcError rpc{foreign::RpcError::NotAnAnswer};  // Rpc
    std::uint16_t status{0};                                // Status
    std::uint64_t max{0};                                   // ResponseTooLarge
    std::string message() const;
    std::string chain() const;
};

/// What a failed delivery says about Tor: Tor itself is not there to carry
/// the slate, the other wallet's onion cannot be reached, or neither (the
/// other wallet answered, but not usefully).
enum class TorErrorClass : std::uint8_t { TorUnavailable, OnionUnreachable, Neither };
TorErrorClass error_class(const TorTransportError& e) noexcept;

/// Answers Tor's SOCKS address while Tor runs.
using SocksSource = std::function<std::optional<boost::asio::ip::tcp::endpoint>()>;

class TorTransport final : public transport::Transport, public wallet::SlateDeliverer {
  public:
    TorTransport(TorTransportSettings settings, std::shared_ptr<foreign::AnswerBox> answers)
        : settings_(settings), answers_(std::move(answers)) {}
    std::string_view name() const override { return kTorTransport; }
    boost::asio::awaitable<std::expected<void, transport::TransportError>> deliver(
        std::string destination, transport::SlatePayload payload) override;
    boost::asio::awaitable<std::expected<void, TorTransportError>> send_over_tor(std::string destination,
                                                                                 transport::SlatePayload slate);
    void install_socks_source(SocksSource source);
    void remove_socks_source();
    const std::shared_ptr<foreign::AnswerBox>& answers() const noexcept { return answers_; }
    /// The failure of the last delivery to this destination that failed,
    /// taken out (a delivery that succeeds drops an older one).
    std::optional<TorTransportError> take_failure(std::string_view destination);

    /// One request over a new SOCKS connection with the given credentials.
    boost::asio::awaitable<std::expected<std::string, TorTransportError>> post_over_tor(
        boost::asio::ip::tcp::endpoint proxy, const std::string& host, const node::dial::SocksCredentials& credentials,
        std::string body) const;

  private:
    std::optional<boost::asio::ip::tcp::endpoint> socks_address() const;
    TorTransportSettings settings_;
    std::shared_ptr<foreign::AnswerBox> answers_;
    mutable std::shared_mutex mu_;
    SocksSource source_;
    std::mutex failures_mu_;
    std::optional<std::pair<std::string, TorTransportError>> failure_;
};

}  // namespace korvo::tor

#pragma once
// How a session's traffic leaves the computer and how other wallets reach
// it: the Tor route cells of node and relay traffic (through the session's
// Tor state), the onion route table, the direct slate transports "http" and
// "tor" with their shared box of kept answers, the wallet's direct payments
// (its own HTTP listener and sends) and the session's Tor.
#include <expected>
#include <memory>
#include <vector>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/foreign/direct.hpp"
#include "korvo/foreign/transport.hpp"
#include "korvo/murabox/tunnel.hpp"
#include "korvo/node/dial.hpp"
#include "korvo/tor/session.hpp"
#include "korvo/tor/socks.hpp"
#include "korvo/tor/transport.hpp"
#include "korvo/transport/codecs.hpp"
#include "session/tor.hpp"
#include "session/tuning.hpp"

namespace korvo::ffi::session {

inline constexpr std::size_t kMaxOnionRoutes = 256;

/// The route table of the bridge checked and converted, whole or not at
/// all: "too many onion routes" past 256, else the first bad route's text
/// (invalidArgument).
std::expected<std::vector<murabox::OnionRoute>, bridge::WalletError> check_onion_routes(
    const std::vector<bridge::OnionRoute>& routes);

struct SessionNetwork {
    std::shared_ptr<tor::TorSession> routes;
    std::shared_ptr<murabox::OnionRoutes> onion_routes = std::make_shared<murabox::OnionRoutes>();
    std::shared_ptr<foreign::AnswerBox> answers = std::make_shared<foreign::AnswerBox>();
    std::shared_ptr<foreign::HttpTransport> http;
    std::shared_ptr<tor::TorTransport> tor_transport;
    std::shared_ptr<node::dial::Dial> node_dial;
    std::shared_ptr<murabox::TorAccess> relay_tor;
    // Made once the wallet exists.
    std::shared_ptr<foreign::direct::DirectPayments> direct;
    std::shared_ptr<SessionTor> tor;

    /// The routes, transports and dials of a configuration; nothing runs yet.
    static std::expected<std::shared_ptr<SessionNetwork>, bridge::WalletError> make(const bridge::WalletConfig& config,
                                                                                    const CheckedTuning& tuning);
    /// Registers "http" and "tor" and names them among the wallet's transports.
    void register_transports(transport::TransportRegistry& registry, std::vector<std::string>& names) const;
    /// The direct payments and the Tor of the session's wallet.
    void attach(std::shared_ptr<wallet::Wallet> wallet, std::shared_ptr<wallet::TaskRuntime> tasks,
                const CheckedTuning& tuning, const std::filesystem::path& folder);
    /// Locking or closing the wallet: Tor and the HTTP listener stop, Tor-bound traffic keeps waiting.
    void stop_all();
};

/// A direct payment's failure as the bridge reports it.
bridge::WalletError from_direct(const foreign::direct::DirectError& e);

}  // namespace korvo::ffi::session

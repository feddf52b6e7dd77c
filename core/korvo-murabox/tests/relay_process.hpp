#pragma once
// The relay stand-in as these tests use it (one a test binary, with TLS),
// and clients of wallets with mailboxes on it.
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio.hpp>

#include "relay_certificate.hpp"
#include "relay_launcher.hpp"

#include "korvo/crypto/curve.hpp"
#include "korvo/murabox/client.hpp"
#include "korvo/transport/relay_address.hpp"

namespace korvo::murabox::testing {

namespace fs = std::filesystem;
namespace tp = transport;

/// Runs one awaitable to its end on a fresh single-threaded context.
template <class T>
T run(asio::awaitable<T> a) {
    asio::io_context io;
    std::optional<T> out;
    std::exception_ptr failed;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(a)); },
        [&](std::exception_ptr e) { failed = e; });
    io.run();
    if (failed) std::rethrow_exception(failed);
    return std::move(*out);
}

/// A context that runs until it is destroyed, the way the application's
/// runtime does: what keeps a connection open between tasks needs one.
class RunningContext {
  public:
    RunningContext() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {}
    RunningContext(const RunningContext&) = delete;
    RunningContext& operator=(const RunningContext&) = delete;
    ~RunningContext() {
        guard_.reset();
        io_.stop();
        thread_.join();
    }
    template <class T>
    T run(asio::awaitable<T> a) {
        return asio::co_spawn(io_, std::move(a), asio::use_future).get();
    }

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

/// A client like `client` whose posts keep their connection (run them on a RunningContext).
inline std::shared_ptr<const RelayClient> with_post_lines(const RelayClient& client) {
    return std::make_shared<const RelayClient>(client.config(), client.identity(), client.tunnel_handle(),
                                               crypto::os_random(), RelayClient::Prefilter{},
                                               std::make_shared<PostLines>());
}

using relay_test::slurp;
using relay_test::TestCertificate;

/// The stand-in as these tests know it: TLS for 127.0.0.1, localhost and
/// relay.test, which its discovery document names with an onion, both on
/// port 443.
class RelayProcess : public relay_test::RelayProgram {
  public:
    RelayProcess() : RelayProgram(options()) {}

    /// The onion the stand-in's discovery document names.
    static std::string onion() { return "rdkdorfqz55kvimcpkg5gm3j2asvogzxtuzfvekka34mkko6newjppid.onion"; }

  private:
    static relay_test::RelayOptions options() {
        const TestCertificate made;
        relay_test::RelayOptions o;
        o.tls = relay_test::RelayTls{made.cert_pem, made.key_pem, "relay.test", 443, onion(), 443};
        return o;
    }
};

/// The one stand-in of this test binary.
inline RelayProcess& relay() {
    static RelayProcess p;
    return p;
}

inline crypto::SecretKey fresh_key() { return crypto::SecretKey::random(); }

/// A wallet's mailbox on the stand-in (zevadev keys, plain loopback).
inline tp::RelayIdentity identity_on(std::string_view domain, std::optional<std::uint16_t> port) {
    auto key = fresh_key();
    auto pub = crypto::public_key_of(key).value();
    auto addr = tp::address::build_address(pub, domain, port, tp::RelayNetwork::Zevadev).value();
    return tp::address::check_key_belongs(std::move(key), std::move(addr)).value();
}

inline Tuning quick_tuning() {
    Tuning t;
    t.connect_timeout = std::chrono::seconds(10);
    t.response_timeout = std::chrono::seconds(10);
    return t;
}

/// A client of one identity on the stand-in's plain port.
inline std::shared_ptr<const RelayClient> plain_client(const tp::RelayIdentity& id,
                                                       std::chrono::milliseconds answer = std::chrono::seconds(10)) {
    auto cfg = client::new_config(tp::address::relay_endpoint("127.0.0.1", relay().plain_port(), true), quick_tuning());
    cfg.answer_limit = answer;
    auto tunnel = tunnel::new_tunnel(relay_connect::tls_settings(relay().root_pem()).value(), nullptr, nullptr, {});
    return std::make_shared<const RelayClient>(cfg, id, tunnel, crypto::os_random());
}

}  // namespace korvo::murabox::testing

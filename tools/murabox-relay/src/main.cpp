// murabox-relay: a relay stand-in for loopback tests and demos. It speaks
// the relay side of the mailbox protocol over WebSocket (plain, and TLS
// when given a certificate), keeps messages in SQLite until they are
// acknowledged, answers onion discovery, and takes fault controls over
// HTTP (GET /admin/fault?set=NAME&value=V, GET /admin/fault?clear=1).
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "korvo/murabox/constants.hpp"
#include "relay.hpp"

namespace murabox_relay {

Faults faults;
std::atomic<std::uint64_t> greetings{0};
PostCounts posts;
std::map<std::string, std::set<std::shared_ptr<Subscriber>>> subscribers;

std::string random_token(std::size_t n) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[pick(gen)];
    return s;
}

std::string frame(json j) { return j.dump(); }
json error_frame(const char* kind, const char* description) {
    return {{"type", "Error"}, {"kind", kind}, {"description", description}};
}
json ok_frame() { return {{"type", "Ok"}}; }
json text_frame(const char* type, const std::string& str) { return {{"type", type}, {"str", str}}; }
json slate_frame(const std::string& from, const std::string& body, const std::string& signature,
                 const std::string& challenge) {
    return {{"type", "Slate"}, {"from", from}, {"str", body}, {"signature", signature}, {"challenge", challenge}};
}

// --- HTTP: discovery and fault controls ----------------------------------------------------

http::response<http::string_body> http_answer(const http::request<http::string_body>& req, const Options& o) {
    http::response<http::string_body> res{http::status::not_found, req.version()};
    res.set(http::field::content_type, "application/json");
    const std::string target(req.target());
    if (target == korvo::murabox::kDiscoveryPath && !faults.has("discovery-404")) {
        res.result(http::status::ok);
        res.body() = json{
            {"domain", o.domain},
            {"port", o.public_port},
            {"onion", o.onion},
            {"onion_port", o.onion_port},
            {"tls_name",
             o.domain}}.dump();
    } else if (target == "/admin/stats") {
        res.result(http::status::ok);
        res.body() = json{{"greetings", greetings.load()}}.dump();
    } else if (target.starts_with("/admin/posts?to=")) {
        // The address may come percent-encoded ("@" and ":" above all).
        const std::string raw = target.substr(16);
        std::string to;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                to += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                to += raw[i];
            }
        }
        if (auto dest = tp::address::parse_address(to, o.network)) {
            const auto mailbox = tp::address::address_key_text(*dest);
            res.result(http::status::ok);
            res.body() = json{{"mailbox", mailbox}, {"posts", posts.of(mailbox)}, {"all", posts.total()}}.dump();
        } else {
            res.result(http::status::bad_request);
            res.body() = json{{"error", "not a relay address"}}.dump();
        }
    } else if (target.starts_with("/admin/fault?")) {
        std::map<std::string, std::string> q;
        std::string rest = target.substr(13);
        for (std::size_t p = 0; p <= rest.size();) {
            auto amp = rest.find('&', p);
            auto part = rest.substr(p, amp == std::string::npos ? std::string::npos : amp - p);
            auto eq = part.find('=');
            q[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
            if (amp == std::string::npos) break;
            p = amp + 1;
        }
        std::lock_guard l(faults.mu);
        if (q.contains("clear")) faults.set.clear();
        if (q.contains("set")) faults.set[q["set"]] = q["value"];
        res.result(http::status::ok);
        res.body() = "{}";
    }
    res.prepare_payload();
    return res;
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, Store& store, const Options& o, asio::ssl::context* tls) {
    for (;;) {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        boost::system::error_code nodelay;
        socket.set_option(tcp::no_delay(true), nodelay);
        auto ex = acceptor.get_executor();
        if (tls) {
            asio::co_spawn(
                ex,
                [s = std::move(socket), &store, &o, tls]() mutable -> asio::awaitable<void> {
                    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(s)), *tls);
                    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
                    co_await serve_tls(std::move(stream), store, o);
                },
                [](std::exception_ptr) {});
        } else {
            asio::co_spawn(ex, serve_plain(beast::tcp_stream(std::move(socket)), store, o), [](std::exception_ptr) {});
        }
    }
}

tcp::endpoint parse_listen(const std::string& text) {
    auto c = text.rfind(':');
    return {asio::ip::make_address(text.substr(0, c)), static_cast<std::uint16_t>(std::stoi(text.substr(c + 1)))};
}

int usage() {
    std::cerr
        << "usage: murabox-relay [--listen HOST:PORT] [--tls-listen HOST:PORT --cert PEM --key PEM] [--db FILE]\n"
           "                     [--network zevadev|mainnet] [--ports-file FILE] [--domain NAME] [--public-port N]\n"
           "                     [--onion HOST --onion-port N]\n";
    return 2;
}

}  // namespace murabox_relay

using namespace murabox_relay;

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a);
            return argv[++i];
        };
        try {
            if (a == "--listen")
                o.listen = next();
            else if (a == "--tls-listen")
                o.tls_listen = next();
            else if (a == "--cert")
                o.cert = next();
            else if (a == "--key")
                o.key = next();
            else if (a == "--db")
                o.db = next();
            else if (a == "--network")
                o.network = next() == "mainnet" ? tp::RelayNetwork::Mainnet : tp::RelayNetwork::Zevadev;
            else if (a == "--ports-file")
                o.ports_file = next();
            else if (a == "--domain")
                o.domain = next();
            else if (a == "--public-port")
                o.public_port = static_cast<std::uint16_t>(std::stoi(next()));
            else if (a == "--onion")
                o.onion = next();
            else if (a == "--onion-port")
                o.onion_port = static_cast<std::uint16_t>(std::stoi(next()));
            else
                return usage();
        } catch (const std::exception&) {
            return usage();
        }
    }
    try {
        Store store(o.db);
        asio::io_context io(1);
        tcp::acceptor plain(io, parse_listen(o.listen));
        std::optional<tcp::acceptor> secure;
        std::optional<asio::ssl::context> tls;
        if (o.tls_listen) {
            tls.emplace(asio::ssl::context::tls_server);
            tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                             asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                             asio::ssl::context::no_tlsv1_1);
            tls->use_certificate_chain_file(o.cert);
            tls->use_private_key_file(o.key, asio::ssl::context::pem);
            secure.emplace(io, parse_listen(*o.tls_listen));
        }
        asio::co_spawn(io, accept_loop(plain, store, o, nullptr), asio::detached);
        if (secure) asio::co_spawn(io, accept_loop(*secure, store, o, &*tls), asio::detached);
        if (!o.ports_file.empty()) {
            const auto tmp = o.ports_file + ".tmp";
            {
                std::ofstream f(tmp);
                f << "plain=" << plain.local_endpoint().port() << "\n";
                if (secure) f << "tls=" << secure->local_endpoint().port() << "\n";
            }
            std::filesystem::rename(tmp, o.ports_file);
        }
        std::cout << "murabox-relay listening on " << plain.local_endpoint() << std::endl;
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](auto, int) { io.stop(); });
        io.run();
    } catch (const std::exception& e) {
        std::cerr << "murabox-relay: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

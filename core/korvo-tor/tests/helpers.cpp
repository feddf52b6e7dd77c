/*
 * Plays Tor's control port on loopback for the tests. One thread accepts connections and gives
 * each its own worker, which reads commands line by line, records them and answers from the
 * scripted replies or else from built-in ones. mu_ guards the record, which the tests read while
 * workers run. The file also installs a log printer at program start when an environment variable
 * asks for it.
 */
#include "helpers.hpp"

#include <boost/asio/read.hpp>

#include <cstdio>
#include <cstdlib>

#include "korvo/store/log.hpp"

namespace korvo::tor::test {

// Port 0 lets the system choose a free port. Listening starts before the thread does, so a test
// can connect to port() as soon as the constructor returns.
ScriptedControl::ScriptedControl(Options o) : o_(std::move(o)) {
    asio::ip::tcp::endpoint ep(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(ep.protocol());
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] {
        while (!stop_) {
            boost::system::error_code ec;
            asio::ip::tcp::socket s(ctx_);
            acceptor_.accept(s, ec);
            if (ec || stop_) break;
            workers_.emplace_back([this, s = std::move(s)]() mutable { serve(std::move(s)); });
        }
    });
}

// The flag is set before the poke, so the woken accept loop ends. Joining that thread first leaves
// workers_ unchanged for the last loop. A worker blocked in a read notices the flag only after its
// client sends or closes, so tests must drop their connections before this runs.
ScriptedControl::~ScriptedControl() {
    stop_ = true;
    boost::system::error_code ec;
    // Wake the accept with a connection of our own.
    asio::ip::tcp::socket poke(ctx_);
    poke.connect({asio::ip::address_v4::loopback(), port_}, ec);
    thread_.join();
    acceptor_.close(ec);
    for (auto& w : workers_) w.join();
}

std::vector<std::string> ScriptedControl::received() const {
    std::lock_guard l(mu_);
    return received_;
}

bool ScriptedControl::saw(std::string_view prefix) const {
    for (const auto& r : received())
        if (r.starts_with(prefix)) return true;
    return false;
}

void ScriptedControl::serve(asio::ip::tcp::socket s) {
    asio::streambuf buf;
    boost::system::error_code ec;
    auto send = [&](const std::string& text) { asio::write(s, asio::buffer(text), ec); };
    while (!stop_) {
        auto n = asio::read_until(s, buf, "\r\n", ec);
        if (ec) return;
        // n counts the line with its CR LF, so n - 2 leaves the bare command. Consuming exactly n
        // keeps a following command that arrived in the same read.
        std::string line(asio::buffers_begin(buf.data()),
                         asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(n - 2));
        buf.consume(n);
        {
            std::lock_guard l(mu_);
            // Recorded before the answer is sent, so a test that has its reply also finds the
            // command in received().
            received_.push_back(line);
        }
        bool scripted = false;
        for (const auto& [prefix, reply] : o_.replies) {
            if (line.starts_with(prefix)) {
                send(reply);
                scripted = true;
                break;
            }
        }
        if (scripted) continue;
        if (line.starts_with("AUTHCHALLENGE SAFECOOKIE ")) {
            // The prefix is 25 characters long, and the nonce follows it. Text that is not hex
            // becomes an empty nonce.
            auto client_nonce = crypto::from_hex(line.substr(25)).value_or(crypto::Bytes{});
            crypto::Bytes server_nonce(32, 0x5A);
            auto hash = control::server_hash(o_.cookie, client_nonce, server_nonce);
            auto hex = crypto::to_hex(hash.view());
            // Changing one digit keeps the hash valid hex of full length, so only the comparison
            // can fail.
            if (o_.wrong_server_hash) hex[0] = hex[0] == '0' ? '1' : '0';
            send("250 AUTHCHALLENGE SERVERHASH=" + hex + " SERVERNONCE=" + crypto::to_hex(server_nonce) + "\r\n");
        } else if (line.starts_with("GETINFO net/listeners/socks")) {
            send("250-net/listeners/socks=\"127.0.0.1:" + std::to_string(o_.socks_port) + "\"\r\n250 OK\r\n");
        } else if (line.starts_with("GETINFO status/bootstrap-phase")) {
            send("250-status/bootstrap-phase=" + o_.bootstrap_phase + "\r\n250 OK\r\n");
        } else if (line.starts_with("ADD_ONION ")) {
            send("250-ServiceID=" + o_.service_id + "\r\n250 OK\r\n");
            if (o_.upload_of) send("650 HS_DESC UPLOADED " + *o_.upload_of + " UNKNOWN $AAAA\r\n");
            for (const auto& e : o_.after_add_onion) send(e + "\r\n");
        } else if (line.starts_with("SETEVENTS")) {
            send("250 OK\r\n");
            for (const auto& e : o_.after_setevents) send(e + "\r\n");
        } else if (line == "SIGNAL SHUTDOWN" || line == "SIGNAL HALT") {
            send("250 OK\r\n");
            if (o_.on_shutdown) o_.on_shutdown();
            // Returning closes the socket, and the client sees its connection end as when Tor
            // exits. After SHUTDOWN the connection stays open.
            if (line == "SIGNAL HALT") return;
        } else {
            send("250 OK\r\n");
        }
    }
}

}  // namespace korvo::tor::test

namespace {
// KORVO_TEST_LOG=1 prints the core's events while the tests run.
const bool kLogInstalled = [] {
    // Runs before main. The variable only has to be set; its value is not looked at.
    if (std::getenv("KORVO_TEST_LOG")) {
        korvo::store::set_log_sink([](const korvo::store::LogEvent& e) {
            std::string line = e.target + " " + e.message;
            for (const auto& f : e.fields) line += " " + f.name + "=" + f.value;
            std::fprintf(stderr, "%s\n", line.c_str());
        });
    }
    return true;
}();
}  // namespace

#pragma once
// Another wallet the test scripts: a loopback server that reads each request
// and answers with whatever bytes the script gives (or never answers).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvo::foreign::testing {

namespace asio = boost::asio;

/// What the peer does with one request.
struct Reply {
    enum class Mode { Bytes, Silence, EndlessChunks };
    Mode mode{Mode::Bytes};
    std::string bytes;  // the whole answer, head included
    static Reply json(const std::string& body, int status = 200) {
        // Content-Length is the byte count of the body, so a body of {} announces 2. The status
        // changes only the number in the head; the reason phrase is a fixed X.
        return Reply{Mode::Bytes, "HTTP/1.1 " + std::to_string(status) +
                                      " X\r\nContent-Type: application/json\r\n"
                                      "Content-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body};
    }
    static Reply status(int code) {
        return Reply{Mode::Bytes,
                     "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
    }
    // The bytes go out unchanged, so a test can send a broken head or a wrong length.
    static Reply raw(std::string b) { return Reply{Mode::Bytes, std::move(b)}; }
    static Reply silence() { return Reply{Mode::Silence, {}}; }
    static Reply endless_chunks() { return Reply{Mode::EndlessChunks, {}}; }
};

struct SeenRequest {
    std::string target;
    std::string body;
};

class ScriptedPeer {
  public:
    using Script = std::function<Reply(const SeenRequest&)>;
    explicit ScriptedPeer(Script s) : script_(std::move(s)) {
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    ~ScriptedPeer() {
        io_.stop();
        thread_.join();
    }
    unsigned short port() const { return port_; }
    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<SeenRequest> seen() const {
        std::lock_guard lock(mu_);
        return seen_;
    }
    /// Connections accepted so far.
    int connections() const {
        std::lock_guard lock(mu_);
        return connections_;
    }

  private:
    using tcp = asio::ip::tcp;
    asio::awaitable<void> accept() {
        for (;;) {
            boost::system::error_code ec;
            auto s = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            {
                std::lock_guard lock(mu_);
                ++connections_;
            }
            asio::co_spawn(io_, serve(std::move(s)), asio::detached);
        }
    }
    asio::awaitable<void> serve(tcp::socket s) {
        namespace http = boost::beast::http;
        boost::beast::flat_buffer buf;
        http::request<http::string_body> req;
        boost::system::error_code ec;
        co_await http::async_read(s, buf, req, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        SeenRequest seen{std::string(req.target()), req.body()};
        {
            std::lock_guard lock(mu_);
            seen_.push_back(seen);
        }
        // The script runs on the peer's only thread, so one that blocks stalls the other
        // connections too. The mutex is not held here, so the script may call seen() or
        // connections(). The request is recorded first, so a client that has its answer finds its
        // request in seen().
        auto reply = script_(seen);
        if (reply.mode == Reply::Mode::Silence) {
            // The suspended coroutine keeps the socket open, so the client sees neither bytes nor
            // a close and has to rely on its own time-out.
            asio::steady_timer t(io_, std::chrono::hours(1));
            co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        if (reply.mode == Reply::Mode::EndlessChunks) {
            const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            co_await asio::async_write(s, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
            // The size line is hexadecimal: 10000 announces the 65536 spaces that follow. No chunk
            // of size zero is sent, so the body has no end and the loop stops only when a write
            // fails, for instance once the client has closed.
            const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
            while (!ec)
                co_await asio::async_write(s, asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        co_await asio::async_write(s, asio::buffer(reply.bytes), asio::redirect_error(asio::use_awaitable, ec));
        // Closing only the sending side marks the end of the answer, which a client needs when raw
        // bytes carry no length.
        s.shutdown(tcp::socket::shutdown_send, ec);
        // Wait for the client to close before dropping the socket.
        char byte;
        co_await s.async_read_some(asio::buffer(&byte, 1), asio::redirect_error(asio::use_awaitable, ec));
    }

    Script script_;
    asio::io_context io_;
    // Port 0 lets the system pick a free port, so fixtures can run side by side. The order of the
    // members matters: the acceptor needs io_, and port_ reads the port from the bound acceptor.
    tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    unsigned short port_{acceptor_.local_endpoint().port()};
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<SeenRequest> seen_;
    int connections_{0};
};

}  // namespace korvo::foreign::testing

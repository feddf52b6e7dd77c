/*
 * Runs an HTTP/1.1 server on its own thread inside the test process and answers each request with
 * what a callback returns for it. One coroutine accepts connections and starts another per
 * connection, which reads a request, records it, calls the callback, writes the reply and loops on
 * the same socket. A single thread drives these coroutines, so the atomics and the mutex serve the
 * test thread that reads the counters and the record. Client coroutines run on a separate static
 * io_context, driven by run() on the calling thread.
 */
#pragma once
// A scripted HTTP server on 127.0.0.1 for node client tests, and a helper
// that runs one coroutine to completion.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast.hpp>

namespace korvo::node::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct Reply {
    unsigned status{200};
    std::string body{};
    /// Raw header lines to send instead of the computed Content-Length.
    std::string raw_headers{};
    std::chrono::milliseconds delay{0};
    /// Send the head only and keep the connection open without a body.
    bool head_only{false};
    /// Never answer.
    bool hang{false};
};

struct SeenRequest {
    std::string target{};
    std::string body{};
    std::string authorization{};
};

class FakeNode {
  public:
    using Handler = std::function<Reply(const SeenRequest&, int index)>;

    // Port 0 lets the system pick a free port. The acceptor already listens before the thread
    // starts, so a client may connect as soon as the constructor returns.
    explicit FakeNode(Handler h)
        : handler_(std::move(h)), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        asio::co_spawn(io_, accept_loop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FakeNode() {
        // Stopping abandons pending waits, so the one-hour timer of a hung session does not hold
        // up the join.
        io_.stop();
        thread_.join();
    }
    unsigned short port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return count_.load(); }
    int max_in_flight() const { return max_in_flight_.load(); }
    int connections() const { return connections_.load(); }
    std::vector<SeenRequest> seen() {
        std::lock_guard l(mu_);
        return seen_;
    }

  private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto sock = co_await acceptor_.async_accept(asio::use_awaitable);
            ++connections_;
            asio::co_spawn(io_, session(std::move(sock)), asio::detached);
        }
    }

    asio::awaitable<void> session(tcp::socket sock) {
        // Outlives each request: bytes read past the end of one message stay here for the next
        // read.
        beast::flat_buffer buf;
        try {
            for (;;) {
                beast::http::request<beast::http::string_body> req;
                co_await beast::http::async_read(sock, buf, req, asio::use_awaitable);
                SeenRequest s{std::string(req.target()), req.body(),
                              std::string(req[beast::http::field::authorization])};
                int index = count_++;
                {
                    std::lock_guard l(mu_);
                    seen_.push_back(s);
                }
                int now = ++in_flight_;
                int prev = max_in_flight_.load();
                // A failed exchange reloads prev, so with now 3 and prev 2 the loop ends once 3 or
                // more is stored.
                while (now > prev && !max_in_flight_.compare_exchange_weak(prev, now)) {
                }
                // Runs on the server thread with mu_ released, so the handler may call seen().
                // While it blocks, no other session moves.
                Reply r = handler_(s, index);
                if (r.delay.count() > 0) {
                    asio::steady_timer t(io_, r.delay);
                    co_await t.async_wait(asio::use_awaitable);
                }
                // The request counts as in flight until its delay is over, so delayed requests
                // overlap in max_in_flight(); a hung one leaves the count here.
                --in_flight_;
                if (r.hang) {
                    asio::steady_timer t(io_, std::chrono::hours(1));
                    co_await t.async_wait(asio::use_awaitable);
                }
                std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Type: application/json\r\n";
                // raw_headers must end in its own CRLF, since only the blank line is added after
                // it.
                if (!r.raw_headers.empty())
                    head += r.raw_headers;
                else
                    head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
                head += "\r\n";
                if (r.head_only) {
                    co_await asio::async_write(sock, asio::buffer(head), asio::use_awaitable);
                    asio::steady_timer t(io_, std::chrono::hours(1));
                    co_await t.async_wait(asio::use_awaitable);
                }
                std::string all = head + r.body;
                co_await asio::async_write(sock, asio::buffer(all), asio::use_awaitable);
            }
        } catch (...) {
        }
    }

    Handler handler_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    unsigned short port_{0};
    std::thread thread_;
    std::atomic<int> count_{0};
    std::atomic<int> in_flight_{0};
    std::atomic<int> max_in_flight_{0};
    std::atomic<int> connections_{0};
    std::mutex mu_;
    std::vector<SeenRequest> seen_;
};

/// The runtime of a test binary: pooled connections belong to it, so it
/// lives as long as the binary.
inline asio::io_context& runtime() {
    static asio::io_context io;
    return io;
}

/// Runs the coroutine on the test runtime and gives its result.
template <class T>
T run(std::function<asio::awaitable<T>()> f) {
    auto& io = runtime();
    // The previous call left the context stopped; without this, io.run() would return at once and
    // out would stay empty.
    io.restart();
    std::optional<T> out;
    // Stops as soon as the coroutine is done: pooled connections keep idle
    // timers pending on the runtime.
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { out = co_await f(); },
        [&io](std::exception_ptr e) {
            // The rethrow leaves through io.run() to the caller of run(), which then skips the
            // read of out.
            io.stop();
            if (e) std::rethrow_exception(e);
        });
    io.run();
    return std::move(*out);
}

}  // namespace korvo::node::test

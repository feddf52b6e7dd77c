#pragma once
// A loopback HTTP relay in front of the node stand-in that holds back the
// answers of chosen requests, so that requests asked later answer first.
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvo::wallet::sync_testing {

/// A latch that held requests wait on until it is opened, once and for good.
class Latch {
  public:
    void open() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_{false};
};

/// A count that held requests wait on to reach a value; once opened, no
/// wait holds any more.
class Tally {
  public:
    void add() {
        {
            std::lock_guard lock(mu_);
            ++n_;
        }
        cv_.notify_all();
    }
    void open() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait_for(std::size_t n) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return open_ || n_ >= n; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::size_t n_{0};
    bool open_{false};
};

/// Opens a latch (or a tally) when it goes out of scope, so that requests
/// still held by a failed test do not keep the proxy's threads from ending.
/// Declare it after the proxy.
template <class Gate>
class OpenOnExit {
  public:
    explicit OpenOnExit(Gate& gate) : gate_(gate) {}
    OpenOnExit(const OpenOnExit&) = delete;
    OpenOnExit& operator=(const OpenOnExit&) = delete;
    ~OpenOnExit() { gate_.open(); }

  private:
    Gate& gate_;
};

class DelayProxy {
  public:
    /// How long to hold the answer to a request body back.
    using DelayOf = std::function<std::chrono::milliseconds(const std::string& body)>;

    /// The answer body to send instead of the node's, given the request
    /// body and the node's answer body; none keeps the node's.
    using RewriteOf = std::function<std::optional<std::string>(const std::string& request, const std::string& answer)>;

    DelayProxy(std::uint16_t upstream_port, DelayOf delay_of, RewriteOf rewrite_of = {})
        : upstream_port_(upstream_port), delay_of_(std::move(delay_of)), rewrite_of_(std::move(rewrite_of)) {
        namespace asio = boost::asio;
        acceptor_.open(asio::ip::tcp::v4());
        acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        accepting_ = std::thread([this] { accept_loop(); });
    }
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;
    ~DelayProxy() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        written_cv_.notify_all();
        boost::system::error_code ec;
        // Closing alone does not wake a thread blocked in accept; a shutdown does.
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        acceptor_.close(ec);
        accepting_.join();
        {
            std::lock_guard lock(mu_);
            for (auto& s : sockets_) s->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        }
        for (auto& t : serving_) t.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    /// The most listing requests (get_unspent_outputs) that were in flight at once.
    std::size_t most_listings_in_flight() const {
        std::lock_guard lock(mu_);
        return most_listings_;
    }
    /// The bodies of the requests answered, in the order their answers went out.
    std::vector<std::string> answered() const {
        std::lock_guard lock(mu_);
        return answered_;
    }
    /// Waits until the answer to a request whose body `matches` was written
    /// to the client (or the proxy stops). Called from a `DelayOf`, it holds
    /// one answer back until another has gone out.
    void wait_written(const std::function<bool(const std::string&)>& matches) {
        std::unique_lock lock(mu_);
        written_cv_.wait(lock, [&] { return stopping_ || std::ranges::any_of(written_, matches); });
    }

  private:
    void accept_loop() {
        while (!stopping_) {
            auto s = std::make_shared<boost::asio::ip::tcp::socket>(io_);
            boost::system::error_code ec;
            acceptor_.accept(*s, ec);
            if (ec) return;
            std::lock_guard lock(mu_);
            sockets_.push_back(s);
            serving_.emplace_back([this, s] { serve(*s); });
        }
    }

    void serve(boost::asio::ip::tcp::socket& client) {
        namespace http = boost::beast::http;
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket upstream(io_);
        upstream.connect({boost::asio::ip::make_address("127.0.0.1"), upstream_port_}, ec);
        if (ec) return;
        boost::beast::flat_buffer in, up;
        for (;;) {
            http::request<http::string_body> req;
            http::read(client, in, req, ec);
            if (ec) return;
            const auto hold = delay_of_(req.body());
            const bool listing = req.body().find("\"get_unspent_outputs\"") != std::string::npos;
            if (listing) {
                std::lock_guard lock(mu_);
                most_listings_ = std::max(most_listings_, ++listings_);
            }
            http::write(upstream, req, ec);
            if (ec) return;
            http::response<http::string_body> res;
            http::read(upstream, up, res, ec);
            if (ec) return;
            if (rewrite_of_) {
                if (auto body = rewrite_of_(req.body(), res.body())) {
                    res.body() = std::move(*body);
                    res.prepare_payload();
                }
            }
            std::this_thread::sleep_for(hold);
            {
                std::lock_guard lock(mu_);
                answered_.push_back(req.body());
                if (listing) --listings_;
            }
            http::write(client, res, ec);
            if (ec) return;
            {
                std::lock_guard lock(mu_);
                written_.push_back(req.body());
            }
            written_cv_.notify_all();
        }
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_{0};
    std::uint16_t upstream_port_;
    DelayOf delay_of_;
    RewriteOf rewrite_of_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
    std::vector<std::thread> serving_;
    std::vector<std::string> answered_;
    std::vector<std::string> written_;
    std::condition_variable written_cv_;
    std::size_t listings_{0}, most_listings_{0};
    std::thread accepting_;
};

}  // namespace korvo::wallet::sync_testing

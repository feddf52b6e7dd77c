#pragma once
// Test helpers: an io_context on a thread of its own, running coroutines to
// completion, and a scripted Tor control port.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "korvo/crypto/bytes.hpp"
#include "korvo/tor/control.hpp"

namespace korvo::tor::test {

namespace asio = boost::asio;

/// One event loop thread (so its work never runs in parallel) and a blocking pool.
struct Loop {
    asio::io_context ctx;
    asio::thread_pool blocking{2};
    asio::executor_work_guard<asio::io_context::executor_type> guard{ctx.get_executor()};
    std::thread thread{[this] { ctx.run(); }};
    ~Loop() {
        guard.reset();
        ctx.stop();
        thread.join();
        blocking.join();
    }
    /// Starts the coroutine on the loop; its result arrives in the future.
    template <class T>
    std::future<T> start(asio::awaitable<T> a) {
        auto p = std::make_shared<std::promise<T>>();
        auto f = p->get_future();
        asio::co_spawn(
            ctx,
            [p, a = std::move(a)]() mutable -> asio::awaitable<void> {
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(a);
                    p->set_value();
                } else {
                    p->set_value(co_await std::move(a));
                }
            },
            asio::detached);
        return f;
    }
    template <class T>
    T run(asio::awaitable<T> a) {
        return start(std::move(a)).get();
    }
};

/// A control port that follows a script: replies by command prefix, and
/// records every line it receives.
class ScriptedControl {
  public:
    struct Options {
        crypto::Bytes cookie = crypto::Bytes(32, 7);
        bool wrong_server_hash{false};
        std::string service_id;                    // answered to ADD_ONION
        std::optional<std::string> upload_of;      // an HS_DESC UPLOADED sent after the ADD_ONION reply
        std::vector<std::string> after_add_onion;  // event lines sent after the ADD_ONION reply
        std::string bootstrap_phase{"NOTICE BOOTSTRAP PROGRESS=0 TAG=starting SUMMARY=\"Starting\""};
        std::vector<std::string> after_setevents;  // event lines sent after SETEVENTS
        std::uint16_t socks_port{9};
        std::function<void()> on_shutdown;
        std::map<std::string, std::string> replies;  // command prefix -> raw reply lines (CR LF added)
    };
    explicit ScriptedControl(Options o);
    ~ScriptedControl();
    std::uint16_t port() const { return port_; }
    std::vector<std::string> received() const;
    bool saw(std::string_view prefix) const;

  private:
    void serve(asio::ip::tcp::socket s);
    Options o_;
    asio::io_context ctx_;
    asio::ip::tcp::acceptor acceptor_{ctx_};
    std::uint16_t port_{0};
    mutable std::mutex mu_;
    std::vector<std::string> received_;
    std::vector<std::thread> workers_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace korvo::tor::test

#pragma once
// A handler the tests script, a clock they move, and a runner for the
// listener's coroutines.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "korvo/foreign/server.hpp"

namespace korvo::foreign::testing {

namespace asio = boost::asio;

/// A handler whose answer the test sets; it records what it was given.
class ScriptedHandler final : public ForeignHandler {
  public:
    std::function<std::expected<transport::SlatePayload, Refusal>(const std::string&)> answer = [](const std::string&) {
        return transport::SlatePayload::text(R"({"id":"x","amount":"1","participant_data":[]})");
    };
    /// Holds each receive until released, when set.
    std::function<asio::awaitable<void>()> delay;

    /// Keeps each slate's share of the budget, as a receive that goes on
    /// past its request does, until `drop_holds`.
    bool keep_holds{false};

    /// When set, the slates it refuses are turned away before they take a
    /// place in the windows, as the wallet's handler does with slates that
    /// do not verify.
    std::function<bool(const std::string&)> verifies;

    asio::awaitable<std::expected<transport::SlatePayload, Refusal>> receive_admitted(transport::SlatePayload slate,
                                                                                      PeerInfo peer,
                                                                                      std::shared_ptr<const void> held,
                                                                                      Admit admit) override {
        if (verifies && !verifies(std::get<std::string>(slate.body))) co_return std::unexpected(Refusal{false});
        auto receiving = ForeignHandler::receive_admitted(std::move(slate), peer, std::move(held), std::move(admit));
        co_return co_await std::move(receiving);
    }

    asio::awaitable<std::expected<transport::SlatePayload, Refusal>> receive(
        transport::SlatePayload slate, PeerInfo peer, std::shared_ptr<const void> held) override {
        auto text = std::get<std::string>(slate.body);
        {
            std::lock_guard lock(mu_);
            received_.push_back(text);
            peers_.push_back(peer.address);
            if (keep_holds) holds_.push_back(std::move(held));
        }
        if (delay) co_await delay();
        co_return answer(text);
    }
    void refused(std::int32_t reason) override {
        std::lock_guard lock(mu_);
        refusals_.push_back(reason);
    }
    void drop_holds() {
        std::lock_guard lock(mu_);
        holds_.clear();
    }
    std::vector<std::string> received() const {
        std::lock_guard lock(mu_);
        return received_;
    }
    std::vector<std::int32_t> refusals() const {
        std::lock_guard lock(mu_);
        return refusals_;
    }
    std::vector<asio::ip::address> peers() const {
        std::lock_guard lock(mu_);
        return peers_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> received_;
    std::vector<asio::ip::address> peers_;
    std::vector<std::int32_t> refusals_;
    std::vector<std::shared_ptr<const void>> holds_;
};

/// A steady clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
    MinuteWindow::Clock fn() const {
        auto m = ms;
        return [m] { return SteadyClock::time_point(std::chrono::milliseconds(m->load())); };
    }
    void advance(std::chrono::milliseconds d) { ms->fetch_add(d.count()); }
};

/// Worker threads for listeners and their connections.
struct Workers {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> threads;
    explicit Workers(int n = 2) {
        for (int i = 0; i < n; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~Workers() {
        guard.reset();
        io.stop();
        for (auto& t : threads) t.join();
    }
    std::function<asio::any_io_executor()> strands() {
        return [this] { return asio::any_io_executor(asio::make_strand(io)); };
    }
    template <class T>
    T run(asio::awaitable<T> aw) {
        return asio::co_spawn(asio::make_strand(io), std::move(aw), asio::use_future).get();
    }
};

}  // namespace korvo::foreign::testing

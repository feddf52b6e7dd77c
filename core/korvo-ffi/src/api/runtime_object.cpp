#include "api/runtime_object.hpp"

#include <atomic>
#include <cstdlib>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include "korvo/crypto/utf8.hpp"

namespace korvo::ffi::api {

namespace {

/// Makes `d` the default dispatcher of each of the `n` threads behind `ex`:
/// every job waits until all n have started, so each lands on its own thread.
template <typename MakeExecutor>
void adopt_threads(MakeExecutor ex, std::size_t n, std::shared_ptr<logging::Dispatcher> d) {
    auto started = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(n));
    auto done = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(n));
    for (std::size_t i = 0; i < n; ++i)
        boost::asio::post(ex(), [started, done, d] {
            logging::adopt_thread(d);
            started->arrive_and_wait();
            done->count_down();
        });
    done->wait();
}

std::atomic<std::int64_t> g_store_limit_ms{30'000};

/// The task runtimes of the runtime objects made in this process; kept for
/// the life of the process (the exit handlers may still release a runtime).
struct LiveRuntimes {
    std::mutex mu;
    std::vector<std::weak_ptr<wallet::TaskRuntime>> tasks;
};
LiveRuntimes& live_runtimes() {
    static auto* live = new LiveRuntimes;
    return *live;
}

void note_live(const std::shared_ptr<wallet::TaskRuntime>& tasks) {
    auto& live = live_runtimes();
    std::lock_guard lock(live.mu);
    std::erase_if(live.tasks, [](const auto& w) { return w.expired(); });
    live.tasks.push_back(tasks);
}

}  // namespace

std::chrono::milliseconds secret_store_time_limit() noexcept {
    return std::chrono::milliseconds(g_store_limit_ms.load());
}
void set_secret_store_time_limit(std::chrono::milliseconds limit) noexcept { g_store_limit_ms.store(limit.count()); }

std::expected<std::shared_ptr<RuntimeObject>, bridge::WalletError> RuntimeObject::create(bridge::LogLevel level) {
    logging::install_process_hooks();
    std::shared_ptr<RuntimeObject> rt(new RuntimeObject, [](RuntimeObject* p) {
        // The last holder may be one of the runtime's own threads, which
        // cannot join themselves: the runtime then ends on a thread of its
        // own. Any other holder waits for its threads to end, so that none
        // of them is still running when the process exits (the exit handlers
        // free the TLS library's state that those threads let go of last).
        if (p->tasks_ && p->tasks_->on_own_thread()) {
            std::thread([p] { delete p; }).detach();
        } else {
            delete p;
        }
    });
    try {
        rt->tasks_ = std::make_shared<wallet::TaskRuntime>();
        note_live(rt->tasks_);
    } catch (const std::exception& e) {
        return std::unexpected(boundary::wallet_error_new(bridge::WalletErrorKind::io, e.what()));
    }
    // The window and end-to-end tests shorten the holds after wrong passwords.
    rt->unlock_.pin_policy.base = PinPolicy::base_from(std::getenv(PinPolicy::kBaseVariable));
    rt->hub_ = std::make_shared<logging::Hub>();
    rt->dispatcher_ = std::make_shared<logging::Dispatcher>(level, rt->hub_);
    // Each call of `executor()` is a strand of its own, so the jobs may meet on both workers.
    adopt_threads([&] { return rt->tasks_->executor(); }, wallet::TaskRuntime::kWorkerThreads, rt->dispatcher_);
    adopt_threads([&] { return rt->tasks_->blocking_executor(); }, wallet::TaskRuntime::default_blocking_threads(),
                  rt->dispatcher_);
    return rt;
}

RuntimeObject::~RuntimeObject() {
    if (tasks_) tasks_->shutdown();
}

bool stop_all_runtimes(std::chrono::milliseconds limit) {
    auto running = std::make_shared<std::vector<std::shared_ptr<wallet::TaskRuntime>>>();
    {
        auto& live = live_runtimes();
        std::lock_guard lock(live.mu);
        for (const auto& w : live.tasks) {
            if (auto t = w.lock()) running->push_back(std::move(t));
        }
        // Their contexts stay for the rest of the process, stopped: a socket
        // or timer the application's last releases free after this (a
        // wallet's listener, its node connections) leaves a context that is
        // shut down and whole, and no context is destroyed while the process
        // exits.
        static auto* kept = new std::vector<std::shared_ptr<wallet::TaskRuntime>>;
        kept->insert(kept->end(), running->begin(), running->end());
    }
    // On a thread of its own, outside the lock (what a shutdown frees may
    // release a runtime object): a job that does not end keeps the caller no
    // longer than the limit; the stopping goes on beside the process's end.
    auto done = std::make_shared<std::promise<void>>();
    auto stopped = done->get_future();
    std::thread([running, done] {
        for (const auto& t : *running) t->shutdown();
        done->set_value();
    }).detach();
    return stopped.wait_for(limit) == std::future_status::ready;
}

std::expected<void, bridge::WalletError> RuntimeObject::open_log_ring(const std::string& dir, std::uint64_t max_bytes) {
    if (max_bytes > kRingMaxBytes)
        return std::unexpected(boundary::wallet_error_new(
            bridge::WalletErrorKind::invalidArgument, fmt::format("log ring limit is above {} bytes", kRingMaxBytes)));
    if (max_bytes < kRingMinBytes)
        return std::unexpected(boundary::wallet_error_new(
            bridge::WalletErrorKind::invalidArgument,
            fmt::format("log ring limit of {} bytes is below the minimum of {} bytes", max_bytes, kRingMinBytes)));
    auto ring = logging::LogRing::open(dir, max_bytes / 4, [] { return std::chrono::system_clock::now(); });
    if (!ring) return std::unexpected(boundary::wallet_error_new(bridge::WalletErrorKind::io, ring.error().message()));
    hub_->set_ring(std::move(*ring));
    return {};
}

std::expected<std::string, bridge::WalletError> RuntimeObject::export_support_bundle() {
    auto ring = hub_->ring();
    if (!ring)
        return std::unexpected(
            boundary::wallet_error_static(bridge::WalletErrorKind::invalidArgument, "no log ring is open"));
    auto b = ring->export_bundle();
    if (!b) return std::unexpected(boundary::wallet_error_new(bridge::WalletErrorKind::io, b.error().message()));
    return std::move(*b);
}

std::string filter_tag(std::string_view tag) {
    std::string out;
    for (char c : tag) {
        if (out.size() == 32) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out += c;
    }
    return out;
}

std::string cut_utf8(std::string_view text, std::size_t max) { return crypto::cut_at_char(std::string(text), max); }

void RuntimeObject::log_message(bridge::LogLevel level, const std::string& tag, const std::string& message) {
    if (!dispatcher_->enabled(level)) return;
    dispatcher_->dispatch(bridge::LogEntry{level, "appside", cut_utf8(message, 1024), {}, {{"tag", filter_tag(tag)}}});
}

bool RuntimeObject::claim_folder(const std::string& canonical) {
    std::lock_guard lk(folders_mu_);
    return folders_.insert(canonical).second;
}

void RuntimeObject::release_folder(const std::string& canonical) {
    std::lock_guard lk(folders_mu_);
    folders_.erase(canonical);
}

}  // namespace korvo::ffi::api

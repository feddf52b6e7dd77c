// The kept post connections: finding a relay's line, posting over it (once
// more over a fresh connection when the kept one had dropped), and closing
// the lines with their owner or their execution context.
#include "korvo/murabox/post_line.hpp"

#include <atomic>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvo/murabox/client.hpp"
#include "log.hpp"
#include "post_exchange.hpp"

namespace korvo::murabox {

namespace {

/// The lines opened on one execution context: when the context shuts down
/// their connections and strands go with it, before its services do.
class LineWatch final : public asio::execution_context::service {
  public:
    static inline asio::execution_context::id id;
    explicit LineWatch(asio::execution_context& context) : service(context) {}

    struct State {
        std::mutex mu;
        bool gone{false};
        std::vector<std::weak_ptr<PostLines::Line>> lines;
    };
    const std::shared_ptr<State>& state() const noexcept { return state_; }

  private:
    void shutdown() override;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

/// A failure that shows the connection was gone, not that the relay refused.
bool connection_dropped(const MuraboxError& e) {
    using K = MuraboxError::Kind;
    return e.kind == K::Closed || e.kind == K::Websocket || e.kind == K::NotConnected;
}

}  // namespace

struct PostLines::Line {
    std::string endpoint;
    std::shared_ptr<Tunnel> tunnel;
    asio::execution_context* context{nullptr};
    std::shared_ptr<LineWatch::State> watch;
    /// Touched on the strand only (or by the context's shutdown).
    std::optional<asio::strand<asio::any_io_executor>> strand;
    std::optional<RelaySession> session;
    /// Claimed by the post under way; its task gives it back when it ends.
    std::atomic<bool> busy{false};
    /// The owner is gone: the last post closes the connection.
    std::atomic<bool> closing{false};
};

namespace {

void LineWatch::shutdown() {
    std::lock_guard l(state_->mu);
    state_->gone = true;
    for (auto& w : state_->lines)
        if (auto line = w.lock()) {
            line->session.reset();
            line->strand.reset();
        }
    state_->lines.clear();
}

std::string line_key(const transport::RelayEndpoint& e) {
    return (e.plain ? "ws://" : "wss://") + e.host + ":" + std::to_string(e.port);
}

/// Runs on the line's strand: the post over the kept connection, opening
/// (and greeting) one when there is none.
/// Takes what it needs by value: it runs to its end even when the post
/// that awaits it is abandoned.
asio::awaitable<std::expected<void, MuraboxError>> post_on_line(std::shared_ptr<PostLines::Line> line, ClientConfig cfg,
                                                                std::shared_ptr<Tunnel> tunnel, PostSlate frame) {
    struct GiveBack {
        PostLines::Line& line;
        ~GiveBack() {
            if (line.closing) line.session.reset();
            line.busy = false;
        }
    } give_back{*line};
    // A connection quiet for longer than the keepalive interval may be dead
    // somewhere on the way without anyone telling: start afresh.
    if (line->session &&
        (!line->session->open() || SteadyClock::now() - line->session->last_traffic() > cfg.ping_interval))
        line->session.reset();
    for (bool fresh_retry = false;; fresh_retry = true) {
        const bool reused = line->session.has_value();
        if (!reused) {
            auto conn = co_await relay_session::connect(*tunnel, cfg.endpoint, cfg.connect_limit);
            if (!conn) co_return std::unexpected(conn.error());
            auto greeted = co_await relay_session::greet(std::move(*conn), cfg.session(), WalletMode::Send);
            if (!greeted) co_return std::unexpected(greeted.error());
            line->session.emplace(std::move(*greeted));
            log::event(log::Level::Debug, log::kClient, "murabox post connection opened",
                       {{"relay", cfg.endpoint.host}});
        }
        auto outcome = co_await detail::post_and_wait(*line->session, frame, cfg.answer_limit);
        if (outcome.answered) co_return std::move(outcome.result);
        line->session.reset();
        if (!reused || fresh_retry || !connection_dropped(outcome.result.error())) co_return std::move(outcome.result);
        log::event(log::Level::Info, log::kClient, "murabox post connection dropped, posting over a fresh one",
                   {{"relay", cfg.endpoint.host}, {"error", outcome.result.error().message()}});
    }
}

}  // namespace

std::shared_ptr<PostLines::Line> PostLines::acquire(const RelayClient& client, const asio::any_io_executor& executor) {
    auto& context = asio::query(executor, asio::execution::context);
    const auto key = line_key(client.config().endpoint);
    std::lock_guard l(mu_);
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        auto& line = *it;
        if (line->endpoint != key || line->tunnel != client.tunnel_handle()) continue;
        bool gone = false;
        {
            std::lock_guard w(line->watch->mu);
            gone = line->watch->gone;
        }
        if (gone) {  // its context shut down; this is another one
            lines_.erase(it);
            break;
        }
        if (line->context != &context) return nullptr;
        bool idle = false;
        if (!line->busy.compare_exchange_strong(idle, true)) return nullptr;
        return line;
    }
    auto watch = asio::use_service<LineWatch>(context).state();
    auto line = std::make_shared<Line>();
    line->endpoint = key;
    line->tunnel = client.tunnel_handle();
    line->context = &context;
    line->watch = watch;
    line->strand.emplace(asio::make_strand(executor));
    line->busy = true;
    {
        std::lock_guard w(watch->mu);
        if (watch->gone) return nullptr;
        watch->lines.push_back(line);
    }
    lines_.push_back(line);
    return line;
}

asio::awaitable<std::expected<void, MuraboxError>> PostLines::post(const RelayClient& client, const PostSlate& frame) {
    auto executor = co_await asio::this_coro::executor;
    auto line = acquire(client, executor);
    if (!line) co_return co_await detail::post_alone(client, frame);
    auto strand = *line->strand;
    auto task = post_on_line(line, client.config(), client.tunnel_handle(), frame);
    auto posting = asio::co_spawn(strand, std::move(task), asio::use_awaitable);
    co_return co_await std::move(posting);
}

PostLines::~PostLines() {
    for (auto& line : lines_) {
        std::lock_guard w(line->watch->mu);
        if (line->watch->gone || !line->strand) continue;
        line->closing = true;
        // The kept connection is closed on its strand; a post under way
        // closes it when it ends.
        asio::post(*line->strand, [line] {
            if (!line->busy) line->session.reset();
        });
    }
}

}  // namespace korvo::murabox

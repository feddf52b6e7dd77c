#include "korvo/foreign/server.hpp"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "log.hpp"
#include "wire.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvo::foreign {

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace sys = boost::system;
using tcp = asio::ip::tcp;
using L = store::LogLevel;

namespace server {

// --- one request -------------------------------------------------------------------

namespace {

template <class T>
struct Outcome {
    std::optional<T> value;
    bool timed_out{false};
};

/// Runs `work` as a task of its own and waits for it at most `limit`; on
/// time-out the task is told to stop and is left behind (its result dropped).
template <class T>
asio::awaitable<Outcome<T>> within(std::chrono::milliseconds limit, asio::awaitable<T> work) {
    auto ex = co_await asio::this_coro::executor;
    struct State {
        explicit State(asio::any_io_executor e) : timer(e) {}
        std::optional<T> value;
        bool done{false};
        asio::steady_timer timer;
        asio::cancellation_signal cancel;
    };
    auto st = std::make_shared<State>(ex);
    st->timer.expires_after(limit);
    asio::co_spawn(ex, std::move(work),
                   asio::bind_cancellation_slot(st->cancel.slot(), [st](std::exception_ptr e, T v) {
                       if (!e) st->value = std::move(v);
                       st->done = true;
                       st->timer.cancel();
                   }));
    sys::error_code ec;
    co_await st->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    Outcome<T> out;
    if (st->done) {
        out.value = std::move(st->value);
        co_return out;
    }
    st->cancel.emit(asio::cancellation_type::terminal);
    out.timed_out = true;
    co_return out;
}

Answer status(unsigned code) { return Answer{code, {}}; }
Answer json(std::string body) { return Answer{200, std::move(body)}; }

/// A request's share of the bytes that large bodies may hold at once. Its
/// end gives the bytes back and hands the freed memory to the system: the
/// allocator keeps blocks of this size for later use, so a burst of large
/// bodies would otherwise stay resident.
class LargeBody {
  public:
    static std::optional<LargeBody> take(std::shared_ptr<ServerShared> shared, std::uint64_t bytes) {
        if (bytes <= shared->config.small_body) return LargeBody{};
        auto held = shared->large_bytes.load();
        do {
            if (bytes > shared->config.large_body_bytes || held > shared->config.large_body_bytes - bytes)
                return std::nullopt;
        } while (!shared->large_bytes.compare_exchange_weak(held, held + bytes));
        auto peak = shared->large_bytes_peak.load();
        while (peak < held + bytes && !shared->large_bytes_peak.compare_exchange_weak(peak, held + bytes)) {
        }
        return LargeBody{std::move(shared), bytes};
    }
    LargeBody(LargeBody&& o) noexcept : shared_(std::move(o.shared_)), bytes_(std::exchange(o.bytes_, 0)) {}
    LargeBody& operator=(LargeBody&&) = delete;
    ~LargeBody() {
        if (!shared_ || bytes_ == 0) return;
        shared_->large_bytes.fetch_sub(bytes_);
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
    }

  private:
    LargeBody() = default;
    LargeBody(std::shared_ptr<ServerShared> s, std::uint64_t b) : shared_(std::move(s)), bytes_(b) {}
    std::shared_ptr<ServerShared> shared_;
    std::uint64_t bytes_{0};
};

/// A body read past the request window: one of at most `receives_per_minute`
/// at once, beyond which a newcomer is let in only when a body below the
/// pace gave way to it.
class LateBody {
  public:
    static std::optional<LateBody> take(std::shared_ptr<ServerShared> shared) {
        const auto before = shared->late_bodies.fetch_add(1);
        if (before >= shared->config.receives_per_minute && !shared->drop_slowest_body()) {
            shared->late_bodies.fetch_sub(1);
            return std::nullopt;
        }
        return LateBody{std::move(shared)};
    }
    LateBody() = default;
    LateBody(LateBody&& o) noexcept : shared_(std::move(o.shared_)) {}
    LateBody& operator=(LateBody&&) = delete;
    ~LateBody() {
        if (shared_) shared_->late_bodies.fetch_sub(1);
    }

  private:
    explicit LateBody(std::shared_ptr<ServerShared> s) : shared_(std::move(s)) {}
    std::shared_ptr<ServerShared> shared_;
};

/// The reserve window's slot of a request let in by it, once its body read
/// as a payment; kept once the slate has its place in the receive windows.
struct ReserveHold {
    std::optional<SteadyClock::time_point> started;
    bool keep{false};
};

/// The receive slots of one slate: the peer's, then the shared one.
struct ReceiveSlots {
    std::shared_ptr<PeerWindows> peer;
    std::optional<SteadyClock::time_point> peer_started;
    SteadyClock::time_point started{};
};

std::optional<ReceiveSlots> take_receive_slots(ServerShared& shared, const asio::ip::address& peer) {
    ReceiveSlots out;
    out.peer = shared.peer_windows(peer);
    if (out.peer) {
        out.peer_started = out.peer->receives.take(shared.config.peer_receives_per_minute);
        if (!out.peer_started) return std::nullopt;
    }
    auto started = shared.receives.take(shared.config.receives_per_minute);
    if (!started) {
        if (out.peer) out.peer->receives.give_back(*out.peer_started);
        return std::nullopt;
    }
    out.started = *started;
    return out;
}

asio::awaitable<Answer> handle_call(RequestHead head, BodyReader read_body, Admission admission, PeerInfo peer,
                                    std::shared_ptr<ServerShared> shared, std::shared_ptr<ReserveHold> hold) {
    const auto& cfg = shared->config;
    if (head.content_length && *head.content_length > kMaxMessage) co_return status(413);
    const bool reserve = admission.kind == Admission::Kind::Reserve;
    // Past the request window, as many bodies are read at once as the
    // reserve has slots; at that bound a body below the pace gives way, so
    // bodies trickled in hold neither the reserve's places nor these.
    auto late = reserve ? LateBody::take(shared) : std::optional<LateBody>(LateBody{});
    if (!late) {
        log(L::Debug, kServerTarget, "request limit reached");
        co_return status(503);
    }
    // A body of unknown length may grow to the largest size.
    auto held = LargeBody::take(shared, head.content_length.value_or(kMaxMessage));
    if (!held) {
        log(L::Debug, kServerTarget, "large body limit reached");
        co_return status(503);
    }
    auto body = co_await within(cfg.body_timeout, read_body(kMaxMessage));
    late.reset();
    if (body.timed_out) {
        log(L::Debug, kServerTarget, "body timed out");
        co_return status(408);
    }
    if (!body.value || !*body.value) co_return status(413);
    std::string text = std::move(**body.value);
    const auto call = parse_call(text);
    if (call.kind == ParsedCall::Kind::Failure) {
        if (reserve) {
            log(L::Debug, kServerTarget, "request limit reached");
            co_return status(503);
        }
        co_return json(failure_answer(call.id, call.code));
    }
    // A sender asks for the versions before it pays: past the request window
    // the fixed answer is given all the same (it takes no slot), or no
    // genuine payment would get in while a flood keeps that window used up.
    if (call.kind == ParsedCall::Kind::CheckVersion) co_return json(check_version_answer(call.id));
    if (reserve && !plausible_payment(call.slate)) {
        log(L::Debug, kServerTarget, "request limit reached");
        co_return status(503);
    }
    if (reserve) {
        hold->started = shared->reserve.take(cfg.receives_per_minute);
        if (!hold->started) {
            log(L::Debug, kServerTarget, "request limit reached");
            co_return status(503);
        }
    }
    // The slate is cut out of the body in place: the body's memory becomes
    // the payload, and no second copy of it is made.
    const auto at = static_cast<std::size_t>(call.slate.data() - text.data());
    const auto size = call.slate.size();
    text.erase(at + size);
    text.erase(0, at);
    // The body's share of the budget goes with the slate: a receive that
    // runs on past this request's time limit keeps it until it ends.
    auto handler = shared->handler;
    auto payload = transport::SlatePayload::text(std::move(text));
    std::shared_ptr<const void> budget = std::make_shared<LargeBody>(std::move(*held));
    held.reset();
    // A slate takes its places in the receive windows (and keeps the
    // reserve's) once the handler has checked it: slates that do not verify,
    // however many and however they are shaped, leave the places to those
    // that do. Behind a loopback address every sender shares the windows.
    struct Admitted {
        std::optional<ReceiveSlots> slots;
        bool turned_away{false};
    };
    auto admitted = std::make_shared<Admitted>();
    ForeignHandler::Admit admit = [shared, address = peer.address, admitted, hold, reserve] {
        if (admitted->slots || admitted->turned_away) return admitted->slots.has_value();
        admitted->slots = take_receive_slots(*shared, address);
        if (!admitted->slots) {
            admitted->turned_away = true;
            return false;
        }
        if (reserve) hold->keep = true;
        return true;
    };
    auto receiving = handler->receive_admitted(std::move(payload), peer, std::move(budget), std::move(admit));
    auto result = co_await std::move(receiving);
    if (admitted->turned_away) {
        log(L::Debug, kServerTarget, "receive limit reached");
        handler->refused(1);
        co_return json(refused_answer(call.id, Refusal{true}));
    }
    if (!result) {
        log(L::Debug, kServerTarget, "slate not received", {{"reason", std::string(result.error().text())}});
        if (const auto& slots = admitted->slots; slots && !result.error().not_ready) {
            shared->receives.return_refused(slots->started, cfg.receives_per_minute);
            if (slots->peer) slots->peer->receives.return_refused(*slots->peer_started, cfg.peer_receives_per_minute);
        }
        co_return json(refused_answer(call.id, result.error()));
    }
    auto reply = transport::payload_text(*result);
    if (!reply || !embeddable_reply(*reply)) {
        log(L::Warn, kServerTarget, "reply could not be encoded", {{"error", "the reply slate is not a json object"}});
        co_return status(500);
    }
    co_return json(received_answer(call.id, *reply));
}

}  // namespace

asio::awaitable<Answer> serve_request(RequestHead head, BodyReader read_body, PeerInfo peer,
                                      std::shared_ptr<ServerShared> shared) {
    // What a web page can send is refused before any window is spent: a page
    // the user visits may post to this computer's listener (its Origin
    // tells), and a page whose name was rebound to 127.0.0.1 names itself
    // in the Host header.
    if (head.origin || (head.sec_fetch_site && *head.sec_fetch_site != "none")) {
        log(L::Debug, kServerTarget, "request of a web page refused");
        co_return status(403);
    }
    if (head.host && !allowed_host(*head.host, shared->config.hosts, shared->bound)) {
        log(L::Debug, kServerTarget, "request for another host refused");
        co_return status(403);
    }
    auto admission = admit(*shared, peer.address);
    if (!admission) co_return status(503);
    const auto path = std::string_view(head.target).substr(0, head.target.find('?'));
    if (path != kForeignPath) co_return status(404);
    if (head.method != "POST") co_return status(405);
    if (!head.content_type || !json_content_type(*head.content_type)) {
        log(L::Debug, kServerTarget, "request body is not json");
        co_return status(415);
    }
    auto hold = std::make_shared<ReserveHold>();
    auto handled = co_await within(shared->config.request_timeout,
                                   handle_call(std::move(head), std::move(read_body), *admission, peer, shared, hold));
    if (hold->started && !hold->keep) shared->reserve.give_back(*hold->started);
    if (handled.timed_out) {
        log(L::Debug, kServerTarget, "request timed out");
        co_return status(408);
    }
    if (!handled.value) co_return status(500);
    co_return std::move(*handled.value);
}

}  // namespace server

// --- connections and the accept loop ----------------------------------------------------

std::string ListenError::message() const {
    if (kind == Kind::PortInUse) return fmt::format("port {} is in use", port);
    return fmt::format("could not listen on port {}", port);
}

namespace {

std::chrono::milliseconds saturating_sum(std::initializer_list<std::chrono::milliseconds> parts) {
    using R = std::chrono::milliseconds::rep;
    R total = 0;
    for (auto p : parts) {
        if (p.count() > std::numeric_limits<R>::max() - total) return std::chrono::milliseconds::max();
        total += p.count();
    }
    return std::chrono::milliseconds(total);
}

/// A connection's share of the listener's connection limit.
class Permit {
  public:
    explicit Permit(std::shared_ptr<ServerShared> s) : shared_(std::move(s)) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { shared_->connections.fetch_sub(1); }

  private:
    std::shared_ptr<ServerShared> shared_;
};

// The first read of a connection: enough for a whole request head of a sender.
constexpr std::size_t kFirstRead = 4096;

struct Connection {
    explicit Connection(tcp::socket s) : stream(std::move(s)) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    bhttp::request_parser<bhttp::string_body> parser;
};

/// Reads a request's body whole (nullopt: over `limit` or unreadable),
/// counting its bytes as they come so that a body slower than the pace can
/// be told and closed; every value it needs is held in its own frame, so a
/// read left behind at a time-out never outlives what it reads into.
asio::awaitable<std::optional<std::string>> read_whole_body(std::shared_ptr<Connection> conn,
                                                            std::shared_ptr<ServerShared> shared,
                                                            asio::ip::address address, std::function<void()> close,
                                                            std::uint64_t limit) {
    conn->parser.body_limit(limit);
    auto progress = std::make_shared<ServerShared::BodyProgress>();
    const auto id = shared->add_body(address, progress, std::move(close));
    struct Guard {
        ServerShared& s;
        std::uint64_t id;
        ~Guard() { s.remove_body(id); }
    } guard{*shared, id};
    sys::error_code rec;
    while (!conn->parser.is_done()) {
        const auto n = co_await bhttp::async_read_some(conn->stream, conn->buffer, conn->parser,
                                                       asio::redirect_error(asio::use_awaitable, rec));
        progress->received.fetch_add(n);
        if (rec) co_return std::nullopt;
    }
    progress->done.store(true);
    co_return std::move(conn->parser.get().body());
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::unique_ptr<AddressSlot> slot,
                                       std::unique_ptr<Permit> permit, std::shared_ptr<ServerShared> shared,
                                       PeerInfo peer) {
    (void)slot;
    (void)permit;
    const auto& cfg = shared->config;
    const auto deadline_span = saturating_sum({cfg.header_timeout, cfg.request_timeout, cfg.answer_timeout});
    const auto now = SteadyClock::now();
    auto until = [&](std::chrono::milliseconds span) {
        return span >= (SteadyClock::time_point::max() - now) ? SteadyClock::time_point::max() : now + span;
    };
    const auto deadline = until(deadline_span);
    auto conn = std::make_shared<Connection>(std::move(socket));
    conn->parser.body_limit(boost::none);
    // Until its head is read, the connection may be closed to make room for
    // a newer one (the oldest such connection goes first).
    auto ex = co_await asio::this_coro::executor;
    std::weak_ptr<Connection> weak = conn;
    auto close = [weak, ex] {
        asio::post(ex, [weak] {
            if (auto c = weak.lock()) c->stream.cancel();
        });
    };
    // A stopped listener closes every connection, whatever it is waiting for.
    const auto open_id = shared->add_open([weak, ex] {
        asio::post(ex, [weak] {
            if (auto c = weak.lock()) {
                sys::error_code ignored;
                c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                c->stream.close();
            }
        });
    });
    if (!open_id) co_return;
    struct OpenGuard {
        ServerShared& s;
        std::uint64_t id;
        ~OpenGuard() { s.remove_open(id); }
    } open_guard{*shared, *open_id};
    const auto head_id = shared->add_head(peer.address, std::move(close));
    struct HeadGuard {
        ServerShared& s;
        std::uint64_t id;
        ~HeadGuard() { s.remove_head(id); }
    };
    std::optional<HeadGuard> reading_head(std::in_place, *shared, head_id);
    auto ended = [](const sys::error_code& e) {
        if (e == beast::error::timeout)
            log(L::Debug, kServerTarget, "connection timed out");
        else if (e == asio::error::operation_aborted)
            log(L::Debug, kServerTarget, "slow connection dropped");
        else if (e != bhttp::error::end_of_stream && e != asio::error::eof)
            log(L::Debug, kServerTarget, "connection ended", {{"error", e.message()}});
    };
    sys::error_code ec;
    // A sender writes its request as soon as it is connected.
    const auto head_deadline = until(std::min(cfg.header_timeout, deadline_span));
    conn->stream.expires_at(std::min(until(cfg.first_byte_timeout), head_deadline));
    const auto space = conn->buffer.prepare(kFirstRead);
    const auto first = co_await conn->stream.async_read_some(space, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        ended(ec);
        co_return;
    }
    conn->buffer.commit(first);
    // A head that came whole with the first read is parsed at once; the rest
    // of one is read within the head's time.
    conn->buffer.consume(conn->parser.put(conn->buffer.data(), ec));
    if (ec == bhttp::error::need_more) ec = {};
    if (!ec && !conn->parser.is_header_done()) {
        conn->stream.expires_at(head_deadline);
        co_await bhttp::async_read_header(conn->stream, conn->buffer, conn->parser,
                                          asio::redirect_error(asio::use_awaitable, ec));
    }
    reading_head.reset();
    if (ec) {
        ended(ec);
        co_return;
    }
    conn->stream.expires_at(deadline);
    server::RequestHead head;
    const auto& req = conn->parser.get();
    head.method = std::string(req.method_string());
    head.target = std::string(req.target());
    if (auto len = conn->parser.content_length()) head.content_length = *len;
    // A header given twice reads as empty, which no check accepts.
    auto one = [&req](bhttp::field f) -> std::optional<std::string> {
        const auto n = req.count(f);
        if (n == 0) return std::nullopt;
        if (n > 1) return std::string();
        return std::string(req[f]);
    };
    head.content_type = one(bhttp::field::content_type);
    head.host = one(bhttp::field::host);
    head.origin = req.count(bhttp::field::origin) > 0;
    head.sec_fetch_site = one(bhttp::field::sec_fetch_site);
    // The body is read by a task that holds the connection's state, so a
    // read left behind at a time-out never outlives what it reads into; a
    // body slower than the pace may be closed to make room.
    auto close_body = [weak, ex] {
        asio::post(ex, [weak] {
            if (auto c = weak.lock()) {
                sys::error_code ignored;
                c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                c->stream.close();
            }
        });
    };
    server::BodyReader read_body = [conn, shared, address = peer.address,
                                    close_body](std::uint64_t limit) -> asio::awaitable<std::optional<std::string>> {
        return read_whole_body(conn, shared, address, close_body, limit);
    };
    auto answer = co_await server::serve_request(std::move(head), std::move(read_body), peer, shared);
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(answer.status), 11};
    res.keep_alive(false);
    if (answer.status == 200) res.set(bhttp::field::content_type, "application/json");
    res.body() = std::move(answer.body);
    res.prepare_payload();
    co_await bhttp::async_write(conn->stream, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == beast::error::timeout) {
        log(L::Debug, kServerTarget, "connection timed out");
    } else if (ec) {
        log(L::Debug, kServerTarget, "connection ended", {{"error", ec.message()}});
    }
    sys::error_code ignored;
    conn->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    conn->stream.close();
}

}  // namespace

struct RunningListener::State {
    explicit State(asio::any_io_executor ex, tcp::acceptor a) : strand(std::move(ex)), acceptor(std::move(a)) {}
    asio::any_io_executor strand;
    tcp::acceptor acceptor;
    std::mutex mu;
    bool stopping{false};
    bool ended{false};
    std::vector<std::function<void()>> waiters;

    void finish() {
        std::vector<std::function<void()>> w;
        {
            std::lock_guard lock(mu);
            ended = true;
            w.swap(waiters);
        }
        for (auto& f : w) f();
    }
};

namespace {

asio::awaitable<void> accept_loop(std::shared_ptr<RunningListener::State> st, std::shared_ptr<ServerShared> shared,
                                  std::function<asio::any_io_executor()> executors) {
    for (;;) {
        // Each connection runs on a strand of its own.
        auto ex = executors();
        auto [ec, socket] = co_await st->acceptor.async_accept(ex, asio::as_tuple(asio::use_awaitable));
        {
            std::lock_guard lock(st->mu);
            if (st->stopping) break;
        }
        if (ec) {
            log(L::Debug, kServerTarget, "accept failed", {{"error", ec.message()}});
            asio::steady_timer pause(st->strand, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        sys::error_code rec;
        auto remote = socket.remote_endpoint(rec);
        if (rec) continue;
        PeerInfo peer{address_key(remote.address())};
        // At a limit, the oldest connection still reading its head gives its
        // slot up (the count is over the limit until that one has ended, a
        // moment later): connections that never finish their heads cannot
        // keep senders out.
        auto slot = server::take_address_slot(shared, peer.address);
        const bool dropped =
            !slot && (shared->drop_oldest_head(peer.address) || shared->drop_slowest_body(peer.address));
        if (dropped) slot = server::take_address_slot(shared, peer.address, true);
        if (!slot) {
            log(L::Debug, kServerTarget, "connection limit of one address reached");
            continue;
        }
        if (shared->connections.fetch_add(1) >= shared->config.max_connections && !dropped &&
            !shared->drop_oldest_head() && !shared->drop_slowest_body()) {
            shared->connections.fetch_sub(1);
            log(L::Debug, kServerTarget, "connection limit reached");
            continue;
        }
        auto permit = std::make_unique<Permit>(shared);
        asio::co_spawn(ex, serve_connection(std::move(socket), std::move(slot), std::move(permit), shared, peer),
                       asio::detached);
    }
    log(L::Info, kServerTarget, "foreign api stopped");
    st->finish();
}

}  // namespace

std::expected<std::shared_ptr<RunningListener>, ListenError> start_listener(ListenerConfig config) {
    const auto ip =
        config.bind_address
            ? *config.bind_address
            : asio::ip::address(asio::ip::make_address_v4(config.public_exposure ? "0.0.0.0" : "127.0.0.1"));
    auto ex = config.executors();
    tcp::acceptor acceptor(ex);
    auto fail = [&](const sys::error_code& ec) {
        const bool in_use = ec == asio::error::address_in_use;
        return std::unexpected(ListenError{in_use ? ListenError::Kind::PortInUse : ListenError::Kind::CannotListen,
                                           config.port, ec.message()});
    };
    sys::error_code ec;
    const tcp::endpoint ep(ip, config.port);
    acceptor.open(ep.protocol(), ec);
    if (ec) return fail(ec);
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec) return fail(ec);
    acceptor.bind(ep, ec);
    if (ec) return fail(ec);
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(ec);
    auto bound = acceptor.local_endpoint(ec);
    if (ec) return fail(ec);
    auto clock = config.clock ? config.clock : MinuteWindow::Clock([] { return SteadyClock::now(); });
    if (config.public_exposure) config.server.hosts = HostNames::Any;
    auto shared = std::make_shared<ServerShared>(config.server, config.handler, clock);
    shared->bound = bound.address();
    auto st = std::make_shared<RunningListener::State>(ex, std::move(acceptor));
    auto listener = std::shared_ptr<RunningListener>(new RunningListener());
    listener->endpoint_ = bound;
    listener->public_ = config.public_exposure;
    listener->shared_ = shared;
    listener->state_ = st;
    asio::co_spawn(ex, accept_loop(st, shared, config.executors), asio::detached);
    log(L::Info, kServerTarget, "foreign api listening",
        {{"port", std::to_string(bound.port())}, {"exposure", config.public_exposure ? "internet" : "local"}});
    return listener;
}

RunningListener::~RunningListener() { stop(); }

void RunningListener::stop() {
    if (!state_) return;
    auto st = state_;
    {
        std::lock_guard lock(st->mu);
        if (st->stopping) return;
        st->stopping = true;
    }
    asio::dispatch(st->strand, [st] {
        sys::error_code ec;
        st->acceptor.close(ec);
    });
    if (shared_) shared_->close_all();
}

bool RunningListener::ended() const {
    std::lock_guard lock(state_->mu);
    return state_->ended;
}

asio::awaitable<void> RunningListener::wait_ended() {
    auto st = state_;
    // Named, not a temporary of the co_await expression: g++ 12 destroys the
    // captures of such a temporary once more, which released the listener's
    // state one time too many.
    auto initiate = [st](auto handler) {
        auto ex = asio::get_associated_executor(handler);
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        std::function<void()> resume = [h, ex] { asio::post(ex, std::move(*h)); };
        std::unique_lock lock(st->mu);
        if (st->ended) {
            lock.unlock();
            resume();
            return;
        }
        st->waiters.emplace_back(std::move(resume));
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(initiate), asio::use_awaitable);
}

}  // namespace korvo::foreign

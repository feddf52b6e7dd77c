#pragma once
// The dispatchers' machinery for one call type: decoding its arguments,
// running its body where its mode says and framing its reply. The call
// table is instantiated in shards (each a translation unit of its own, see
// dispatch_shard.cpp.in), so that no single unit compiles every call.
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "glue/secret_args.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/ffi/bridge_decode.hpp"
#include "logging/hub.hpp"

namespace korvo::ffi::glue::detail {

namespace asio = boost::asio;

/// The number of translation units the call table is instantiated in.
inline constexpr std::size_t kDispatchShards = 8;

// ---------------------------------------------------------------- bridge handler

/// The bridge's own task runtime and thread pool: one thread per processor
/// each, created at the first dispatch and never stopped.
class BridgeHandler {
  public:
    BridgeHandler() : guard_(io_.get_executor()), pool_(threads()) {
        for (std::size_t i = 0; i < threads(); ++i) threads_.emplace_back([this] { io_.run(); });
        for (auto& t : threads_) t.detach();
    }
    asio::io_context::executor_type executor() { return io_.get_executor(); }
    asio::thread_pool& pool() { return pool_; }
    /// Waits until every thread of the task runtime and the pool has ended
    /// what it ran and keeps each from taking anything more, for the rest of
    /// the process: the application has shut the core down. A reply finished
    /// later would let go of a wallet or a runtime on a bridge thread while
    /// the exit handlers, or the application's own last releases, free what
    /// those use. Asked on a bridge thread, it returns at once; it waits at
    /// most `limit` and tells whether every thread is held by then (a busy
    /// one is held once it ends what it runs).
    bool park(std::chrono::milliseconds limit);
    static std::size_t threads() {
        const auto n = std::thread::hardware_concurrency();
        return n ? n : 2;
    }

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    asio::thread_pool pool_;
    std::vector<std::thread> threads_;
};

BridgeHandler& handler();

/// Whether a test forced the next call of `operation` to fail (and clears it).
bool take_forced(std::string_view operation);
/// Makes the next call of `operation` fail as if its body had thrown.
void force(std::string_view operation);

/// What the glue needs of a call's arguments: the runtime it runs under and its sink.
struct CallContext {
    std::shared_ptr<api::RuntimeObject> runtime;
    SinkArg sink;
    std::shared_ptr<session::Session> wallet;
};
template <typename T>
void note(const T&, CallContext&) {}
void note(const RuntimeArg& a, CallContext& c);
void note(const WalletArg& a, CallContext& c);
void note(const SinkArg& s, CallContext& c);

std::shared_ptr<logging::Dispatcher> dispatcher_of(const CallContext& c);
void log_panic(std::string_view operation);

// ---------------------------------------------------------------- arguments

template <typename W>
R<W> resolve(W w, bridge::Reader&) {
    return w;
}
template <typename O>
R<bridge::Handle<O>> resolve(bridge::Handle<O> h, bridge::Reader& r) {
    if (!r.ok()) return {};
    auto& t = table<O>();
    auto obj = t.lookup(h.id);
    if (!obj) {
        r.fail("no " + std::string(O::name) + " object has the id " + std::to_string(h.id));
        return {};
    }
    return {&t, h.id, std::move(obj)};
}
inline AppRef resolve(bridge::AppObject o, bridge::Reader& r) {
    if (!r.ok()) return {};
    if (!is_app_object(o.address)) {
        r.fail("application object " + std::to_string(o.address) + " is not one of this library");
        return {};
    }
    return AppRef::adopt(o.address);
}
template <typename I>
SinkArg resolve(bridge::Sink<I> s, bridge::Reader& r) {
    if (!r.ok()) return {};
    return std::make_shared<StreamSink>(s.port);
}

/// One argument of call C: a secret goes straight into its own pages,
/// everything else is decoded and resolved.
template <typename C, std::size_t I, typename W>
struct Arg {
    using type = R<W>;
    static type read(bridge::Reader& r) { return resolve(bridge::decode<W>(r), r); }
};
template <typename C, std::size_t I, typename W>
requires(is_secret_argument(C::id, I)) struct Arg<C, I, W> {
    using type = typename SecretOf<W>::type;
    static type read(bridge::Reader& r) { return bridge::decode<type>(r); }
};

template <typename C, typename Tuple = typename C::Args,
          typename Seq = std::make_index_sequence<std::tuple_size_v<typename C::Args>>>
struct Decoded;
template <typename C, typename... A, std::size_t... I>
struct Decoded<C, std::tuple<A...>, std::index_sequence<I...>> {
    using type = std::tuple<typename Arg<C, I, A>::type...>;
    // Braced initialisation reads the arguments in wire order.
    static type read(bridge::Reader& r) { return type{Arg<C, I, A>::read(r)...}; }
};
template <typename C>
using Args = typename Decoded<C>::type;

template <typename C>
CallContext context_of(const Args<C>& args) {
    CallContext c;
    std::apply([&](const auto&... a) { (note(a, c), ...); }, args);
    return c;
}

// ---------------------------------------------------------------- replies

template <typename T>
struct NewHandleObject;
template <typename O>
struct NewHandleObject<bridge::NewHandle<O>> {
    using type = O;
};

template <typename C>
std::vector<std::uint8_t> success_reply(typename OutOf<C>::type&& v) {
    using Res = typename C::Result;
    if constexpr (bridge::has_secret_result(C::id)) {
        // The phrase goes from its secret into one buffer of its size.
        const auto text = v.view();
        auto reply = bridge::encode_wiped([&](bridge::Writer& w) {
            w.byte(KORVO_TAG_SUCCESS);
            bridge::encode_text(w, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
        });
        return std::move(reply).take();
    } else if constexpr (requires { Res::size_hint; }) {
        using O = typename NewHandleObject<Res>::type;
        auto id = table<O>().create(std::move(v));
        if (!id) return frame(KORVO_TAG_ERROR, boundary::wallet_error_new(bridge::WalletErrorKind::other, id.error()));
        return frame(KORVO_TAG_SUCCESS, bridge::NewHandle<O>{*id});
    } else if constexpr (std::is_same_v<Res, bridge::PinWallet>) {
        auto id = table<bridge::DodiVoviruObject>().create(std::move(v.wallet));
        if (!id) return frame(KORVO_TAG_ERROR, boundary::wallet_error_new(bridge::WalletErrorKind::other, id.error()));
        bridge::PinWallet out{bridge::NewHandle<bridge::DodiVoviruObject>{*id}, std::move(v.sealed_pin)};
        auto reply = frame(KORVO_TAG_SUCCESS, out);
        crypto::wipe(out.sealed_pin.data(), out.sealed_pin.size());
        return reply;
    } else if constexpr (std::is_same_v<Res, bridge::Unit>) {
        return frame_tag(KORVO_TAG_SUCCESS);
    } else {
        return frame(KORVO_TAG_SUCCESS, v);
    }
}

/// The fixed answer of a call without an error channel whose body failed.
template <typename C>
std::optional<typename C::Result> fallback() {
    using Res = typename C::Result;
    if constexpr (std::is_same_v<Res, bool>) {
        return C::id == bridge::calls::DodiVoviru_node_over_tor::id ||
               C::id == bridge::calls::DodiVoviru_murabox_over_tor::id;
    } else if constexpr (std::is_same_v<Res, bridge::Unit> || std::is_same_v<Res, bridge::TorStatus> || requires {
                             typename Res::value_type;
                             Res{}.has_value();
                         }) {
        return Res{};
    } else {
        return std::nullopt;
    }
}

template <typename C>
std::vector<std::uint8_t> reply_of(Outcome<C>&& out, const SinkArg& sink, bool body_ran) {
    if (out) return success_reply<C>(std::move(*out));
    const bridge::WalletError& wire = out.error();
    if constexpr (!C::has_error) {
        if (sink) {
            // A stream call reports its failure on its stream.
            sink->error(wire);
            if (body_ran) return frame_tag(KORVO_TAG_SUCCESS);
        } else if (body_ran) {
            if (auto f = fallback<C>()) {
                if constexpr (std::is_same_v<typename C::Result, bridge::Unit>)
                    return frame_tag(KORVO_TAG_SUCCESS);
                else
                    return frame(KORVO_TAG_SUCCESS, *f);
            }
        }
    }
    return frame(KORVO_TAG_ERROR, wire);
}

// ---------------------------------------------------------------- running a call

template <typename C>
Outcome<C> run_guarded(Args<C>& args, const std::shared_ptr<logging::Dispatcher>& d) {
    logging::Scope scope(d);
    try {
        if (take_forced(C::operation)) boundary::panic("forced failure");
        return std::apply([](auto&... a) { return Body<C>::run(std::move(a)...); }, args);
    } catch (...) {
        log_panic(C::operation);
        return std::unexpected(boundary::panic_error(C::operation));
    }
}

template <typename C, typename... A>
asio::awaitable<Outcome<C>> async_body(A... a) {
    if (take_forced(C::operation)) boundary::panic("forced failure");
    co_return co_await Body<C>::run(std::move(a)...);
}

/// Wallet calls run as registered operations, which a lock aborts; all but
/// the listeners' and Tor's starts (their work outlives the call and a lock
/// stops it itself) and the server switch (it takes the gate alone) hold
/// the wallet's servers gate shared.
template <typename C>
constexpr bool registered() {
    if constexpr (C::mode != bridge::Mode::async || std::tuple_size_v<typename C::Args> == 0)
        return false;
    else
        return std::is_same_v<std::tuple_element_t<0, typename C::Args>, bridge::WalletH> &&
               C::id != bridge::calls::DodiVoviru_start_listener::id &&
               C::id != bridge::calls::DodiVoviru_start_http_listener::id &&
               C::id != bridge::calls::DodiVoviru_start_tor::id;
}

template <typename C>
asio::awaitable<Outcome<C>> gated(std::shared_ptr<session::Session> wallet, asio::awaitable<Outcome<C>> body) {
    std::optional<session::ServersGate::Hold> hold;
    if constexpr (C::id != bridge::calls::DodiVoviru_set_servers::id) {
        auto h = co_await wallet->servers_gate().shared();
        hold.emplace(std::move(h));
    }
    auto out = co_await std::move(body);
    co_return out;
}

/// Everything a call holds goes back before its reply is posted: the
/// application may end the process as soon as it has the reply, and a wallet
/// or runtime let go of after it would be freed on a call thread while the
/// exit handlers free what it uses.
template <typename C>
void start_port_call(std::int64_t port, Args<C> args) {
    const auto ctx = context_of<C>(args);
    if constexpr (!HasBody<C>) {
        post_bytes(port, reply_of<C>(std::unexpected(boundary::not_built(C::name)), ctx.sink, false));
    } else if constexpr (C::mode == bridge::Mode::pool) {
        asio::post(handler().pool(), [port, ctx = ctx, args = std::move(args)]() mutable {
            auto out = run_guarded<C>(args, dispatcher_of(ctx));
            args = {};  // borrowed objects go back before the reply
            auto reply = reply_of<C>(std::move(out), ctx.sink, true);
            ctx = {};
            post_bytes(port, std::move(reply));
        });
    } else {
        auto aw = std::apply([](auto&... a) { return async_body<C>(std::move(a)...); }, args);
        auto done = [port, ctx = ctx, d = dispatcher_of(ctx)](std::exception_ptr ep, Outcome<C> out) mutable {
            if (ep) {
                bool cancelled = false;
                try {
                    std::rethrow_exception(ep);
                } catch (const boost::system::system_error& e) {
                    cancelled = e.code() == asio::error::operation_aborted;
                } catch (...) {
                }
                if (cancelled) {
                    out = std::unexpected(boundary::cancelled_error(C::operation));
                } else {
                    logging::Scope scope(d);
                    log_panic(C::operation);
                    out = std::unexpected(boundary::panic_error(C::operation));
                }
            }
            auto reply = reply_of<C>(std::move(out), ctx.sink, true);
            ctx = {};
            d.reset();
            post_bytes(port, std::move(reply));
        };
        if constexpr (registered<C>()) {
            if (ctx.wallet && ctx.runtime) {
                // Registered before it starts, dropped when it ends.
                auto strand = asio::make_strand(ctx.runtime->tasks().executor());
                auto signal = std::make_shared<asio::cancellation_signal>();
                auto answered = std::make_shared<std::atomic<bool>>(false);
                auto cancelled = [port, sink = ctx.sink, answered] {
                    if (answered->exchange(true)) return;
                    post_bytes(port, reply_of<C>(std::unexpected(boundary::cancelled_error(C::operation)), sink, true));
                    if (sink) sink->finish();
                };
                const auto op = ctx.wallet->operations().begin({signal, strand, std::move(cancelled)});
                auto body = gated<C>(ctx.wallet, std::move(aw));
                auto finish = [done = std::move(done), wallet = ctx.wallet, op, signal, answered](
                                  std::exception_ptr ep, Outcome<C> out) mutable {
                    wallet->operations().end(op);
                    wallet.reset();
                    if (!answered->exchange(true)) done(ep, std::move(out));
                };
                asio::co_spawn(strand, std::move(body),
                               asio::bind_cancellation_slot(
                                   signal->slot(), asio::bind_executor(handler().executor(), std::move(finish))));
                return;
            }
        }
        if (ctx.runtime)
            asio::co_spawn(ctx.runtime->tasks().executor(), std::move(aw),
                           asio::bind_executor(handler().executor(), std::move(done)));
        else
            asio::co_spawn(handler().executor(), std::move(aw), std::move(done));
    }
}

template <typename C>
void run_port(std::int64_t port, bridge::Reader& r, std::size_t data_len) {
    auto args = Decoded<C>::read(r);
    if (!r.finish(data_len)) {
        post_bytes(port, panic_reply(r.error()));
        return;
    }
    try {
        start_port_call<C>(port, std::move(args));
    } catch (const std::exception& e) {
        post_bytes(port, panic_reply(e.what()));
    }
}

template <typename C>
std::vector<std::uint8_t> run_sync(bridge::Reader& r, std::size_t data_len) {
    auto args = Decoded<C>::read(r);
    if (!r.finish(data_len)) return panic_reply(r.error());
    const auto ctx = context_of<C>(args);
    if constexpr (!HasBody<C>) {
        return reply_of<C>(std::unexpected(boundary::not_built(C::name)), ctx.sink, false);
    } else {
        auto out = run_guarded<C>(args, dispatcher_of(ctx));
        args = {};
        return reply_of<C>(std::move(out), ctx.sink, true);
    }
}

template <typename C>
std::string decode_only(bridge::Reader& r, std::size_t data_len) {
    [[maybe_unused]] auto args = Decoded<C>::read(r);
    r.finish(data_len);
    return r.error();
}

using DecodeFn = std::string (*)(bridge::Reader&, std::size_t);
using PortFn = void (*)(std::int64_t, bridge::Reader&, std::size_t);
using SyncFn = std::vector<std::uint8_t> (*)(bridge::Reader&, std::size_t);

template <typename C>
constexpr PortFn port_fn() {
    if constexpr (C::mode != bridge::Mode::sync)
        return &run_port<C>;
    else
        return nullptr;
}
template <typename C>
constexpr SyncFn sync_fn() {
    if constexpr (C::mode == bridge::Mode::sync)
        return &run_sync<C>;
    else
        return nullptr;
}

/// Each call's decoder and its port or synchronous runner, by call id.
struct CallTables {
    std::array<DecodeFn, bridge::kLastCallId + 1> decode{};
    std::array<PortFn, bridge::kLastCallId + 1> port{};
    std::array<SyncFn, bridge::kLastCallId + 1> sync{};
};

/// Fills the entries of the calls whose id falls in shard K.
template <std::size_t K>
void fill_shard(CallTables& t) {
    bridge::for_each_call([&]<typename C>() {
        static_assert(C::id >= bridge::kFirstCallId && C::id <= bridge::kLastCallId,
                      "a call's id lies outside the table: raise kLastCallId with the new call");
        if constexpr (C::id % kDispatchShards == K) {
            t.decode[C::id] = &decode_only<C>;
            t.port[C::id] = port_fn<C>();
            t.sync[C::id] = sync_fn<C>();
        }
    });
}

}  // namespace korvo::ffi::glue::detail

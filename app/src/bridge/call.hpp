#pragma once
// The bridge client, generated from the one call table: `callPort<C>` and
// `callSync<C>` take the arguments of `Call<Id>` in wire order, encode them
// with the shared codec into a buffer of the core's allocator, dispatch by
// id and decode the reply with the call's own result and error types, on
// the thread that receives it, so only the decoded value reaches the UI
// thread.
// Nothing here names an id, a record layout or a mode: they all come from
// `korvo/bridge/calls.hpp`.
#include <coroutine>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bridge/bridge_error.hpp"
#include "bridge/core_lib.hpp"
#include "bridge/ports.hpp"
#include "korvo/bridge/calls.hpp"
#include "korvo/bridge/secret_calls.hpp"

namespace korvo::app::bridge {

// ---------------------------------------------------------------- opaque handles

template <typename O>
struct CountFns;
template <>
struct CountFns<wire::DodiVoviruObject> {
    static auto raise(const CoreExports& e) { return e.raiseWallet; }
    static auto lower(const CoreExports& e) { return e.lowerWallet; }
};
template <>
struct CountFns<wire::KorvoRuntimeObject> {
    static auto raise(const CoreExports& e) { return e.raiseRuntime; }
    static auto lower(const CoreExports& e) { return e.lowerRuntime; }
};
template <>
struct CountFns<wire::AppSecretStoreObject> {
    static auto raise(const CoreExports& e) { return e.raiseStore; }
    static auto lower(const CoreExports& e) { return e.lowerStore; }
};

/// One counted reference to a core object. `dispose` gives the count back
/// once; a handle destroyed undisposed gives it back then.
template <typename O>
class CoreObject {
  public:
    CoreObject(std::uint64_t address, std::int32_t externalSize, const CoreExports* exports)
        : address_(address), externalSize_(externalSize), exports_(exports) {}
    CoreObject(const CoreObject&) = delete;
    CoreObject& operator=(const CoreObject&) = delete;
    ~CoreObject() { dispose(); }

    void dispose() {
        if (disposed_) return;
        disposed_ = true;
        if (exports_ && address_) CountFns<O>::lower (*exports_)(reinterpret_cast<const void*>(address_));
    }
    bool isDisposed() const noexcept { return disposed_; }
    std::uint64_t address() const noexcept { return address_; }
    std::int32_t externalSize() const noexcept { return externalSize_; }

    /// One more count for the core to own during a call.
    void raise() const {
        if (exports_ && address_) CountFns<O>::raise (*exports_)(reinterpret_cast<const void*>(address_));
    }
    void lower() const {
        if (exports_ && address_) CountFns<O>::lower (*exports_)(reinterpret_cast<const void*>(address_));
    }

  private:
    std::uint64_t address_;
    std::int32_t externalSize_;
    const CoreExports* exports_;
    bool disposed_{false};
};

/// A shared owner that, unlike `std::shared_ptr`, is never made from a
/// null pointer constant (so results holding one stay plain values).
template <typename T>
class Shared {
  public:
    Shared() = default;
    explicit Shared(std::shared_ptr<T> p) : p_(std::move(p)) {}
    T* operator->() const noexcept { return p_.get(); }
    T& operator*() const noexcept { return *p_; }
    T* get() const noexcept { return p_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(p_); }
    const std::shared_ptr<T>& shared() const noexcept { return p_; }
    void reset() noexcept { p_.reset(); }

  private:
    std::shared_ptr<T> p_;
};

template <typename O>
using CoreRef = Shared<CoreObject<O>>;
using WalletRef = CoreRef<wire::DodiVoviruObject>;
using RuntimeRef = CoreRef<wire::KorvoRuntimeObject>;
using StoreRef = CoreRef<wire::AppSecretStoreObject>;

template <typename O>
QString disposedText() {
    return QStringLiteral("%1 was used after being disposed").arg(QString::fromUtf8(O::name.data(), O::name.size()));
}

// ---------------------------------------------------------------- streams

template <typename Item>
class Stream;
template <typename Item>
using StreamRef = std::shared_ptr<Stream<Item>>;

/// One thing a stream delivers: an item, its end, or its one error.
template <typename Item>
struct StreamMessage {
    enum class What { item, end, error } what{What::end};
    Item item{};
    BridgeError error{};
    bool isItem() const noexcept { return what == What::item; }
};

/// The items of one stream sink, in arrival order. Items that arrive before
/// anyone listens are kept; the port closes when the stream ends.
template <typename Item>
class Stream : public std::enable_shared_from_this<Stream<Item>> {
  public:
    using Message = StreamMessage<Item>;

    static StreamRef<Item> make() {
        auto s = StreamRef<Item>(new Stream);
        std::weak_ptr<Stream> weak = s;
        s->port_ = PortHub::instance().open([weak](const Bytes& b) {
            if (auto self = weak.lock()) self->receive(b);
        });
        return s;
    }
    ~Stream() { PortHub::instance().close(port_); }

    std::int64_t port() const noexcept { return port_; }
    bool ended() const noexcept { return ended_; }

    /// Every message from now on goes to `listener`, the kept ones first.
    void listen(std::function<void(const Message&)> listener) {
        listener_ = std::move(listener);
        while (!queue_.empty() && listener_) {
            auto m = std::move(queue_.front());
            queue_.pop_front();
            listener_(m);
        }
    }
    /// Stops listening: the port closes and nothing more arrives.
    void cancel() {
        PortHub::instance().close(port_);
        ended_ = true;
        listener_ = nullptr;
    }

    struct NextAwaiter {
        Stream* s;
        bool await_ready() const noexcept { return !s->queue_.empty() || s->drained(); }
        void await_suspend(std::coroutine_handle<> h) { s->waiter_ = h; }
        Message await_resume() {
            if (s->queue_.empty()) return Message{};
            auto m = std::move(s->queue_.front());
            s->queue_.pop_front();
            return m;
        }
    };
    /// The next message; an end once the stream ended and nothing is kept.
    NextAwaiter next() { return NextAwaiter{this}; }

    /// Ends the stream with an error of the application side (an opening call that failed).
    void fail(BridgeError e) { push(Message{Message::What::error, {}, std::move(e)}); }

    /// Decodes one message of the port.
    void receive(const Bytes& m) {
        if (ended_) return;
        if (m.empty())
            return push(errorMessage(BridgeError::of(BridgeError::Kind::unsupported, "empty stream message")));
        wire::Reader r(m.data() + 1, m.size() - 1);
        switch (m[0]) {
            case KORVO_TAG_SUCCESS: {
                Item item = wire::decode<Item>(r);
                if (!r.finish(m.size() - 1))
                    return push(
                        errorMessage(BridgeError::of(BridgeError::Kind::decode, QString::fromStdString(r.error()))));
                return push(Message{Message::What::item, std::move(item), {}});
            }
            case KORVO_TAG_ERROR: {
                auto e = wire::decode<wire::WalletError>(r);
                if (!r.finish(m.size() - 1))
                    return push(
                        errorMessage(BridgeError::of(BridgeError::Kind::decode, QString::fromStdString(r.error()))));
                return push(errorMessage(BridgeError::core(std::move(e))));
            }
            case KORVO_TAG_CLOSE_STREAM: return push(Message{});
            case KORVO_TAG_PANIC: {
                auto text = wire::decode<std::string>(r);
                return push(errorMessage(BridgeError::of(BridgeError::Kind::panic, QString::fromStdString(text))));
            }
            default:
                return push(errorMessage(BridgeError::of(BridgeError::Kind::unsupported,
                                                         QStringLiteral("unsupported message action %1").arg(m[0]))));
        }
    }

  private:
    Stream() = default;
    static Message errorMessage(BridgeError e) { return Message{Message::What::error, {}, std::move(e)}; }
    bool drained() const noexcept { return ended_ && queue_.empty(); }
    void push(Message m) {
        if (ended_) return;
        if (!m.isItem()) {
            ended_ = true;
            PortHub::instance().close(port_);
        }
        // Keep this stream alive while a listener or a waiter runs.
        auto keep = this->shared_from_this();
        if (listener_) {
            auto l = listener_;
            l(m);
            return;
        }
        queue_.push_back(std::move(m));
        if (auto w = std::exchange(waiter_, nullptr)) w.resume();
    }

    std::int64_t port_{0};
    std::deque<Message> queue_;
    std::function<void(const Message&)> listener_;
    std::coroutine_handle<> waiter_{};
    bool ended_{false};
};

// ---------------------------------------------------------------- encoding

namespace detail {

/// What the application holds for a result type: new handles become counted references.
template <typename R>
struct Held {
    using type = R;
    static type make(R r, const CoreExports*) { return r; }
};
template <typename O>
struct Held<wire::NewHandle<O>> {
    using type = CoreRef<O>;
    static type make(wire::NewHandle<O> h, const CoreExports* e) {
        return type(std::make_shared<CoreObject<O>>(h.id, h.size_hint, e));
    }
};

/// Counts raised for the core during one encoding; given back when the call is never made.
struct Raised {
    std::vector<std::function<void()>> undo;
    void rollback() {
        for (auto& u : undo) u();
        undo.clear();
    }
};

template <typename T>
struct RefObject : std::false_type {};
template <typename O>
struct RefObject<Shared<CoreObject<O>>> : std::true_type {
    using object = O;
};
template <typename T>
struct StreamItem : std::false_type {};
template <typename I>
struct StreamItem<std::shared_ptr<Stream<I>>> : std::true_type {};

/// The bytes of a secret text as a view, for the one write that copies them.
inline std::string_view secretView(const wire::WipedBytes& b) noexcept {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

/// Writes one argument; `raised` is null in the measuring pass, which
/// raises no count.
template <typename A, typename X>
CallResult<void> encodeArg(wire::Writer& w, const X& x, Raised* raised) {
    if constexpr (RefObject<X>::value) {
        using O = typename RefObject<X>::object;
        static_assert(std::is_same_v<A, wire::Handle<O>>, "a handle of another type for this argument");
        if (!x || x->isDisposed())
            return std::unexpected(BridgeError::of(BridgeError::Kind::argument, disposedText<O>()));
        if (raised) {
            x->raise();
            raised->undo.push_back([p = x] { p->lower(); });
        }
        wire::encode(w, A{x->address()});
    } else if constexpr (StreamItem<X>::value) {
        wire::encode(w, A{x->port()});
    } else if constexpr (std::is_same_v<A, wire::Text> && std::is_same_v<X, wire::WipedBytes>) {
        // A secret in the wiping type: its bytes go straight into the call's wiped buffer.
        wire::encode_text(w, secretView(x));
    } else if constexpr (std::is_same_v<A, wire::Opt<wire::Text>> &&
                         std::is_same_v<X, std::optional<wire::WipedBytes>>) {
        w.byte(x ? 1 : 0);
        if (x) wire::encode_text(w, secretView(*x));
    } else if constexpr (std::is_same_v<A, wire::Text> && std::is_convertible_v<const X&, std::string_view>) {
        // Written from the caller's text: no copy of a password or a phrase.
        wire::encode_text(w, std::string_view(x));
    } else if constexpr (std::is_same_v<A, X>) {
        wire::encode(w, x);
    } else {
        wire::encode(w, static_cast<A>(x));
    }
    return {};
}

/// Allocates a buffer of the core's allocator the way the encoder grows
/// one: 8 bytes to start, doubled (or made the needed size) whenever the
/// data would reach the capacity.
inline std::int32_t bufferCapacity(std::size_t len) {
    std::size_t cap = 8;
    while (len >= cap) cap = std::max(cap * 2, len);
    return static_cast<std::int32_t>(cap);
}

/// The arguments of call C in the wiping type. A call that carries a
/// secret is measured first and written once into a buffer of its size.
template <typename C, typename... X>
CallResult<wire::WipedBytes> encodeCall(Raised& raised, const X&... x) {
    using Args = typename C::Args;
    static_assert(sizeof...(X) == std::tuple_size_v<Args>, "the call takes another number of arguments");
    auto write = [&](wire::Writer& w, Raised* counted) {
        CallResult<void> ok;
        auto one = [&]<std::size_t I>(const auto& value) {
            if (!ok) return;
            ok = encodeArg<std::tuple_element_t<I, Args>>(w, value, counted);
        };
        [&]<std::size_t... I>(std::index_sequence<I...>) { (one.template operator()<I>(x), ...); }
        (std::index_sequence_for<X...>{});
        return ok;
    };
    std::optional<wire::Writer> w;
    if constexpr (wire::carries_secret(C::id)) {
        auto measure = wire::Writer::measuring();
        if (auto ok = write(measure, nullptr); !ok) return std::unexpected(ok.error());
        w.emplace(wire::Writer::sized(measure.size()));
    } else {
        w.emplace();
    }
    if (auto ok = write(*w, &raised); !ok) {
        raised.rollback();
        return std::unexpected(ok.error());
    }
    return wire::WipedBytes(w->take());
}

/// What the application holds for the result of call C: a secret result (the
/// recovery phrase) only ever in the wiping type, never in a plain string.
template <typename C>
using Reply =
    std::conditional_t<wire::has_secret_result(C::id), wire::WipedBytes, typename Held<typename C::Result>::type>;

/// A secret text of a reply, read straight into the wiping type.
inline wire::WipedBytes decodeSecretText(wire::Reader& r) {
    const auto n = r.count("text");
    if (!r.ok()) return {};
    if (!wire::valid_utf8(r.cursor(), n)) {
        r.fail("text is not well-formed UTF-8");
        return {};
    }
    wire::Bytes bytes(r.cursor(), r.cursor() + n);
    r.skip(n);
    return wire::WipedBytes(std::move(bytes));
}

/// The bytes of a reply as the call's result, or its error.
template <typename C>
CallResult<Reply<C>> decodeReply(const std::uint8_t* data, std::size_t len, const CoreExports* exports) {
    using R = typename C::Result;
    if (len == 0) return std::unexpected(BridgeError::of(BridgeError::Kind::unsupported, "empty reply"));
    wire::Reader r(data + 1, len - 1);
    auto failed = [&] {
        return std::unexpected(BridgeError::of(BridgeError::Kind::decode, QString::fromStdString(r.error())));
    };
    switch (data[0]) {
        case KORVO_TAG_SUCCESS: {
            if constexpr (wire::has_secret_result(C::id)) {
                static_assert(std::is_same_v<R, wire::Text>, "a secret result is a text");
                auto secret = decodeSecretText(r);
                if (!r.finish(len - 1)) return failed();
                return secret;
            } else {
                R v = wire::decode<R>(r);
                if (!r.finish(len - 1)) return failed();
                return Held<R>::make(std::move(v), exports);
            }
        }
        case KORVO_TAG_ERROR: {
            if constexpr (!C::has_error) {
                QString hex = QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len)).toHex(' '));
                return std::unexpected(
                    BridgeError::of(BridgeError::Kind::generic,
                                    QStringLiteral("an error reply arrived without an error decoder: [%1]").arg(hex)));
            } else {
                auto e = wire::decode<wire::WalletError>(r);
                if (!r.finish(len - 1)) return failed();
                return std::unexpected(BridgeError::core(std::move(e)));
            }
        }
        case KORVO_TAG_PANIC: {
            auto text = wire::decode<std::string>(r);
            return std::unexpected(BridgeError::of(BridgeError::Kind::panic, QString::fromStdString(text)));
        }
        default:
            return std::unexpected(BridgeError::of(BridgeError::Kind::unsupported,
                                                   QStringLiteral("unsupported message action %1").arg(data[0])));
    }
}

/// The decoded reply of one port call, handed over on the UI thread.
template <typename V>
struct ReplyState {
    std::optional<V> value;
    std::coroutine_handle<> waiter{};
};
/// Holds a plain pointer: an awaiter lives across the suspension, and
/// nothing in it may need destroying (the caller keeps the state alive).
template <typename V>
struct ReplyAwaiter {
    ReplyState<V>* st;
    bool await_ready() const noexcept { return st->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    V await_resume() { return std::move(*st->value); }
};

/// A reply port for call `C`: the reply is decoded on the thread the core
/// posts it from, and `take` gets the decoded value on the UI thread.
template <typename C, typename Take>
std::int64_t openReplyPort(const CoreExports* e, Take take) {
    using Value = CallResult<Reply<C>>;
    return PortHub::instance().openReply(
        [e, take = std::move(take)](const std::uint8_t* data, std::size_t len) -> PortHub::Decoded {
            // Shared: the hand-over step is copyable whatever the result holds.
            auto value = std::make_shared<Value>(decodeReply<C>(data, len, e));
            return [take, value] { take(std::move(*value)); };
        });
}

/// The core's buffer for bytes of this side, made once at its size (the
/// core wipes it when the call carries a secret).
inline std::uint8_t* coreBuffer(const CoreExports& e, const wire::WipedBytes& args, std::int32_t& cap) {
    cap = bufferCapacity(args.size());
    auto* p = e.bufferNew(cap);
    if (!args.empty()) std::memcpy(p, args.data(), args.size());
    return p;
}

}  // namespace detail

template <typename C>
using ResultOf = detail::Reply<C>;

/// A call answered on a port (async or pool mode).
template <typename C, typename... X>
QCoro::Task<CallResult<ResultOf<C>>> callPort(X... x) {
    static_assert(C::mode != wire::Mode::sync, "a synchronous call: use callSync");
    auto exports = CoreLib::instance().exports();
    if (!exports) co_return std::unexpected(exports.error());
    const CoreExports* e = *exports;
    detail::Raised raised;
    auto args = detail::encodeCall<C>(raised, x...);
    if (!args) co_return std::unexpected(args.error());
    using Value = CallResult<ResultOf<C>>;
    auto st = std::make_shared<detail::ReplyState<Value>>();
    const auto port = detail::openReplyPort<C>(e, [st](Value v) {
        st->value = std::move(v);
        if (auto w = std::exchange(st->waiter, nullptr)) w.resume();
    });
    std::int32_t cap = 0;
    auto* buf = detail::coreBuffer(*e, *args, cap);
    e->dispatchPrimary(C::id, port, buf, cap, static_cast<std::int32_t>(args->size()));
    detail::ReplyAwaiter<Value> replying{st.get()};
    Value reply = co_await replying;
    co_return reply;
}

/// A synchronous call: it runs on this thread and answers at once.
template <typename C, typename... X>
CallResult<ResultOf<C>> callSync(X... x) {
    static_assert(C::mode == wire::Mode::sync, "a port call: use callPort");
    auto exports = CoreLib::instance().exports();
    if (!exports) return std::unexpected(exports.error());
    const CoreExports* e = *exports;
    detail::Raised raised;
    auto args = detail::encodeCall<C>(raised, x...);
    if (!args) return std::unexpected(args.error());
    std::int32_t cap = 0;
    auto* buf = detail::coreBuffer(*e, *args, cap);
    const auto res = e->dispatchSync(C::id, buf, cap, static_cast<std::int32_t>(args->size()));
    auto out = detail::decodeReply<C>(res.ptr, static_cast<std::size_t>(std::max(res.len, 0)), e);
    e->freeSyncResult(res.ptr, res.len);
    return out;
}

/// Opens a stream: `stream` stands in the argument list where the call
/// takes its sink. The stream is returned at once; an opening call that
/// the core refuses ends the stream with that error.
template <typename C, typename Item, typename... X>
StreamRef<Item> openStream(const StreamRef<Item>& stream, X... x) {
    auto exports = CoreLib::instance().exports();
    if (!exports) {
        stream->fail(exports.error());
        return stream;
    }
    const CoreExports* e = *exports;
    detail::Raised raised;
    auto args = detail::encodeCall<C>(raised, x...);
    if (!args) {
        stream->fail(args.error());
        return stream;
    }
    std::weak_ptr<Stream<Item>> weak = stream;
    const auto port = detail::openReplyPort<C>(e, [weak](CallResult<ResultOf<C>> r) {
        if (r) return;
        if (auto s = weak.lock()) s->fail(r.error());
    });
    std::int32_t cap = 0;
    auto* buf = detail::coreBuffer(*e, *args, cap);
    e->dispatchPrimary(C::id, port, buf, cap, static_cast<std::int32_t>(args->size()));
    return stream;
}

}  // namespace korvo::app::bridge

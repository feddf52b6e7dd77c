/*
 * Carries a call from encoded arguments to a decoded reply. The arguments go into a buffer made by
 * the core's own allocator and leave under a function id; what comes back is one tag byte and a
 * payload. A synchronous call returns those bytes directly, while a port call waits on a freshly
 * opened queue until a core thread posts to it. Posted messages come in through one static
 * function, which puts them either in a port's queue or in the callback queue that a detached
 * thread works off. That function has to be registered with the library before the first port
 * call, or the caller waits until its time limit.
 */
#pragma once
// The application's side of the bridge as a test program sees it: the
// library opened with dlopen and nothing else, a message runtime of ports
// (reply ports, stream ports and one callback port answered on a thread of
// its own), and calls made by function id with encoded buffers.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvo/bridge/abi.h"
#include "korvo/bridge/calls.hpp"
#include "tuning_values.hpp"

namespace harness {

namespace b = korvo::bridge;
using Bytes = std::vector<std::uint8_t>;

/// The library's exports, bound by name.
struct Library {
    // Never closed: there is no destructor and no dlclose, so the bound pointers below stay valid
    // until the process ends.
    void* handle{nullptr};
    // decltype takes the signature from the C header without evaluating the name, so the program
    // needs no link-time reference to the export and a changed signature changes the pointer's
    // type with it.
    decltype(&bridge_dispatch_primary) dispatch_primary{};
    decltype(&bridge_dispatch_sync) dispatch_sync{};
    decltype(&bridge_content_hash) content_hash{};
    decltype(&bridge_vec_u8_new) vec_new{};
    decltype(&bridge_vec_u8_resize) vec_resize{};
    decltype(&bridge_free_sync_result) free_sync_result{};
    decltype(&bridge_store_post_message) store_post_message{};
    decltype(&bridge_init_native_api) init_native_api{};
    decltype(&bridge_create_shutdown_callback) create_shutdown_callback{};
    decltype(&bridge_app_handle_encode) app_handle_encode{};
    decltype(&bridge_app_handle_decode) app_handle_decode{};
    decltype(&bridge_app_handle_drop) app_handle_drop{};
    decltype(&bridge_deliver_callback_output) deliver_callback_output{};
    decltype(&bridge_increment_strong_count_DodiVoviru) raise_wallet{};
    decltype(&bridge_decrement_strong_count_DodiVoviru) lower_wallet{};
    decltype(&bridge_increment_strong_count_KorvoRuntime) raise_runtime{};
    decltype(&bridge_decrement_strong_count_KorvoRuntime) lower_runtime{};
    decltype(&bridge_increment_strong_count_AppSecretStore) raise_store{};
    decltype(&bridge_decrement_strong_count_AppSecretStore) lower_store{};

    // Turns a missing symbol into an exception at load time, so a Library whose constructor
    // finished holds no null entry.
    template <typename F>
    void bind(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        if (!f) throw std::runtime_error(std::string("missing export ") + name);
    }
    // RTLD_NOW resolves the library's undefined functions here and not at a first call in
    // mid-test; RTLD_LOCAL keeps its symbols from serving libraries that are loaded later.
    explicit Library(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        bind(dispatch_primary, "bridge_dispatch_primary");
        bind(dispatch_sync, "bridge_dispatch_sync");
        bind(content_hash, "bridge_content_hash");
        bind(vec_new, "bridge_vec_u8_new");
        bind(vec_resize, "bridge_vec_u8_resize");
        bind(free_sync_result, "bridge_free_sync_result");
        bind(store_post_message, "bridge_store_post_message");
        bind(init_native_api, "bridge_init_native_api");
        bind(create_shutdown_callback, "bridge_create_shutdown_callback");
        bind(app_handle_encode, "bridge_app_handle_encode");
        bind(app_handle_decode, "bridge_app_handle_decode");
        bind(app_handle_drop, "bridge_app_handle_drop");
        bind(deliver_callback_output, "bridge_deliver_callback_output");
        bind(raise_wallet, "bridge_increment_strong_count_DodiVoviru");
        bind(lower_wallet, "bridge_decrement_strong_count_DodiVoviru");
        bind(raise_runtime, "bridge_increment_strong_count_KorvoRuntime");
        bind(lower_runtime, "bridge_decrement_strong_count_KorvoRuntime");
        bind(raise_store, "bridge_increment_strong_count_AppSecretStore");
        bind(lower_store, "bridge_decrement_strong_count_AppSecretStore");
    }
};

/// One port's queue of messages.
struct Port {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Bytes> messages;
};

/// The message runtime: every port the test opened, and the callback port.
class Runtime {
  public:
    static Runtime& get() {
        // Never destroyed: its callback thread waits on it until the process ends.
        static Runtime* r = new Runtime;
        return *r;
    }

    // Ids count up from 1 and are not handed out twice, so a late message cannot land in another
    // call's queue. They stay clear of the callback port only while fewer than 1,000,000 ports are
    // opened.
    std::int64_t open_port() {
        std::lock_guard lk(mu_);
        const auto id = next_++;
        ports_[id] = std::make_shared<Port>();
        return id;
    }
    // Holds the map's lock for the lookup only. The shared pointer lets a reader wait on one port
    // while others are opened or posted to; an unknown id gives null.
    std::shared_ptr<Port> port(std::int64_t id) {
        std::lock_guard lk(mu_);
        auto it = ports_.find(id);
        return it == ports_.end() ? nullptr : it->second;
    }
    /// The next message on a port, waiting up to `limit`.
    std::optional<Bytes> next(std::int64_t id, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        // The id must come from open_port. A limit of zero works as a poll: a queued message is
        // taken at once, an empty queue gives nullopt.
        auto p = port(id);
        std::unique_lock lk(p->mu);
        if (!p->cv.wait_for(lk, limit, [&] { return !p->messages.empty(); })) return std::nullopt;
        auto m = std::move(p->messages.front());
        p->messages.pop_front();
        return m;
    }
    std::size_t queued(std::int64_t id) {
        auto p = port(id);
        std::lock_guard lk(p->mu);
        return p->messages.size();
    }

    /// Called by the core on its threads.
    static bool post(std::int64_t port_id, KorvoMessage* m) { return get().accept(port_id, m); }

    /// The callback port: invocations are answered here, one at a time, as on the application's thread.
    std::int64_t callback_port() const noexcept { return kCallbackPort; }
    std::function<void(const KorvoMessage&)> on_callback;
    std::uint64_t posted() const noexcept { return posted_.load(); }

    static constexpr std::int64_t kCallbackPort = 1'000'000;

  private:
    Runtime() {
        worker_ = std::thread([this] { callback_loop(); });
        worker_.detach();
    }
    bool accept(std::int64_t port_id, KorvoMessage* m) {
        // Counted before the port is looked up, so refused messages are included.
        posted_.fetch_add(1);
        if (port_id == kCallbackPort) {
            // The list is copied while the poster is still inside the call, because the callback
            // thread reads it only later.
            auto copy = std::make_shared<OwnedList>(*m);
            std::lock_guard lk(cb_mu_);
            cb_queue_.push_back(std::move(copy));
            cb_cv_.notify_one();
            return true;
        }
        auto p = port(port_id);
        if (!p) return false;
        Bytes bytes;
        if (m->kind == KORVO_MSG_EXTERNAL_TYPED_DATA) {
            const auto& e = m->value.as_external_typed_data;
            bytes.assign(e.data, e.data + e.length);
            e.release(nullptr, e.context);  // the bytes are copied: the runtime releases them at once
        } else if (m->kind != KORVO_MSG_TYPED_DATA) {
            return false;
        }
        std::lock_guard lk(p->mu);
        p->messages.push_back(std::move(bytes));
        p->cv.notify_all();
        return true;
    }

  public:
    /// A copied invocation list: kind, address, call number, text inputs.
    struct OwnedList {
        std::int32_t kind{-1};
        std::int64_t address{0};
        std::int32_t call{0};
        std::vector<std::string> inputs;
        std::size_t elements{0};
        explicit OwnedList(const KorvoMessage& m) {
            if (m.kind != KORVO_MSG_LIST) return;
            elements = static_cast<std::size_t>(m.value.as_list.length);
            for (std::size_t i = 0; i < elements; ++i) {
                const auto* e = m.value.as_list.values[i];
                if (i == 0)
                    kind = e->value.as_int32;
                else if (i == 1)
                    address = e->value.as_int64;
                else if (i == 2)
                    call = e->value.as_int32;
                else
                    inputs.emplace_back(e->value.as_string);
            }
        }
    };
    // Runs on the callback thread. It has to be set before the core's first callback: an
    // invocation taken from the queue while this is empty is dropped unanswered.
    std::function<void(const OwnedList&)> answer;

  private:
    void callback_loop() {
        for (;;) {
            std::shared_ptr<OwnedList> m;
            {
                std::unique_lock lk(cb_mu_);
                cb_cv_.wait(lk, [&] { return !cb_queue_.empty(); });
                // The lock ends before the answer runs, so core threads can queue further
                // invocations meanwhile; they are answered in the order they came.
                m = cb_queue_.front();
                cb_queue_.pop_front();
            }
            if (answer) answer(*m);
        }
    }

    std::mutex mu_;
    std::map<std::int64_t, std::shared_ptr<Port>> ports_;
    std::int64_t next_{1};
    std::atomic<std::uint64_t> posted_{0};
    std::mutex cb_mu_;
    std::condition_variable cb_cv_;
    std::deque<std::shared_ptr<OwnedList>> cb_queue_;
    std::thread worker_;
};

/// A reply split into its tag and payload.
struct Reply {
    // 255 stands for "no reply bytes"; split leaves it so for an empty message.
    std::uint8_t tag{255};
    Bytes payload;
    template <typename T>
    T value() const {
        // The payload must decode and be used up to its last byte, so a reply longer than T's
        // encoding throws as a broken one does.
        b::Reader r(payload);
        T v = b::decode<T>(r);
        if (!r.finish(payload.size())) throw std::runtime_error("reply does not decode: " + r.error());
        return v;
    }
    b::WalletError error() const { return value<b::WalletError>(); }
    std::string panic() const { return value<std::string>(); }
};
inline Reply split(const Bytes& m) {
    Reply r;
    if (m.empty()) return r;
    r.tag = m[0];
    r.payload.assign(m.begin() + 1, m.end());
    return r;
}

/// Copies encoded arguments into a buffer of the core's allocator.
inline std::uint8_t* core_buffer(Library& lib, const Bytes& args) {
    auto* p = lib.vec_new(static_cast<std::int32_t>(args.size()));
    if (!args.empty()) std::memcpy(p, args.data(), args.size());
    return p;
}

template <typename... A>
Bytes encode_args(const A&... a) {
    // The comma fold encodes from left to right, so the arguments must stand in the order of the
    // call's own list.
    b::Writer w;
    (b::encode(w, a), ...);
    return w.take();
}

/// A port call: one reply on a fresh port.
inline Reply call_port(Library& lib, std::int32_t id, const Bytes& args) {
    // A port for this call alone, so the one message awaited can only be its reply.
    auto& rt = Runtime::get();
    const auto port = rt.open_port();
    lib.dispatch_primary(id, port, core_buffer(lib, args), static_cast<std::int32_t>(args.size()),
                         static_cast<std::int32_t>(args.size()));
    auto m = rt.next(port);
    if (!m) throw std::runtime_error("no reply for call " + std::to_string(id));
    return split(*m);
}

inline Reply call_sync(Library& lib, std::int32_t id, const Bytes& args) {
    auto res = lib.dispatch_sync(id, core_buffer(lib, args), static_cast<std::int32_t>(args.size()),
                                 static_cast<std::int32_t>(args.size()));
    // Copied before the result goes back to the core, since the pointer is not to be read after
    // that.
    Bytes m(res.ptr, res.ptr + res.len);
    lib.free_sync_result(res.ptr, res.len);
    return split(m);
}

}  // namespace harness

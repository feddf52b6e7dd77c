/*
 * Routes calls by numeric id: the two entry points check the id, wrap the argument bytes in a
 * reader and jump through a table to the runner for that call type. Port calls answer by posting
 * to the port, possibly later and from another thread, while synchronous ones return a malloc'd
 * copy. Both entry points own the argument buffer and free it on return. The first dispatch starts
 * the bridge threads, which shutdown can later hold in place. The rest supports the runners:
 * picking a call's runtime and logger, and one-shot forced failures.
 */
#include "glue/dispatch.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "glue/dispatch_calls.hpp"

namespace korvo::ffi::glue {

namespace detail {

namespace {
// Lets park_bridge_threads learn whether the handler exists without calling handler(), which would
// create it.
std::atomic<bool> g_handler_made{false};
}

// The static's initialisation lets concurrent first calls build just one handler.
BridgeHandler& handler() {
    static auto* h = [] {
        auto* made = new BridgeHandler;  // lives until the process ends
        g_handler_made = true;
        return made;
    }();
    return *h;
}

bool BridgeHandler::park(std::chrono::milliseconds limit) {
    // A bridge thread waiting here could never take its own hold, so the count would stay short
    // until the limit ran out.
    if (io_.get_executor().running_in_this_thread() || pool_.get_executor().running_in_this_thread()) return false;
    struct Gate {
        std::mutex mu;
        std::condition_variable cv;
        std::size_t parked{0};
    };
    auto* gate = new Gate;  // never destroyed: the parked threads wait on it until the process ends
    auto hold = [gate] {
        std::unique_lock lk(gate->mu);
        ++gate->parked;
        // Parked threads sleep on the same condition variable, so notify_one could wake one of
        // them instead of the waiting caller.
        gate->cv.notify_all();
        gate->cv.wait(lk, [] { return false; });
    };
    // Each thread takes one of these once it ended what it ran, and none takes two.
    for (std::size_t i = 0; i < threads(); ++i) {
        asio::post(io_, hold);
        asio::post(pool_, hold);
    }
    std::unique_lock lk(gate->mu);
    // With 4 threads in each group, 8 holds must be counted. On a timeout the holds stay queued
    // and still catch busy threads later.
    return gate->cv.wait_for(lk, limit, [&] { return gate->parked == 2 * threads(); });
}

namespace {
std::mutex g_forced_mu;
std::string& g_forced = *new std::string;  // never destroyed: a call may start as the process exits
}  // namespace

void force(std::string_view operation) {
    std::lock_guard lk(g_forced_mu);
    g_forced = operation;
}

// One-shot: a match disarms it, while another operation's call leaves it armed.
bool take_forced(std::string_view operation) {
    std::lock_guard lk(g_forced_mu);
    if (g_forced.empty() || g_forced != operation) return false;
    g_forced.clear();
    return true;
}

void note(const RuntimeArg& a, CallContext& c) {
    if (!c.runtime) c.runtime = a.shared();
}
// The first runtime noted wins, so an earlier runtime argument takes precedence over the wallet's
// own. An empty wallet argument must not be dereferenced.
void note(const WalletArg& a, CallContext& c) {
    if (!c.runtime && a.shared()) c.runtime = a->shared_runtime();
    if (!c.wallet) c.wallet = a.shared();
}
void note(const SinkArg& s, CallContext& c) { c.sink = s; }

std::shared_ptr<logging::Dispatcher> dispatcher_of(const CallContext& c) {
    return c.runtime ? c.runtime->dispatcher() : logging::current();
}

void log_panic(std::string_view operation) {
    logging::event(logging::LogLevel::error, "korvo_ffi::boundary", "operation panicked",
                   {{"operation", std::string(operation)}});
}

// The shards instantiate the table's entries; this unit only joins them.
extern template void fill_shard<0>(CallTables&);
extern template void fill_shard<1>(CallTables&);
extern template void fill_shard<2>(CallTables&);
extern template void fill_shard<3>(CallTables&);
extern template void fill_shard<4>(CallTables&);
extern template void fill_shard<5>(CallTables&);
extern template void fill_shard<6>(CallTables&);
extern template void fill_shard<7>(CallTables&);
static_assert(kDispatchShards == 8, "one fill_shard line per shard above and below");

}  // namespace detail

namespace {

using namespace detail;

// Each shard writes just the ids whose remainder by 8 is its number, so 13 would belong to shard 5
// and the order of these lines is free. Slots no shard fills stay null, which the entry points
// test for.
const CallTables kTables = [] {
    CallTables t;
    fill_shard<0>(t);
    fill_shard<1>(t);
    fill_shard<2>(t);
    fill_shard<3>(t);
    fill_shard<4>(t);
    fill_shard<5>(t);
    fill_shard<6>(t);
    fill_shard<7>(t);
    return t;
}();

/// The buffer the application filled, freed once the arguments are decoded;
/// wiped first when it carried a secret.
struct Adopted {
    std::uint8_t* ptr;
    std::size_t wiped{0};
    ~Adopted() {
        if (ptr && wiped) crypto::wipe(ptr, wiped);
        std::free(ptr);
    }
};

// Zero or negative lengths give 0, so a negative one never turns into a huge size to wipe.
std::size_t wiped_length(std::int32_t id, std::int32_t len) noexcept {
    return len > 0 && carries_secret(id) ? static_cast<std::size_t>(len) : 0;
}

bridge::WalletError unknown_id(std::int32_t id, const char* dispatcher) {
    std::fprintf(stderr, "korvo: function id %d is not a call of the %s dispatcher\n", id, dispatcher);
    return boundary::wallet_error_new(bridge::WalletErrorKind::invalidArgument,
                                      "function id " + std::to_string(id) + " is not a " + dispatcher + " call");
}

/// The application's copy of a synchronous reply; the reply's own bytes are
/// wiped (a reply may carry a secret), the copy when it is freed.
KorvoSyncResult to_result(std::vector<std::uint8_t> bytes) {
    const bridge::WipedBytes reply(std::move(bytes));
    // Asks for at least one byte, since malloc(0) may return null.
    auto* p = static_cast<std::uint8_t*>(std::malloc(reply.size() ? reply.size() : 1));
    if (!reply.empty()) std::memcpy(p, reply.data(), reply.size());
    return {p, static_cast<std::int32_t>(reply.size())};
}

}  // namespace

namespace testing {
void force_panic(std::string_view operation) { detail::force(operation); }
}  // namespace testing

// ---------------------------------------------------------------- entries

void dispatch_primary(std::int32_t id, std::int64_t port, std::uint8_t* ptr, std::int32_t len, std::int32_t data_len) {
    // Freed on return, though a pool or async body may run later: decoded arguments must not point
    // into this buffer.
    Adopted buf{ptr, wiped_length(id, len)};
    handler();
    // The range test comes first because it guards the index. A synchronous call has a null port
    // entry, so it is refused here as well.
    if (id < bridge::kFirstCallId || id > bridge::kLastCallId || !kTables.port[static_cast<std::size_t>(id)]) {
        post_bytes(port, frame(KORVO_TAG_ERROR, unknown_id(id, "port")));
        return;
    }
    bridge::Reader r(ptr, ptr && len > 0 ? static_cast<std::size_t>(len) : 0);
    // A negative data_len is passed on as SIZE_MAX, which no real 32-bit length can equal.
    kTables.port[static_cast<std::size_t>(id)](port, r, data_len < 0 ? SIZE_MAX : static_cast<std::size_t>(data_len));
}

KorvoSyncResult dispatch_sync(std::int32_t id, std::uint8_t* ptr, std::int32_t len, std::int32_t data_len) {
    Adopted buf{ptr, wiped_length(id, len)};
    handler();
    if (id < bridge::kFirstCallId || id > bridge::kLastCallId || !kTables.sync[static_cast<std::size_t>(id)])
        return to_result(frame(KORVO_TAG_ERROR, unknown_id(id, "synchronous")));
    bridge::Reader r(ptr, ptr && len > 0 ? static_cast<std::size_t>(len) : 0);
    try {
        return to_result(kTables.sync[static_cast<std::size_t>(id)](
            r, data_len < 0 ? SIZE_MAX : static_cast<std::size_t>(data_len)));
    } catch (const std::exception& e) {
        return to_result(panic_reply(e.what()));
    }
}

// Buffers come from the C allocator throughout, because Adopted and vec_free release them with
// std::free.
std::uint8_t* vec_new(std::int32_t len) {
    const auto n = len > 0 ? static_cast<std::size_t>(len) : 0;
    return static_cast<std::uint8_t*>(std::calloc(n ? n : 1, 1));
}

// Growing from 4 to 10 zeroes bytes 4 to 9. A new length of 0 still asks for one byte, as realloc
// to size 0 may free the block. If it returns null, the old block is still valid and still the
// caller's.
std::uint8_t* vec_resize(std::uint8_t* ptr, std::int32_t old_len, std::int32_t new_len) {
    const auto o = old_len > 0 ? static_cast<std::size_t>(old_len) : 0;
    const auto n = new_len > 0 ? static_cast<std::size_t>(new_len) : 0;
    auto* p = static_cast<std::uint8_t*>(std::realloc(ptr, n ? n : 1));
    if (p && n > o) std::memset(p + o, 0, n - o);
    return p;
}

void vec_free(std::uint8_t* ptr, std::int32_t) { std::free(ptr); }

bool park_bridge_threads(std::chrono::milliseconds limit) {
    // A process that never dispatched a call has no bridge threads to hold.
    return !detail::g_handler_made || detail::handler().park(limit);
}

}  // namespace korvo::ffi::glue

namespace korvo::ffi {

// Runs no body and posts nothing, but resolving is real: an application object named in the bytes
// gives up one reference once the decoded arguments go.
std::string decode_call_arguments(std::int32_t id, const std::uint8_t* data, std::size_t len) {
    if (id < bridge::kFirstCallId || id > bridge::kLastCallId) return "unknown function id";
    bridge::Reader r(data, len);
    return glue::kTables.decode[static_cast<std::size_t>(id)](r, len);
}

}  // namespace korvo::ffi

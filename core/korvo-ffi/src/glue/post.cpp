#include "glue/post.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "api/runtime_object.hpp"
#include "glue/app_objects.hpp"
#include "glue/dispatch.hpp"

namespace korvo::ffi::glue {

namespace {

std::atomic<KorvoPostMessageFn> g_post{nullptr};
std::atomic<int> g_attached{0};
NativeApi g_api;
std::mutex g_api_mu;

/// After the application runtime has shut down: take every message, release its bytes.
bool discard_message(std::int64_t, KorvoMessage* m) {
    if (m && m->kind == KORVO_MSG_EXTERNAL_TYPED_DATA && m->value.as_external_typed_data.release)
        m->value.as_external_typed_data.release(nullptr, m->value.as_external_typed_data.context);
    return true;
}

void on_runtime_shutdown() {
    if (g_attached.fetch_sub(1) != 1) return;
    g_post.store(&discard_message);
    // The last application runtime is gone: no job of the core may run on
    // into the process's exit. A job waiting for the application's answer
    // to a callback would wait out its limit: it ends first. A job that does
    // not end does not keep the application from exiting: each wait is
    // bounded, and what still runs past it is logged.
    constexpr std::chrono::seconds kLimit{10};
    auto busy = [&](const char* what) {
        std::fprintf(stderr, "korvo: a %s job still ran %lld s after the shutdown; the process ends beside it\n", what,
                     static_cast<long long>(kLimit.count()));
    };
    fail_pending_invocations();
    if (!api::stop_all_runtimes(kLimit)) busy("runtime");
    if (!park_bridge_threads(kLimit)) busy("bridge");
}

}  // namespace

void store_post_message(KorvoPostMessageFn post) { g_post.store(post); }

std::intptr_t init_native_api(void* data) {
    if (!data) return -1;
    const auto* api = static_cast<const KorvoNativeApi*>(data);
    if (api->major != KORVO_NATIVE_API_MAJOR) return -1;
    std::lock_guard lk(g_api_mu);
    for (const auto* e = api->functions; e && e->name; ++e) {
        const std::string_view n = e->name;
        if (n == KORVO_API_POST_MESSAGE && !g_post.load())
            g_post.store(reinterpret_cast<KorvoPostMessageFn>(e->function));
        else if (n == KORVO_API_NEW_PERSISTENT_HANDLE)
            g_api.new_persistent = reinterpret_cast<KorvoNewPersistentHandleFn>(e->function);
        else if (n == KORVO_API_HANDLE_FROM_PERSISTENT)
            g_api.from_persistent = reinterpret_cast<KorvoHandleFromPersistentFn>(e->function);
        else if (n == KORVO_API_DELETE_PERSISTENT_HANDLE)
            g_api.delete_persistent = reinterpret_cast<KorvoDeletePersistentHandleFn>(e->function);
        else if (n == KORVO_API_CURRENT_CONTEXT)
            g_api.current_context = reinterpret_cast<KorvoCurrentContextFn>(e->function);
    }
    return 0;
}

const NativeApi& native_api() { return g_api; }

KorvoShutdownFn create_shutdown_callback() {
    g_attached.fetch_add(1);
    return &on_runtime_shutdown;
}

bool post_message(std::int64_t port, KorvoMessage* message) {
    auto post = g_post.load();
    if (post && post(port, message)) return true;
    std::fprintf(stderr, "korvo: a message for port %lld was not posted (expected while the application restarts)\n",
                 static_cast<long long>(port));
    return false;
}

bool post_bytes(std::int64_t port, std::vector<std::uint8_t> bytes) {
    KorvoMessage m{};
    if (bytes.empty()) {
        m.kind = KORVO_MSG_TYPED_DATA;
        m.value.as_typed_data.type = KORVO_TYPED_UINT8;
        m.value.as_typed_data.length = 0;
        m.value.as_typed_data.values = nullptr;
        return post_message(port, &m);
    }
    // A reply may carry a secret (a phrase, a sealed PIN, a vault text): it
    // is kept at its exact size, in the wiping type, until the application
    // releases it.
    if (bytes.capacity() != bytes.size()) {
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        bridge::wipe(bytes.data(), bytes.capacity());
        bytes.swap(exact);
    }
    auto* owner = new bridge::WipedBytes(std::move(bytes));
    m.kind = KORVO_MSG_EXTERNAL_TYPED_DATA;
    m.value.as_external_typed_data.type = KORVO_TYPED_UINT8;
    m.value.as_external_typed_data.length = static_cast<std::intptr_t>(owner->size());
    m.value.as_external_typed_data.data = owner->data();
    m.value.as_external_typed_data.context = owner;
    m.value.as_external_typed_data.release = &bridge_release_buffer_u8;
    if (post_message(port, &m)) return true;
    delete owner;
    return false;
}

StreamSink::~StreamSink() { finish(); }

void StreamSink::finish() const {
    if (!closed_.exchange(true)) post_bytes(port_, frame_tag(KORVO_TAG_CLOSE_STREAM));
}

}  // namespace korvo::ffi::glue

// The release callback of posted reply buffers: its context is the buffer's
// owner, which wipes the bytes as it goes.
extern "C" void bridge_release_buffer_u8(void*, void* context) {
    delete static_cast<korvo::bridge::WipedBytes*>(context);
}

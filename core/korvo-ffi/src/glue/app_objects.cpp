/*
 * Keeps application callbacks alive across threads by reference count, and turns a call to one
 * into a blocking wait for an answer that comes in separately. invoke registers a promise under a
 * fresh call number, posts a message to the object's port and sleeps; deliver_callback_output
 * finds the promise by that number and fulfils it. When a count reaches zero, the handle is
 * deleted at once in the context that made it, or else posted to its port. One mutex guards the
 * set of live boxes, the other the waiting calls and the shutdown flag, and neither is held while
 * a message is posted.
 */
#include "glue/app_objects.hpp"

#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "glue/post.hpp"

namespace korvo::ffi::glue {

namespace {

// Carries the bare handle to its owner, since the AppObjectBox is freed right after the post.
struct HandleBox {
    KorvoPersistentHandle handle;
};

// The registries are never destroyed, like the handle tables: a call that
// ends on a bridge thread while the process exits lets go of the application
// objects it held then, after the exit handlers ended this library's statics.
std::mutex g_live_mu;
std::set<const AppObjectBox*>& g_live = *new std::set<const AppObjectBox*>;

std::mutex g_pending_mu;
std::map<std::int32_t, std::shared_ptr<std::promise<std::vector<std::uint8_t>>>>& g_pending =
    *new std::map<std::int32_t, std::shared_ptr<std::promise<std::vector<std::uint8_t>>>>;
std::atomic<std::int32_t> g_next_call{1};
bool g_invocations_ended = false;  // under g_pending_mu: the core was shut down
/// Call numbers whose invocation gave up waiting; their late outputs are dropped with a warning.
std::set<std::int32_t>& g_abandoned = *new std::set<std::int32_t>;

// Without that function, owner and current context are both null and compare equal, so
// release_app_object deletes directly.
void* current_context() {
    const auto& api = native_api();
    return api.current_context ? api.current_context() : nullptr;
}

}  // namespace

// Must run in the context the handle belongs to: the owner recorded here decides later where it
// may be deleted. The box starts with one reference, which goes to the receiver of the pointer.
const void* app_handle_encode(KorvoAppHandle handle, std::int64_t port) {
    const auto& api = native_api();
    auto* box = new AppObjectBox;
    box->handle = api.new_persistent ? api.new_persistent(handle) : handle;
    box->owner = current_context();
    box->port = port;
    std::lock_guard lk(g_live_mu);
    g_live.insert(box);
    return box;
}

// Consumes one reference. The handle is read out first because the release may delete both it and
// the box.
KorvoAppHandle app_handle_decode(const void* ptr) {
    auto* box = const_cast<AppObjectBox*>(static_cast<const AppObjectBox*>(ptr));
    const auto& api = native_api();
    KorvoAppHandle h = api.from_persistent ? api.from_persistent(box->handle) : box->handle;
    release_app_object(box);
    return h;
}

// Takes the HandleBox that release_app_object posted, not the AppObjectBox that app_handle_decode
// expects.
void app_handle_drop(const void* ptr) {
    auto* hb = const_cast<HandleBox*>(static_cast<const HandleBox*>(ptr));
    const auto& api = native_api();
    if (api.delete_persistent) api.delete_persistent(hb->handle);
    delete hb;
}

// Compares the address without reading through it, so any number may be asked about.
bool is_app_object(std::int64_t address) {
    std::lock_guard lk(g_live_mu);
    return g_live.contains(reinterpret_cast<const AppObjectBox*>(address));
}

void release_app_object(AppObjectBox* box) {
    // fetch_sub returns the old count: of two holders, the first sees 2 and leaves, the second
    // sees 1 and frees.
    if (box->refs.fetch_sub(1) != 1) return;
    {
        std::lock_guard lk(g_live_mu);
        g_live.erase(box);
    }
    const auto& api = native_api();
    if (box->owner == current_context()) {
        if (api.delete_persistent) api.delete_persistent(box->handle);
    } else {
        // Not the owning thread: the application deletes the handle on its own thread.
        auto* hb = new HandleBox{box->handle};
        KorvoMessage kind{}, addr{};
        // The leading 0 tells this message from an invocation, which starts with 1.
        kind.kind = KORVO_MSG_INT32;
        kind.value.as_int32 = 0;
        addr.kind = KORVO_MSG_INT64;
        addr.value.as_int64 = reinterpret_cast<std::int64_t>(hb);
        KorvoMessage* items[] = {&kind, &addr};
        KorvoMessage list{};
        list.kind = KORVO_MSG_LIST;
        list.value.as_list.length = 2;
        list.value.as_list.values = items;
        if (!post_message(box->port, &list)) delete hb;
    }
    delete box;
}

std::expected<std::vector<std::uint8_t>, InvokeFailure> invoke(const AppRef& obj,
                                                               const std::vector<std::string>& inputs,
                                                               std::chrono::milliseconds limit) {
    const std::int32_t call = g_next_call.fetch_add(1);
    auto promise = std::make_shared<std::promise<std::vector<std::uint8_t>>>();
    auto future = promise->get_future();
    {
        std::lock_guard lk(g_pending_mu);
        // Flag and map share the lock, so a call is either refused here or registered in time for
        // fail_pending_invocations to end it.
        if (g_invocations_ended) return std::unexpected(InvokeFailure::NotPosted);
        // Registered before the post, as the answer may come in on another thread before
        // post_message returns.
        g_pending[call] = promise;
    }
    obj.get()->refs.fetch_add(1);  // the application consumes it when it resolves the object
    // Sized once, because ptrs keeps addresses into it that growth would invalidate; two inputs
    // give 3 + 2 = 5 items.
    std::vector<KorvoMessage> items(3 + inputs.size());
    items[0].kind = KORVO_MSG_INT32;
    items[0].value.as_int32 = 1;
    items[1].kind = KORVO_MSG_INT64;
    items[1].value.as_int64 = reinterpret_cast<std::int64_t>(obj.get());
    items[2].kind = KORVO_MSG_INT32;
    items[2].value.as_int32 = call;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        items[3 + i].kind = KORVO_MSG_STRING;
        items[3 + i].value.as_string = inputs[i].c_str();
    }
    std::vector<KorvoMessage*> ptrs;
    for (auto& m : items) ptrs.push_back(&m);
    KorvoMessage list{};
    list.kind = KORVO_MSG_LIST;
    list.value.as_list.length = static_cast<std::intptr_t>(ptrs.size());
    list.value.as_list.values = ptrs.data();
    auto forget = [&] {
        std::lock_guard lk(g_pending_mu);
        g_pending.erase(call);
    };
    if (!post_message(obj.get()->port, &list)) {
        forget();
        release_app_object(obj.get());
        return std::unexpected(InvokeFailure::NotPosted);
    }
    if (future.wait_for(limit) != std::future_status::ready) {
        std::lock_guard lk(g_pending_mu);
        // Whoever removes the entry decides the outcome. If deliver_callback_output took it first,
        // erase gives 0 and get() below waits the short moment until the value is set. After a
        // timeout the added reference stays out, since the posted message may still be resolved.
        if (g_pending.erase(call)) {
            // Bounds the set: at 1025 numbers the lowest one makes room.
            if (g_abandoned.size() > 1024) g_abandoned.erase(g_abandoned.begin());
            g_abandoned.insert(call);
            return std::unexpected(InvokeFailure::TimedOut);
        }
        // The output arrived just now.
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::unexpected(InvokeFailure::NotPosted);  // the core was shut down while it waited
    }
}

void fail_pending_invocations() {
    std::map<std::int32_t, std::shared_ptr<std::promise<std::vector<std::uint8_t>>>> waiting;
    {
        std::lock_guard lk(g_pending_mu);
        g_invocations_ended = true;
        waiting.swap(g_pending);
    }
    // Done outside the lock, on promises no delivery can find any more; invoke turns this
    // exception into NotPosted.
    for (auto& [call, promise] : waiting)
        promise->set_exception(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
}

void deliver_callback_output(std::int32_t call_id, std::vector<std::uint8_t> output) {
    std::shared_ptr<std::promise<std::vector<std::uint8_t>>> p;
    {
        std::lock_guard lk(g_pending_mu);
        auto it = g_pending.find(call_id);
        if (it == g_pending.end()) {
            if (g_abandoned.erase(call_id))
                std::fprintf(stderr, "korvo: callback output for call %d arrived after its invocation gave up\n",
                             call_id);
            return;
        }
        p = std::move(it->second);
        // Removed under the lock, so a second output with the same number finds no promise to set
        // twice.
        g_pending.erase(it);
    }
    p->set_value(std::move(output));
}

std::size_t pending_invocations() {
    std::lock_guard lk(g_pending_mu);
    return g_pending.size();
}

}  // namespace korvo::ffi::glue

/*
 * Hands application functions to the core as counted boxes and answers the core when it calls
 * them. encodeCallback boxes a function, lets the core encode it and returns the resulting
 * address; CoreLib::init has passed over the native interface table by then, since exports() fails
 * before that. An invoke message reaches onHandlerMessage, which takes the function out of its box
 * and starts run, and run awaits the answer, encodes it and delivers it under the call's number.
 */
#include "bridge/callbacks.hpp"

#include <atomic>
#include <cstring>

#include "bridge/call.hpp"
#include "bridge/ports.hpp"

namespace korvo::app::bridge {

namespace {

/// What an application object handle points at: a share of the callback.
struct CallbackBox {
    std::shared_ptr<SecretCallback> fn;
};
// Counts live boxes of every sort, the short-lived ones included; newBox and deleteBox must stay
// the only places that make and free one.
std::atomic<long> g_boxes{0};

CallbackBox* newBox(std::shared_ptr<SecretCallback> fn) {
    g_boxes.fetch_add(1);
    return new CallbackBox{std::move(fn)};
}
void deleteBox(CallbackBox* b) {
    if (!b) return;
    g_boxes.fetch_sub(1);
    delete b;
}

// Its address, not its value, identifies the context: each thread has its own copy, so two live
// threads get different pointers and one thread gets the same pointer each time.
thread_local int t_context = 0;
void* currentContext() { return &t_context; }
// Persistent handles are boxes of their own; a lookup gives a fresh box
// the caller deletes, so a handle released meanwhile never dangles.
KorvoPersistentHandle newPersistent(KorvoAppHandle h) { return newBox(static_cast<CallbackBox*>(h)->fn); }
KorvoAppHandle fromPersistent(KorvoPersistentHandle h) { return newBox(static_cast<CallbackBox*>(h)->fn); }
void deletePersistent(KorvoPersistentHandle h) { deleteBox(static_cast<CallbackBox*>(h)); }

// The buffer is larger than the data, so both sizes are passed: 10 bytes of output go in a buffer
// of capacity 16 with length 10.
void deliver(const CoreExports& e, std::int32_t call, const wire::WipedBytes& out) {
    std::int32_t cap = 0;
    auto* buf = detail::coreBuffer(e, out, cap);
    e.deliverCallbackOutput(call, buf, cap, static_cast<std::int32_t>(out.size()));
}

// Takes the function by value because callbackAnswer only borrows it: the share in this
// coroutine's frame keeps it alive until the answer is there.
QCoro::Task<> run(std::shared_ptr<SecretCallback> fn, std::int32_t call, std::vector<std::string> inputs) {
    auto answering = callbackAnswer(*fn, std::move(inputs));
    auto answer = co_await answering;
    // Has to be encoded before the wipe below, which destroys the text it reads.
    const auto output = callbackOutput(answer);
    // The answer may be a vault text: only the wiped output keeps it.
    if (answer && answer->value) wire::wipe(answer->value->data(), answer->value->size());
    auto exports = CoreLib::instance().exports();
    if (!exports) co_return;
    deliver(**exports, call, output);
}

// Handler-port actions as the core sends them.
constexpr std::int64_t kDrop = 0;
constexpr std::int64_t kInvoke = 1;

// The numbers are the action, the object reference and, for an invoke, the call: {0, ref} drops
// the object, {1, ref, 7} runs it with the texts as inputs and answers as call 7.
void onHandlerMessage(PortList m) {
    auto exports = CoreLib::instance().exports();
    if (!exports || m.numbers.size() < 2) return;
    const CoreExports& e = **exports;
    const auto ref = reinterpret_cast<const void*>(static_cast<std::intptr_t>(m.numbers[1]));
    if (m.numbers[0] == kDrop) {
        e.appObjectDrop(ref);
        return;
    }
    if (m.numbers[0] != kInvoke || m.numbers.size() < 3) {
        qWarning("bridge: unsupported handler port message (action %lld)", static_cast<long long>(m.numbers[0]));
        return;
    }
    auto* local = static_cast<CallbackBox*>(e.appObjectDecode(ref));
    if (!local) return;
    // The share is copied out first, so the function outlives the box deleted on the next line.
    auto fn = local->fn;
    deleteBox(local);
    const auto call = static_cast<std::int32_t>(m.numbers[2]);
    run(std::move(fn), call, std::move(m.texts));
}

// The pair of nulls ends the list, so new entries go above it.
const KorvoNativeApiEntry kEntries[] = {
    {KORVO_API_POST_MESSAGE, reinterpret_cast<void (*)(void)>(&PortHub::post)},
    {KORVO_API_NEW_PERSISTENT_HANDLE, reinterpret_cast<void (*)(void)>(&newPersistent)},
    {KORVO_API_HANDLE_FROM_PERSISTENT, reinterpret_cast<void (*)(void)>(&fromPersistent)},
    {KORVO_API_DELETE_PERSISTENT_HANDLE, reinterpret_cast<void (*)(void)>(&deletePersistent)},
    {KORVO_API_CURRENT_CONTEXT, reinterpret_cast<void (*)(void)>(&currentContext)},
    {nullptr, nullptr}};
const KorvoNativeApi kApi{KORVO_NATIVE_API_MAJOR, 0, kEntries};

}  // namespace

QCoro::Task<std::expected<wire::SecretReply, QString>> callbackAnswer(const SecretCallback& fn,
                                                                      std::vector<std::string> inputs) {
    // A callback that throws still answers: the core waits for every answer.
    // An exception carries no stack trace here, so the part after the two
    // line feeds stays empty.
    try {
        // Both lines belong inside the try: the function may throw while it is called, or its task
        // may rethrow when awaited.
        auto answering = fn(std::move(inputs));
        co_return co_await answering;
    } catch (const std::exception& e) {
        co_return std::unexpected(QString::fromUtf8(e.what()) + QStringLiteral("\n\n"));
    } catch (...) {
    }
    co_return std::unexpected(QStringLiteral("unknown exception\n\n"));
}

const KorvoNativeApi* nativeApi() { return &kApi; }

long liveCallbackHandles() { return g_boxes.load(); }

wire::WipedBytes callbackOutput(const std::expected<wire::SecretReply, QString>& answer) {
    if (!answer) {
        const auto text = answer.error().toStdString();
        return wire::encode_wiped([&](wire::Writer& w) {
            w.byte(KORVO_TAG_ERROR);
            wire::encode(w, text);
        });
    }
    return wire::encode_wiped([&](wire::Writer& w) {
        w.byte(KORVO_TAG_SUCCESS);
        wire::encode(w, *answer);
    });
}

CallResult<wire::AppObject> encodeCallback(SecretCallback fn) {
    auto exports = CoreLib::instance().exports();
    if (!exports) return std::unexpected(exports.error());
    auto& hub = PortHub::instance();
    // A static initialiser runs once, so the handler is set by the first call that gets past the
    // exports check.
    static const bool installed = [&] {
        hub.setListHandler(&onHandlerMessage);
        return true;
    }();
    (void)installed;
    auto* temp = newBox(std::make_shared<SecretCallback>(std::move(fn)));
    const void* address = (*exports)->appObjectEncode(temp, hub.handlerPort());
    // This box only served the encoding; newPersistent gives the core a box of its own with a
    // share of the same function.
    deleteBox(temp);
    return wire::AppObject{reinterpret_cast<std::int64_t>(address)};
}

}  // namespace korvo::app::bridge

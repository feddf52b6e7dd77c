#pragma once
// Messages from the core to the application: the stored posting function,
// the application runtime's native interface, framed replies, stream sinks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvo/bridge/abi.h"
#include "korvo/bridge/codec.hpp"
#include "korvo/bridge/records.hpp"

namespace korvo::ffi::glue {

void store_post_message(KorvoPostMessageFn post);
std::intptr_t init_native_api(void* data);
KorvoShutdownFn create_shutdown_callback();

/// The entries of the native interface that the core uses.
struct NativeApi {
    KorvoNewPersistentHandleFn new_persistent{nullptr};
    KorvoHandleFromPersistentFn from_persistent{nullptr};
    KorvoDeletePersistentHandleFn delete_persistent{nullptr};
    KorvoCurrentContextFn current_context{nullptr};
};
const NativeApi& native_api();

/// Posts a message object through the stored function; false (and one
/// warning line) when no function is stored or the runtime refused it.
bool post_message(std::int64_t port, KorvoMessage* message);
/// Posts a framed reply; the bytes go to the application without a copy.
bool post_bytes(std::int64_t port, std::vector<std::uint8_t> bytes);

template <typename T>
std::vector<std::uint8_t> frame(std::uint8_t tag, const T& value) {
    bridge::Writer w;
    w.byte(tag);
    bridge::encode(w, value);
    return w.take();
}
inline std::vector<std::uint8_t> frame_tag(std::uint8_t tag) { return {tag}; }
inline std::vector<std::uint8_t> panic_reply(const std::string& text) {
    return frame(KORVO_TAG_PANIC, text.empty() ? std::string("bridge call failed outside its body") : text);
}

/// A stream's sink: items go to its port; when the last holder lets it go
/// the close-stream reply is posted, so a stream ends exactly once.
class StreamSink {
  public:
    explicit StreamSink(std::int64_t port) : port_(port) {}
    ~StreamSink();
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;

    std::int64_t port() const noexcept { return port_; }
    template <typename Item>
    bool item(const Item& v) const {
        return !closed_.load() && post_bytes(port_, frame(KORVO_TAG_SUCCESS, v));
    }
    bool error(const bridge::WalletError& e) const {
        return !closed_.load() && post_bytes(port_, frame(KORVO_TAG_ERROR, e));
    }
    /// Ends the stream now: later items are dropped, and the close is not
    /// posted again when the last holder lets go.
    void finish() const;

  private:
    std::int64_t port_;
    mutable std::atomic<bool> closed_{false};
};

}  // namespace korvo::ffi::glue

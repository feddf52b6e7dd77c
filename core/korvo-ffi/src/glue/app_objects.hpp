#pragma once
// Application objects (callbacks) held by the core, and the invocation of a
// callback: post the call to the object's handler port, wait for the output
// that the application delivers with the call's number.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "korvo/bridge/abi.h"

namespace korvo::ffi::glue {

struct AppObjectBox {
    std::atomic<int> refs{1};
    KorvoPersistentHandle handle{nullptr};
    void* owner{nullptr};  // the execution context that owns the handle
    std::int64_t port{0};
};

const void* app_handle_encode(KorvoAppHandle handle, std::int64_t port);
KorvoAppHandle app_handle_decode(const void* ptr);
void app_handle_drop(const void* ptr);
void release_app_object(AppObjectBox* box);
/// Whether an address is an application object this library made and still holds.
bool is_app_object(std::int64_t address);

/// The core's reference to an application object.
class AppRef {
  public:
    AppRef() = default;
    /// Takes over one reference that the application handed in.
    static AppRef adopt(std::int64_t address) { return AppRef(reinterpret_cast<AppObjectBox*>(address)); }
    AppRef(const AppRef& o) : box_(o.box_) {
        if (box_) box_->refs.fetch_add(1);
    }
    AppRef(AppRef&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
    AppRef& operator=(AppRef o) noexcept {
        std::swap(box_, o.box_);
        return *this;
    }
    ~AppRef() {
        if (box_) release_app_object(box_);
    }
    AppObjectBox* get() const noexcept { return box_; }
    explicit operator bool() const noexcept { return box_ != nullptr; }

  private:
    explicit AppRef(AppObjectBox* b) : box_(b) {}
    AppObjectBox* box_{nullptr};
};

/// Why an invocation gave no output.
enum class InvokeFailure { NotPosted, TimedOut };

/// Posts [1, object address (one new reference), call number, inputs...] to
/// the object's handler port and waits up to `limit` for the output buffer.
std::expected<std::vector<std::uint8_t>, InvokeFailure> invoke(const AppRef& obj,
                                                               const std::vector<std::string>& inputs,
                                                               std::chrono::milliseconds limit);

/// Ends every invocation still waiting for the application's output as not
/// posted: the application has shut the core down and answers none of them.
void fail_pending_invocations();

/// The application's answer to an invocation.
void deliver_callback_output(std::int32_t call_id, std::vector<std::uint8_t> output);
/// Invocations waiting for their output (tests).
std::size_t pending_invocations();

}  // namespace korvo::ffi::glue

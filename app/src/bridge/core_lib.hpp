#pragma once
// The one bridge entry of the process: the opened core library, its exports
// bound by name, the content-hash check and the core's start call.
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bridge/bridge_error.hpp"
#include "korvo/bridge/abi.h"

namespace korvo::app::bridge {

/// The exports the application binds, looked up by name.
struct CoreExports {
    decltype(&bridge_dispatch_primary) dispatchPrimary{};
    decltype(&bridge_dispatch_sync) dispatchSync{};
    decltype(&bridge_content_hash) contentHash{};
    decltype(&bridge_vec_u8_new) bufferNew{};
    decltype(&bridge_vec_u8_resize) bufferResize{};
    decltype(&bridge_free_sync_result) freeSyncResult{};
    decltype(&bridge_store_post_message) storePostMessage{};
    decltype(&bridge_init_native_api) initNativeApi{};
    decltype(&bridge_create_shutdown_callback) shutdownCallback{};
    decltype(&bridge_app_handle_encode) appObjectEncode{};
    decltype(&bridge_app_handle_decode) appObjectDecode{};
    decltype(&bridge_app_handle_drop) appObjectDrop{};
    decltype(&bridge_deliver_callback_output) deliverCallbackOutput{};
    decltype(&bridge_increment_strong_count_DodiVoviru) raiseWallet{};
    decltype(&bridge_decrement_strong_count_DodiVoviru) lowerWallet{};
    decltype(&bridge_increment_strong_count_KorvoRuntime) raiseRuntime{};
    decltype(&bridge_decrement_strong_count_KorvoRuntime) lowerRuntime{};
    decltype(&bridge_increment_strong_count_AppSecretStore) raiseStore{};
    decltype(&bridge_decrement_strong_count_AppSecretStore) lowerStore{};
};

/// An opened shared library and the path it came from.
struct CoreLibrary {
    void* handle{nullptr};
    QString path;
};

/// Opens a library with the dynamic loader; the loader's text on failure.
std::expected<CoreLibrary, BridgeError> openCoreLibrary(const QString& path);

/// "lib/libkorvo_ffi.so" in the folder of the running executable.
QString bundledKorvoLibrary();

class CoreLib {
  public:
    static CoreLib& instance();

    /// Binds the exports, checks the content hash, registers the post
    /// function and the native interface, then runs `init_app`.
    QCoro::Task<CallResult<void>> init(CoreLibrary library);
    /// The exports once initialised; the not-initialised error before.
    CallResult<const CoreExports*> exports() const;
    bool initialised() const noexcept { return ready_; }
    /// The core's shutdown routine, at most once (the application calls it when it ends).
    void shutdown();
    /// A release `shutdown` runs right after the core's routine, while the
    /// core library is still whole: for what the process keeps for its whole
    /// run (its runtime, the core's log stream). Left to the exit handlers,
    /// those would call into the core after its own statics are gone.
    void releaseOnShutdown(std::function<void()> release);

    static QString notInitialisedText();
    static QString mismatchText(std::int32_t core);

  private:
    CoreLib() = default;
    CoreLibrary library_;
    CoreExports exports_;
    bool ready_{false};
    bool bound_{false};
    KorvoShutdownFn shutdown_{nullptr};
    std::vector<std::function<void()>> releases_;
};

/// `initKorvo`: opens the bundled library and initialises the bridge.
QCoro::Task<CallResult<void>> initKorvo(QString libraryPath = QString());

}  // namespace korvo::app::bridge

/*
 * Loads the core library, checks that it matches this build, binds its functions and starts it.
 * initKorvo opens the library and passes it to CoreLib::init, which compares content hashes,
 * resolves every symbol, installs the port and callback hooks and then awaits the core's own init
 * call. From then on bridge calls get the function table through exports(), which refuses until
 * init has set it up. At the end, shutdown runs the core's shutdown function and then the
 * registered releases.
 */
#include "bridge/core_lib.hpp"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>

#include "bridge/call.hpp"
#include "bridge/callbacks.hpp"
#include "bridge/ports.hpp"

namespace korvo::app::bridge {

QString walletErrorKindText(wire::WalletErrorKind kind) { return QStringLiteral("WalletErrorKind.") + enumName(kind); }

std::expected<CoreLibrary, BridgeError> openCoreLibrary(const QString& path) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the open
    // instead of a later call; RTLD_LOCAL keeps its symbols from resolving those of other
    // libraries.
    void* h = ::dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror may return null, hence the fallback text.
        const char* why = ::dlerror();
        return std::unexpected(BridgeError::of(BridgeError::Kind::argument,
                                               QStringLiteral("the core library %1 could not be opened: %2")
                                                   .arg(path, QString::fromLocal8Bit(why ? why : "unknown error"))));
    }
    return CoreLibrary{h, path};
}

// Relative to the executable, not the working directory: a program in /opt/app looks for
// /opt/app/lib/libkorvo_ffi.so.
QString bundledKorvoLibrary() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lib/libkorvo_ffi.so"));
}

CoreLib& CoreLib::instance() {
    static CoreLib lib;
    return lib;
}

QString CoreLib::notInitialisedText() {
    return QStringLiteral("the bridge has not been initialised: await its initialisation (initKorvo) first");
}

QString CoreLib::mismatchText(std::int32_t core) {
    return QStringLiteral(
               "the bridge's content hash differs: the application was built with %1, the core library answers %2. "
               "The two sides are out of sync (was only one of them rebuilt?); note that an equal hash does not "
               "prove that the code is the same.")
        .arg(wire::content_hash())
        .arg(core);
}

// The pointer leads into the singleton, so handles and reply ports may keep it beyond the call
// that asked for it.
CallResult<const CoreExports*> CoreLib::exports() const {
    if (!ready_) return std::unexpected(BridgeError::of(BridgeError::Kind::state, notInitialisedText()));
    return &exports_;
}

namespace {

// Resolves one symbol into `f`, whose own type gives the cast. The first dlerror call clears any
// older message, so the text read after a failure belongs to this lookup.
template <typename F>
std::expected<void, BridgeError> bind(const CoreLibrary& lib, F& f, const char* name, bool explain) {
    ::dlerror();
    f = reinterpret_cast<F>(::dlsym(lib.handle, name));
    if (f) return {};
    const char* why = ::dlerror();
    QString text = QStringLiteral("the core library does not export %1: %2")
                       .arg(QLatin1String(name), QString::fromLocal8Bit(why ? why : "symbol not found"));
    if (explain)
        text +=
            QStringLiteral(". This usually means the core library was not loaded correctly (library %1)").arg(lib.path);
    return std::unexpected(BridgeError::of(BridgeError::Kind::argument, text));
}

}  // namespace

QCoro::Task<CallResult<void>> CoreLib::init(CoreLibrary library) {
    // A failure before `bound_` is set, such as a missing symbol or another hash, leaves init free
    // to be tried again; once it is set, a second init is refused even if the core's init call
    // failed.
    if (ready_ || bound_)
        co_return std::unexpected(
            BridgeError::of(BridgeError::Kind::state, QStringLiteral("the bridge must not be initialised twice")));
    library_ = library;
    // Filled as a local and copied to the member only when every symbol is found, so exports_
    // never holds half a table.
    CoreExports e;
    // The hash comes first, so a library of another build is reported as a mismatch and not as
    // some missing symbol.
    if (auto r = bind(library_, e.contentHash, "bridge_content_hash", true); !r) co_return std::unexpected(r.error());
    const auto hash = e.contentHash();
    if (hash != wire::content_hash())
        co_return std::unexpected(BridgeError::of(BridgeError::Kind::state, mismatchText(hash)));
    std::expected<void, BridgeError> ok;
    // After the first failure the remaining lookups are skipped, so `ok` keeps the error of the
    // first symbol that was missing.
    auto need = [&](auto& f, const char* name, bool explain = false) {
        if (ok) ok = bind(library_, f, name, explain);
    };
    need(e.storePostMessage, "bridge_store_post_message", true);
    need(e.dispatchPrimary, "bridge_dispatch_primary");
    need(e.dispatchSync, "bridge_dispatch_sync");
    need(e.bufferNew, "bridge_vec_u8_new");
    need(e.bufferResize, "bridge_vec_u8_resize");
    need(e.freeSyncResult, "bridge_free_sync_result");
    need(e.initNativeApi, "bridge_init_native_api");
    need(e.shutdownCallback, "bridge_create_shutdown_callback");
    need(e.appObjectEncode, "bridge_app_handle_encode");
    need(e.appObjectDecode, "bridge_app_handle_decode");
    need(e.appObjectDrop, "bridge_app_handle_drop");
    need(e.deliverCallbackOutput, "bridge_deliver_callback_output");
    need(e.raiseWallet, "bridge_increment_strong_count_DodiVoviru");
    need(e.lowerWallet, "bridge_decrement_strong_count_DodiVoviru");
    need(e.raiseRuntime, "bridge_increment_strong_count_KorvoRuntime");
    need(e.lowerRuntime, "bridge_decrement_strong_count_KorvoRuntime");
    need(e.raiseStore, "bridge_increment_strong_count_AppSecretStore");
    need(e.lowerStore, "bridge_decrement_strong_count_AppSecretStore");
    if (!ok) co_return std::unexpected(ok.error());

    exports_ = e;
    bound_ = true;
    PortHub::instance();  // made on this (the UI) thread
    // The core answers port calls through this function, so it must be stored before the init call
    // below, which waits for such a reply.
    exports_.storePostMessage(&PortHub::post);
    (void)exports_.initNativeApi(const_cast<KorvoNativeApi*>(nativeApi()));
    shutdown_ = exports_.shutdownCallback();
    // Set before the init call, because callPort itself asks exports() and would otherwise get the
    // "not initialised" error.
    ready_ = true;

    auto initializingCore = callPort<wire::calls::init_app>();
    auto started = co_await initializingCore;
    if (!started) co_return std::unexpected(started.error());
    co_return {};
}

// Taking the function and the list out of their members first makes a second shutdown do nothing,
// and lets a release register another without disturbing the loop. Releases registered as A, B, C
// run as C, B, A.
void CoreLib::shutdown() {
    if (auto fn = std::exchange(shutdown_, nullptr)) fn();
    // Last in, first out: a later holder may use an earlier one.
    auto releases = std::exchange(releases_, {});
    for (auto it = releases.rbegin(); it != releases.rend(); ++it) (*it)();
}

void CoreLib::releaseOnShutdown(std::function<void()> release) { releases_.push_back(std::move(release)); }

// An empty path selects the bundled library. The path is taken by value, so the coroutine owns its
// copy.
QCoro::Task<CallResult<void>> initKorvo(QString libraryPath) {
    auto lib = openCoreLibrary(libraryPath.isEmpty() ? bundledKorvoLibrary() : libraryPath);
    if (!lib) co_return std::unexpected(lib.error());
    auto initializing = CoreLib::instance().init(*lib);
    co_return co_await initializing;
}

}  // namespace korvo::app::bridge

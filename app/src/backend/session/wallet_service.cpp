/*
 * Carries out wallet operations by calling the core library through the bridge, and turns its
 * results and errors into the app's own types. Operations on a stored wallet first go through
 * prepare(), which gathers the shared runtime, the core's config and a secret store limited to
 * that wallet's prefix. Opening, creating and importing then pass the core's wallet to session(),
 * which wraps it for the app. One runtime and one log stream serve the whole process; they are
 * made on first use and released at the core library's shutdown.
 */
#include "session/wallet_service.hpp"

#include <QDir>
#include <QRegularExpression>

#include "bridge/core_lib.hpp"
#include "files/data_folder.hpp"
#include "files/owner_files.hpp"
#include "history/meta_store.hpp"
#include "local_address.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "secrets/kept_secret.hpp"
#include "secrets/platform_secret_store.hpp"
#include "session/contact_store.hpp"
#include "session/convert.hpp"
#include "session/wallet_session.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::core {

namespace b = korvo::bridge;
namespace calls = korvo::bridge::calls;

namespace {

// Names under "invalid" are reserved and never resolve, so a config with no node or relay set
// still has a well-formed host but can't reach a real one.
const QString kPlaceholderNode = QStringLiteral("https://node.unset.invalid");
const QString kPlaceholderRelay = QStringLiteral("relay.unset.invalid");

// Takes the result by value so that the payload can be moved out, which also works for types that
// can't be copied.
template <typename T>
AppResult<T> guarded(bridge::CallResult<T> r) {
    if (!r) return std::unexpected(AppError::of(r.error()));
    return std::move(*r);
}

// Shared by all service objects in the process. Both are filled by runtime() and emptied by its
// shutdown hook.
bridge::RuntimeRef g_runtime;
bridge::StreamRef<b::LogEntry> g_logs;

void watchLogs(const bridge::RuntimeRef& rt) {
    g_logs = bridge::Stream<b::LogEntry>::make();
    bridge::openStream<calls::KorvoRuntime_logs>(g_logs, rt, g_logs);
    g_logs->listen([](const bridge::StreamMessage<b::LogEntry>& m) {
        // Only an error leaves a line in the log; other messages that carry no item are dropped
        // quietly.
        if (!m.isItem()) {
            if (m.what == bridge::StreamMessage<b::LogEntry>::What::error)
                platform::logWarn(QStringLiteral("korvo"), QStringLiteral("log stream ended: ") + m.error.message);
            return;
        }
        platform::KorvoLogEntry e;
        // The level is converted by its number, so both enums must keep the same values in the
        // same order.
        e.level = static_cast<platform::KorvoLogEntry::Level>(static_cast<int>(m.item.level));
        e.target = QString::fromStdString(m.item.target);
        e.message = QString::fromStdString(m.item.message);
        for (const auto& s : m.item.span_names) e.spans.push_back(QString::fromStdString(s));
        for (const auto& f : m.item.fields)
            e.fields.emplace_back(QString::fromStdString(f.name), QString::fromStdString(f.value));
        platform::logKorvoEntry(e);
    });
}

}  // namespace

// The id "ab12" gives "korvo:mainnet:id-ab12:". The closing colon keeps one id from matching as
// the start of a longer one. Secrets are found again by this text, so a change of format would
// lose sight of those already stored.
QString idPrefix(const QString& id) { return QStringLiteral("korvo:mainnet:id-") + id + QLatin1Char(':'); }
// The folder goes in exactly as written, so "/w/a" and "/w/a/" give two different prefixes. A
// wallet must be opened with the same spelling it was created with.
QString folderPrefix(const QString& folder) { return QStringLiteral("korvo:mainnet:") + folder + QLatin1Char(':'); }

// Adds the default host to a bare address: " abc " becomes "abc@" and the configured host. Input
// that is blank, or already has "@" or "://", comes back as it was, with its spaces.
QString korvoMuraboxAddress(const QString& address) {
    const QString t = address.trimmed();
    if (t.isEmpty() || t.contains(QLatin1Char('@')) || t.contains(QStringLiteral("://"))) return address;
    auto s = settings::hostSettings();
    // Without settings there is no default host to add, so the address is left bare.
    if (!s) return address;
    return t + QLatin1Char('@') + s->config().text(QStringLiteral("murabox.address_default"));
}

KorvoWalletService::KorvoWalletService(SecretStorePtr store, RegistryRoot registryRoot)
    : store_(std::move(store)), registryRoot_(std::move(registryRoot)) {
    // The fallback lambda captures nothing, so its coroutine doesn't depend on the closure staying
    // alive.
    if (!registryRoot_) registryRoot_ = []() -> QCoro::Task<QString> { co_return platform::appDataDirectory(); };
}

// A failure is logged by its kind alone and becomes a null pointer, so a broken address book
// doesn't stop a wallet from opening.
QCoro::Task<ContactStore*> KorvoWalletService::sharedContacts() {
    auto opening = openSharedContacts();
    auto opened = co_await std::move(opening);
    if (opened) co_return opened->get();
    platform::logWarn(QStringLiteral("contacts"), QStringLiteral("the shared address book could not be opened (") +
                                                      walletErrorKindName(opened.error().kind) + QLatin1Char(')'));
    co_return nullptr;
}

QCoro::Task<ContactResult<OpenedContacts>> KorvoWalletService::openSharedContacts() {
    auto rooting = registryRoot_();
    const QString root = co_await std::move(rooting);
    // An empty root means no folder is known; stopping here keeps the store from being opened on
    // an empty path.
    if (root.isEmpty()) co_return std::unexpected(WalletError{WalletErrorKind::io, {}});
    auto opening = ContactStore::open(root);
    co_return co_await std::move(opening);
}

// Creates the runtime on the first call and returns the same one afterwards. The log level is
// therefore read once, and switching detailed logging later doesn't alter a runtime that already
// exists. If creation fails nothing is stored, so the next call tries again.
AppResult<bridge::RuntimeRef> KorvoWalletService::runtime() {
    if (g_runtime) return g_runtime;
    const auto level = platform::AppLog::detailed() ? b::LogLevel::debug : b::LogLevel::info;
    auto rt = bridge::callSync<calls::KorvoRuntime_new>(level);
    if (!rt) return std::unexpected(AppError::of(rt.error()));
    g_runtime = *rt;
    watchLogs(g_runtime);
    // The hook captures nothing because it works on the globals. The log stream is let go before
    // the runtime it was opened on.
    bridge::CoreLib::instance().releaseOnShutdown([] {
        g_logs.reset();
        g_runtime.reset();
    });
    return g_runtime;
}

b::NetTuning KorvoWalletService::netTuningOf(const settings::AppConfig& c) {
    // Settings must not be negative: -1 would become 4294967295 in this cast.
    auto n = [&](const char* key) { return static_cast<std::uint32_t>(c.integer(QString::fromLatin1(key))); };
    b::NetTuning t;
    // These groups are filled by position, and the values all have one type. Two swapped keys
    // would still compile, so the order here must follow the order of the fields in the bridge's
    // structs.
    t.node = {n("node.connect_timeout_s"),   n("node.request_timeout_s"),    n("node.idle_timeout_s"),
              n("node.retry_attempts"),      n("node.retry_backoff_min_ms"), n("node.retry_backoff_max_ms"),
              n("node.outputs_per_request"), n("node.concurrent_requests")};
    t.murabox = {n("murabox.connect_timeout_s"),      n("murabox.response_timeout_s"),
                 n("murabox.ping_interval_s"),        n("murabox.reconnect_min_s"),
                 n("murabox.reconnect_max_s"),        n("murabox.drain_timeout_s"),
                 n("murabox.tor_connect_timeout_s"),  n("murabox.onion_discovery_timeout_s"),
                 n("murabox.onion_discovery_retry_s")};
    t.http = {n("http.header_timeout_s"),      n("http.body_timeout_s"),      n("http.request_timeout_s"),
              n("http.answer_timeout_s"),      n("http.max_connections"),     n("http.max_connections_per_address"),
              n("http.requests_per_minute"),   n("http.receives_per_minute"), n("http.send_connect_timeout_s"),
              n("http.send_request_timeout_s")};
    t.tor = {n("tor.bootstrap_timeout_s"),  n("tor.cold_bootstrap_timeout_s"), n("tor.stall_timeout_s"),
             n("tor.cold_stall_timeout_s"), n("tor.publish_timeout_s"),        n("tor.connect_timeout_s"),
             n("tor.request_timeout_s")};
    return t;
}

// Builds the core's config from the app's. With inner set, the core gets its own subfolder, so
// "/w/a" becomes "/w/a/korvo", and that folder is created here. Without it the data folder is
// passed as it is and nothing is created, which suits nodeTip().
QCoro::Task<AppResult<b::WalletConfig>> KorvoWalletService::korvoConfig(WalletConfig config, bool inner) {
    b::WalletConfig c;
    QString folder = config.dataDir;
    if (inner) {
        folder = config.dataDir + QStringLiteral("/korvo");
        if (auto r = platform::makeOwnerFolder(folder); !r)
            co_return std::unexpected(AppError::of(WalletError{WalletErrorKind::io, r.error()}));
    }
    c.data_dir = folder.toStdString();
    c.chain = b::Chain::mainnet;
    const QString node = config.nodeUrl.value_or(QString());
    QString url = kPlaceholderNode;
    // Trimming is only for the blank test; a node that is set is passed on with its text
    // unchanged.
    if (!node.trimmed().isEmpty()) {
        url = node;
        // Called only when set: an empty function throws, and an exception
        // out of a coroutine never resumes the one that awaits it.
        if (lanNodeUrl) {
            auto resolvingNode = lanNodeUrl(node);
            url = co_await resolvingNode;
        }
    }
    c.node_url = url.toStdString();
    c.murabox_domain =
        (config.muraboxDomain.trimmed().isEmpty() ? kPlaceholderRelay : config.muraboxDomain).toStdString();
    // The port must fit in 16 bits, since 65536 would turn into 0.
    c.murabox_port = static_cast<std::uint16_t>(config.muraboxPort);
    auto s = settings::hostSettings();
    // Timeouts and onion routes come from the settings, so without them the call fails rather than
    // going on with zeros.
    if (!s) co_return std::unexpected(AppError::state(s.error().message));
    c.onion_routes = korvoOnionRoutes(s->config().torOnions());
    c.net = netTuningOf(s->config());
    co_return c;
}

// Decides under which prefix a wallet's secrets live. A registry id settles it at once. Otherwise
// the folder's own prefix is tried first, then the pinned one, and the first that holds a wallet
// wins. When creating, no lookup is made.
QCoro::Task<AppResult<QString>> KorvoWalletService::storePrefix(WalletConfig config, bool creating) {
    // A legacy id is treated like no id at all, because those wallets are keyed by folder.
    if (config.walletId && !config.walletId->startsWith(QStringLiteral("legacy-")))
        co_return idPrefix(*config.walletId);
    // Matches a path that ends like a registry wallet's: "wallets", 32 lowercase hex digits, then
    // a chain name, with either kind of slash and an optional one at the end. It is static so that
    // the pattern is built once.
    static const QRegularExpression registryFolder(
        QStringLiteral("[\\\\/]wallets[\\\\/][0-9a-f]{32}[\\\\/](mainnet|zevadev|usernet)[\\\\/]?$"));
    // Going on would quietly choose the folder prefix, and secrets stored under the id would then
    // seem to be missing.
    if (registryFolder.match(config.dataDir).hasMatch())
        co_return std::unexpected(AppError::state(QStringLiteral("a registry wallet config needs its walletId")));
    // Every wallet without an id keeps its secrets under its own folder's
    // prefix. A prefix pinned by an earlier version (shared by every such
    // wallet) is used only to open a stored wallet that lives under it.
    const QString own = folderPrefix(config.dataDir);
    // A new wallet must not land under the shared pinned prefix, so it gets its own before any
    // lookup.
    if (creating) co_return own;
    auto rt = runtime();
    if (!rt) co_return std::unexpected(rt.error());
    auto checkingOwn = existsUnder(*rt, own);
    auto here = co_await checkingOwn;
    // A failed check is returned as an error and not taken as "no wallet", which could send the
    // caller to the wrong prefix.
    if (!here) co_return std::unexpected(here.error());
    if (*here) co_return own;
    // The pinned prefix is read from the store until one is found and then remembered. A missing
    // one isn't remembered, so the next call reads again.
    if (!pinnedPrefix_) {
        auto reading = store_->read(storePrefixKey);
        auto pinned = co_await reading;
        if (!pinned) co_return std::unexpected(AppError::store(pinned.error().message));
        // The first star opens the result and the second the optional inside it, which is empty
        // when nothing is pinned.
        if (*pinned) pinnedPrefix_ = **pinned;
    }
    if (pinnedPrefix_) {
        auto checkingPinned = existsUnder(*rt, *pinnedPrefix_);
        auto there = co_await checkingPinned;
        if (!there) co_return std::unexpected(there.error());
        if (*there) co_return QString(*pinnedPrefix_);
    }
    // No wallet was found under either prefix. The own prefix is still returned, so the caller's
    // next core call looks there and reports the absence itself.
    co_return own;
}

// Asks the core whether a wallet is stored under the given prefix. The arguments are copies, so
// they stay valid while the call is suspended.
QCoro::Task<AppResult<bool>> KorvoWalletService::existsUnder(bridge::RuntimeRef rt, QString prefix) {
    auto store = korvoSecretStore(std::make_shared<PrefixedSecretStore>(store_, prefix));
    if (!store) co_return std::unexpected(AppError::of(store.error()));
    auto checkingExists = bridge::callPort<calls::wallet_exists>(rt, *store);
    co_return guarded(co_await checkingExists);
}

// Wraps the one underlying store in the prefix chosen for this wallet, so the core is handed a
// store bound to that prefix.
QCoro::Task<AppResult<bridge::StoreRef>> KorvoWalletService::storeFor(WalletConfig config, bool creating) {
    auto findingPrefix = storePrefix(config, creating);
    auto prefix = co_await findingPrefix;
    if (!prefix) co_return std::unexpected(prefix.error());
    co_return guarded(korvoSecretStore(std::make_shared<PrefixedSecretStore>(store_, *prefix)));
}

// Gathers what the core calls need and stops at the first failure. The creating flag only affects
// the choice of prefix: true for a new or imported wallet, false for one that should already be
// stored. A wrong value would point the core at another set of secrets.
QCoro::Task<AppResult<KorvoWalletService::Prepared>> KorvoWalletService::prepare(WalletConfig config, bool creating) {
    auto rt = runtime();
    if (!rt) co_return std::unexpected(rt.error());
    auto configuring = korvoConfig(config);
    auto cfg = co_await configuring;
    if (!cfg) co_return std::unexpected(cfg.error());
    auto findingStore = storeFor(config, creating);
    auto store = co_await findingStore;
    if (!store) co_return std::unexpected(store.error());
    co_return Prepared{*rt, std::move(*cfg), *store};
}

// Takes over an already open core wallet. On success it lives on in the session; on failure it is
// locked and disposed of here, so callers have nothing to clean up.
QCoro::Task<AppResult<SessionPtr>> KorvoWalletService::session(bridge::WalletRef wallet, WalletConfig config) {
    // Every wallet keeps its contacts in the one shared address book; without
    // it (a warning is logged) the wallet's history file keeps them.
    auto booking = sharedContacts();
    ContactStore* book = co_await std::move(booking);
    auto opening = KorvoWalletSession::openOn(wallet, config.dataDir, book);
    auto s = co_await std::move(opening);
    if (!s) {
        // Never leave an open wallet behind; a lock that fails is told.
        if (auto locked = bridge::callSync<calls::DodiVoviru_lock>(wallet); !locked)
            platform::logWarn(QStringLiteral("session"),
                              QStringLiteral("lock failed: ") + AppError::of(locked.error()).text());
        // Comes after the lock, which still needs the handle.
        wallet->dispose();
        co_return std::unexpected(s.error());
    }
    (*s)->setNodeUrl(config.nodeUrl);
    co_return *s;
}

// The password is checked by the core during the open call, so a wrong one comes back as an error
// before any session or contact book is opened.
QCoro::Task<AppResult<SessionPtr>> KorvoWalletService::open(WalletConfig config, QString password) {
    auto preparing = prepare(config, false);
    auto p = co_await preparing;
    if (!p) co_return std::unexpected(p.error());
    auto opening = bridge::callPort<calls::DodiVoviru_open>(p->runtime, p->config, p->store, keptSecret(password));
    auto w = guarded(co_await opening);
    if (!w) co_return std::unexpected(w.error());
    auto makingSession = session(*w, config);
    co_return co_await makingSession;
}

QCoro::Task<AppResult<SessionPtr>> KorvoWalletService::create(WalletConfig config, QString password,
                                                              std::optional<QString> mnemonic) {
    auto preparing = prepare(config, true);
    auto p = co_await preparing;
    if (!p) co_return std::unexpected(p.error());
    std::optional<b::WipedBytes> phrase;
    // Without a phrase the optional stays empty, so the core can tell "none given" from an empty
    // phrase.
    if (mnemonic) phrase = keptSecret(*mnemonic);
    auto creating = bridge::callPort<calls::DodiVoviru_create>(p->runtime, p->config, p->store, std::move(phrase),
                                                               keptSecret(password));
    auto w = guarded(co_await creating);
    if (!w) co_return std::unexpected(w.error());
    auto makingSession = session(*w, config);
    co_return co_await makingSession;
}

QCoro::Task<AppResult<SessionPtr>> KorvoWalletService::importWalletSeed(WalletConfig config, QString password,
                                                                        QString seedText, QString seedPassword) {
    auto preparing = prepare(config, true);
    auto p = co_await preparing;
    if (!p) co_return std::unexpected(p.error());
    // Two passwords of the same type go in: first the one that belongs to the seed text, then the
    // one for the new wallet. Swapping them would still compile.
    auto importingSeed = bridge::callPort<calls::DodiVoviru_import_wallet_seed>(
        p->runtime, p->config, p->store, seedText.toStdString(), keptSecret(seedPassword), keptSecret(password));
    auto w = guarded(co_await importingSeed);
    if (!w) co_return std::unexpected(w.error());
    auto makingSession = session(*w, config);
    co_return co_await makingSession;
}

// The core deletes its wallet first, and the history files go only after that succeeds, so a
// refused deletion leaves the history in place.
QCoro::Task<AppResult<void>> KorvoWalletService::deleteWallet(WalletConfig config) {
    auto preparing = prepare(config, false);
    auto p = co_await preparing;
    if (!p) co_return std::unexpected(p.error());
    auto deleting = bridge::callPort<calls::delete_wallet>(p->runtime, p->config, p->store);
    auto r = co_await deleting;
    if (!r) co_return std::unexpected(AppError::of(r.error()));
    // The history kept beside the wallet goes with it, and every store still
    // open on it stops writing.
    if (auto gone = history::MetaStore::deleteFiles(config.dataDir); !gone)
        co_return std::unexpected(AppError::of(WalletError{WalletErrorKind::io, gone.error().message}));
    co_return AppResult<void>{};
}

// Looks up the stored wallet's prefix as open() does, then passes the phrase first and the new
// password second; both have the same type, so the order matters. No session is made, so the
// wallet has to be opened afterwards.
QCoro::Task<AppResult<void>> KorvoWalletService::resetPassword(WalletConfig config, QString mnemonic,
                                                               QString newPassword) {
    auto preparing = prepare(config, false);
    auto p = co_await preparing;
    if (!p) co_return std::unexpected(p.error());
    auto resettingPassword = bridge::callPort<calls::reset_password>(p->runtime, p->config, p->store,
                                                                     keptSecret(mnemonic), keptSecret(newPassword));
    auto r = co_await resettingPassword;
    if (!r) co_return std::unexpected(AppError::of(r.error()));
    co_return AppResult<void>{};
}

// Leaves out prepare() because the question needs only the secret store. That way asking neither
// creates the core's folder nor depends on the network settings.
QCoro::Task<AppResult<bool>> KorvoWalletService::walletExists(WalletConfig config) {
    auto rt = runtime();
    if (!rt) co_return std::unexpected(rt.error());
    auto findingStore = storeFor(config, false);
    auto store = co_await findingStore;
    if (!store) co_return std::unexpected(store.error());
    auto checkingExists = bridge::callPort<calls::wallet_exists>(*rt, *store);
    co_return guarded(co_await checkingExists);
}

// A direct call that needs no runtime, store or config, since the result depends only on the
// phrase and the fixed chain. It runs on the caller's thread.
AppResult<QString> KorvoWalletService::walletFingerprint(const QString& mnemonic) {
    auto r = bridge::callSync<calls::wallet_fingerprint>(keptSecret(mnemonic), b::Chain::mainnet);
    if (!r) return std::unexpected(AppError::of(r.error()));
    return QString::fromStdString(*r);
}

QCoro::Task<AppResult<NodeTip>> KorvoWalletService::nodeTip(WalletConfig config) {
    // The gate is asked before anything else, so a refusal comes before the node's address is
    // resolved or contacted. It is also told whether the node is a local address.
    if (auto g = net::NetGate::check(QStringLiteral("node tip"), net::isLocalAddressUrl(config.nodeUrl)); !g)
        co_return std::unexpected(AppError::of(g.error()));
    auto rt = runtime();
    if (!rt) co_return std::unexpected(rt.error());
    // No wallet is involved here, so the config is built without creating the core's subfolder.
    auto configuring = korvoConfig(config, false);
    auto cfg = co_await configuring;
    if (!cfg) co_return std::unexpected(cfg.error());
    auto askingTip = bridge::callPort<calls::node_tip>(*rt, *cfg);
    auto r = co_await askingTip;
    if (!r) co_return std::unexpected(AppError::of(r.error()));
    co_return korvoNodeTip(*r);
}

// Reads the slate for mainnet without a runtime or an open wallet, so it can be shown before one
// is opened.
QCoro::Task<AppResult<SlateInfo>> KorvoWalletService::inspectSlate(QString slate) {
    auto inspecting = bridge::callPort<calls::inspect_slate>(slate.toStdString(), b::Chain::mainnet);
    auto r = co_await inspecting;
    if (!r) co_return std::unexpected(AppError::of(r.error()));
    co_return korvoSlateInfo(*r);
}

namespace {
// Completes a bare address with the default host before the check. A call that fails counts as not
// valid, so callers get a plain yes or no.
bool muraboxAddressOn(const QString& address, b::Chain chain) {
    auto r = bridge::callSync<calls::validate_murabox_address>(korvoMuraboxAddress(address).toStdString(), chain);
    return r && *r;
}
}  // namespace

bool KorvoWalletService::validateMuraboxAddress(const QString& address) {
    return muraboxAddressOn(address, b::Chain::mainnet);
}

// Runs the same check against the zevadev chain. After validateMuraboxAddress() has said no, a yes
// here tells an address of that chain from one that is simply malformed.
bool KorvoWalletService::muraboxAddressOtherChain(const QString& address) {
    return muraboxAddressOn(address, b::Chain::zevadev);
}

}  // namespace korvo::app::core

/*
 * Opens, creates, unlocks, locks and re-points a wallet session. open_session() checks the
 * configuration, locks the folder and wires node client, transports and wallet together, but
 * leaves the wallet locked; create() or unlock_with_password() then brings in the seed, and both
 * finish by seeding the node client with the stored tip. The seed lives in a vault sealed in the
 * app's secret store, while the database lies in the wallet folder, and create() keeps the two in
 * step when one of them fails. Store access and vault work in these coroutines run on the blocking
 * pool, away from the executor.
 */
#include "session/session.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include "korvo/log/log.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <system_error>

#include "api/errors.hpp"
#include "korvo/ffi/password.hpp"
#include "korvo/ffi/vault_port.hpp"
#include "korvo/murabox/wallet_side.hpp"
#include "korvo/node/client.hpp"
#include "korvo/node/http.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/db_tasks/chain.hpp"
#include "korvo/wallet/new_wallet.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"
#include "logging/hub.hpp"
#include "session/tuning.hpp"

namespace korvo::ffi::session {

namespace fs = std::filesystem;
using Kind = bridge::WalletErrorKind;

namespace {

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. The two
// bytes C3 A9 count once: C3 is a lead byte, and A9 & C0 is 80.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

template <typename T>
using Result = std::expected<T, bridge::WalletError>;

/// How long a new wallet still waits for the node's tip once its vault is sealed.
constexpr std::chrono::milliseconds kTipAfterSeal{300};

/// The seed kept in a vault's "wallet/seed".
Result<keychain::Seed> seed_of(const keychain::UnlockedVault& v) {
    // A vault without the entry and a vault with an unusable one are told apart: the first is
    // walletNotFound, the second secretStore.
    auto entropy = v.get(keychain::vault::kSeedSecret);
    if (!entropy) return std::unexpected(boundary::wallet_error_static(Kind::walletNotFound, "no seed is stored"));
    auto seed = keychain::mnemonic::entropy_from_bytes(entropy->view());
    if (!seed) return std::unexpected(boundary::wallet_error_static(Kind::secretStore, "stored seed is malformed"));
    return std::move(*seed);
}

}  // namespace

// Wipes the file bytes that were never moved out, for instance when create() returns early because
// a wallet already exists.
SeedSource::~SeedSource() { crypto::wipe(seed_file.data(), seed_file.size()); }

std::expected<void, bridge::WalletError> password_long_enough(const crypto::Secret& password) {
    // Characters are counted, not bytes: four letters of two bytes each fill 8 bytes but count as
    // 4 and are refused.
    if (scalar_count(password.view()) < 8)
        return std::unexpected(
            boundary::wallet_error_static(Kind::invalidArgument, "password has fewer than 8 characters"));
    return {};
}

std::expected<void, bridge::WalletError> pin_long_enough(const crypto::Secret& pin) {
    if (scalar_count(pin.view()) < 6)
        return std::unexpected(boundary::wallet_error_static(Kind::invalidArgument, "pin has fewer than 6 characters"));
    return {};
}

wallet::Network network_of(bridge::Chain c) noexcept {
    // Every chain but zevadev maps to Mainnet, so a value added to the enum needs its own case
    // here.
    return c == bridge::Chain::zevadev ? wallet::Network::Zevadev : wallet::Network::Mainnet;
}

// Takes two locks in turn: the runtime's claim on the path, then a flock on a file in the folder,
// which other processes see as well. A conflict on either gives walletBusy, the one error that
// prepare_wallet_dir() tries again; the others are io errors and final.
std::expected<std::unique_ptr<DirLock>, bridge::WalletError> DirLock::try_take(
    std::shared_ptr<api::RuntimeObject> runtime, const std::string& canonical) {
    const auto busy = [] {
        return std::unexpected(boundary::wallet_error_static(Kind::walletBusy, "a wallet on this directory is open"));
    };
    if (!runtime->claim_folder(canonical)) return busy();
    // The object takes over the claim at once, so that each failed return below gives the folder
    // back through the destructor.
    std::unique_ptr<DirLock> lock(new DirLock);
    lock->runtime_ = std::move(runtime);
    lock->path_ = canonical;
    const auto file = (fs::path(canonical) / ".korvo.lock").string();
    // Owner-only, as every other file of the wallet; a lock file an older
    // version left readable to others is narrowed (it holds nothing, so a
    // failure to narrow it does not stop the open).
    lock->fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock->fd_ < 0)
        return std::unexpected(boundary::wallet_error_new(
            Kind::io, "wallet directory lock is not usable: " + std::system_category().message(errno)));
    struct stat st {};
    // A mode of 0644 leaves 0044 under the mask and is narrowed to 0600; a file already at 0600
    // leaves 0 and is not touched.
    if (::fstat(lock->fd_, &st) == 0 && (st.st_mode & 0077) != 0) (void)::fchmod(lock->fd_, 0600);
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of blocking the thread; the
    // waiting is done by the caller on a timer.
    if (::flock(lock->fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return busy();
        return std::unexpected(boundary::wallet_error_new(
            Kind::io, "wallet directory could not be locked: " + std::system_category().message(errno)));
    }
    return lock;
}

DirLock::~DirLock() {
    if (runtime_) runtime_->release_folder(path_);
    // Closing the descriptor drops the flock with it. The lock file itself stays in the folder,
    // and the next open uses it again.
    if (fd_ >= 0) ::close(fd_);
}

// Resolves the folder, which must exist, and then tries its lock until it is free or
// kBusyFolderWait has passed. This lets an open succeed when the previous session on the folder is
// just being closed.
boost::asio::awaitable<std::expected<std::unique_ptr<DirLock>, bridge::WalletError>> prepare_wallet_dir(
    std::shared_ptr<api::RuntimeObject> runtime, const std::string& folder) {
    std::error_code ec;
    // Links and relative parts are resolved first, so that two spellings of one folder claim the
    // same path.
    const auto canonical = folder.empty() ? fs::path() : fs::canonical(folder, ec);
    if (folder.empty() || ec)
        co_return std::unexpected(boundary::wallet_error_new(
            Kind::io, "wallet directory is not usable: " +
                          (ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message())));
    const auto deadline = std::chrono::steady_clock::now() + kBusyFolderWait;
    for (;;) {
        auto lock = DirLock::try_take(runtime, canonical.string());
        if (lock || lock.error().kind != Kind::walletBusy) co_return lock;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) co_return lock;
        // Waits 50 ms between tries, or less when the deadline is nearer: with 20 ms left it waits
        // 20 ms and makes one more try before it gives up.
        boost::asio::steady_timer timer(
            co_await boost::asio::this_coro::executor,
            std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50), deadline - now));
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
}

namespace {

/// "http://" or "https://" exactly, then a host before any "/", "?" or "#"
/// (a bracketed IPv6 literal, or the text before an optional port).
bool http_url_with_host(std::string_view url) {
    if (url.starts_with("http://"))
        url.remove_prefix(7);
    else if (url.starts_with("https://"))
        url.remove_prefix(8);
    else
        return false;
    url = url.substr(0, url.find_first_of("/?#"));
    // In "[]" the closing bracket is at 1, which means an empty literal. A missing bracket gives
    // npos, which is greater than 1 as well and so needs the second test.
    if (url.starts_with('[')) return url.find(']') > 1 && url.find(']') != std::string_view::npos;
    return !url.substr(0, url.find(':')).empty();
}

/// The last step of every way into a wallet: the tip the wallet stored last
/// is read, and the node client weighs the first tip a node reports after
/// the open like every later one: its watermark starts at that tip, credited
/// with the wall-clock time since it was stored (none when that time lies
/// ahead). A wallet without a stored tip leaves it empty. A failed read is
/// the open's failure.
boost::asio::awaitable<std::expected<void, bridge::WalletError>> seed_node_tip(wallet::Wallet& w) {
    wallet::SpanGuard span(wallet::operation_span(w, "confirmed_tip"));
    auto open = w.open_state();
    if (!open) co_return std::unexpected(boundary::from_wallet(open.error()));
    const auto env = (*open)->env;
    auto ref = co_await wallet::run_store_job(
        env, [](const wallet::WalletEnv& e) { return wallet::db_tasks::read_chain_reference(e); });
    if (!ref) co_return std::unexpected(boundary::from_wallet(ref.error()));
    auto node = w.context().node;
    // Having no node client or no stored tip is no failure: there is nothing to seed, and the open
    // goes on.
    if (!node || !ref->reference) co_return std::expected<void, bridge::WalletError>{};
    const std::int64_t now = env->clock->now().secs;
    // With now at 1000, a tip stored at 940 is credited with 60 seconds and one stored at 1060
    // with 0, so a clock that was set back never yields a negative time.
    const std::int64_t since = now > ref->reference->time ? now - ref->reference->time : 0;
    node::client::seed_tip(*node, ref->reference->height, std::chrono::seconds(since));
    co_return std::expected<void, bridge::WalletError>{};
}

}  // namespace

std::expected<std::shared_ptr<node::NodeClient>, bridge::WalletError> build_node_client(
    const bridge::WalletConfig& config, const CheckedTuning& tuning, std::shared_ptr<node::dial::Dial> dial) {
    // Checked here before the transport is built; the transport's own refusal of a url is reported
    // with the same text, so a caller sees one error for both.
    if (!http_url_with_host(config.node_url))
        return std::unexpected(
            boundary::wallet_error_static(Kind::invalidArgument, "node url is not an http or https url with a host"));
    node::http::TransportSettings transport_settings;
    transport_settings.connect_timeout = tuning.node.connect_timeout;
    transport_settings.request_timeout = tuning.node.request_timeout;
    transport_settings.idle_timeout = tuning.node.idle_timeout;
    // Copied into a wiping buffer only when one is configured; otherwise the setting keeps its
    // default.
    if (config.node_api_secret)
        transport_settings.api_secret = crypto::SecretVec(crypto::ByteView(
            reinterpret_cast<const std::uint8_t*>(config.node_api_secret->data()), config.node_api_secret->size()));
    auto node_transport =
        node::http::new_transport(config.node_url, std::move(transport_settings), nullptr, std::move(dial));
    if (!node_transport)
        return std::unexpected(
            boundary::wallet_error_static(Kind::invalidArgument, "node url is not an http or https url with a host"));
    node::ClientSettings client_settings;
    client_settings.retry_attempts = tuning.node.retry_attempts;
    client_settings.backoff_min = tuning.node.retry_backoff_min;
    client_settings.backoff_max = tuning.node.retry_backoff_max;
    client_settings.outputs_per_request = static_cast<std::size_t>(tuning.node.outputs_per_request);
    client_settings.concurrent_requests = static_cast<std::size_t>(tuning.node.concurrent_requests);
    return std::make_shared<node::NodeClient>(client_settings, *node_transport);
}

std::expected<void, bridge::WalletError> delete_wallet_database(const std::string& folder) {
    const auto db = fs::path(folder) / "wallet.sqlite3";
    // The suffixes are those of SQLite's side files, which must go along with the database: one
    // left behind could be taken for part of a new database of the same name. Removing a file that
    // is not there is no error, so this also works on a folder without a database. The first real
    // failure ends the loop.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::error_code ec;
        fs::remove(db.string() + suffix, ec);
        if (ec)
            return std::unexpected(
                boundary::wallet_error_new(Kind::io, "deleting the wallet database: " + ec.message()));
    }
    return {};
}

// Asks the node four things one after another. Tip and version are required, and a failure of
// either is nodeUnreachable; the header's time and the pool's readiness are extras, which the
// answer may lack.
boost::asio::awaitable<std::expected<bridge::NodeTip, bridge::WalletError>> node_tip(node::NodeClient& client) {
    const auto unreachable = [](const node::NodeError& e) {
        return boundary::wallet_error_new(Kind::nodeUnreachable, boundary::chain_message(e.chain()));
    };
    auto tip = co_await node::client::get_tip(client);
    if (!tip) co_return std::unexpected(unreachable(tip.error()));
    auto version = co_await node::client::get_version(client);
    if (!version) co_return std::unexpected(unreachable(version.error()));
    bridge::NodeTip out;
    out.height = tip->height;
    out.node_version = version->node_version;
    // Neither answer is needed for a tip: a failed ask is told, with its error, and left out.
    auto header = co_await node::client::get_header(client, tip->height);
    if (!header)
        korvo::log::emit(korvo::log::Level::Debug, "korvo_ffi::session", "tip header unanswered",
                         {{"error", boundary::chain_message(header.error().chain())}});
    else if (*header)
        out.tip_time = (*header)->timestamp * 1000;
    auto ready = co_await node::client::ready_for_txs(client);
    if (!ready)
        korvo::log::emit(korvo::log::Level::Debug, "korvo_ffi::session", "ready_for_txs unanswered",
                         {{"error", boundary::chain_message(ready.error().chain())}});
    else if (*ready != node::PoolReadiness::Unknown)
        out.ready_for_txs = *ready == node::PoolReadiness::Ready;
    co_return out;
}

// Works from the checks that leave no trace towards the steps that hold something: tuning, network
// and relay are made before the folder is created or locked, so a bad configuration leaves the
// disk alone. A failure after the lock destroys the half-built session, and that gives the folder
// back. The wallet that comes out is still locked.
boost::asio::awaitable<std::expected<std::shared_ptr<Session>, bridge::WalletError>> Session::open_session(
    std::shared_ptr<api::RuntimeObject> runtime, bridge::WalletConfig config,
    std::shared_ptr<const AppSecretStore> store, bool make_folder) {
    // Nothing is built and no folder is locked before the tuning passed.
    auto tuning = check_tuning(config.net);
    if (!tuning) co_return std::unexpected(tuning.error());
    auto network = SessionNetwork::make(config, *tuning);
    if (!network) co_return std::unexpected(network.error());
    std::shared_ptr<SessionRelay> relay;
    if (!config.murabox_domain.empty()) {
        auto made = make_session_relay(config, *tuning, runtime->unlock().rng(), (*network)->relay_tor,
                                       (*network)->onion_routes);
        if (!made) co_return std::unexpected(made.error());
        relay = std::move(*made);
    }
    // The result can be dropped: if the folder could not be made, prepare_wallet_dir() fails to
    // resolve it and reports that.
    if (make_folder && !config.data_dir.empty()) (void)wallet::lifecycle::make_wallet_folder(config.data_dir);
    auto lock = co_await prepare_wallet_dir(runtime, config.data_dir);
    if (!lock) co_return std::unexpected(lock.error());
    const std::string canonical = (*lock)->path();
    std::shared_ptr<Session> s(new Session);
    s->runtime_ = runtime;
    s->store_ = std::move(store);
    s->config_ = config;
    s->tuning_ = *tuning;
    s->folder_ = canonical;
    // From here the session owns the lock, and the folder stays taken for as long as the session
    // keeps it.
    s->dir_lock_ = std::move(*lock);
    s->network_ = std::move(*network);

    auto node_client = build_node_client(config, *tuning, s->network_->node_dial);
    if (!node_client) co_return std::unexpected(node_client.error());
    auto registry = std::make_shared<transport::TransportRegistry>();
    registry->register_transport(std::make_shared<transport::FileTransport>());
    if (relay) {
        s->relay_ = std::make_shared<RelaySlot>();
        // The slot is filled before the transport that reads it is registered, since SlotTransport
        // uses the current relay without checking for one.
        s->relay_->replace(std::move(relay));
        registry->register_transport(std::make_shared<SlotTransport>(s->relay_));
    }

    wallet::WalletConfig wc;
    wc.name = "wallet";
    wc.network = network_of(config.chain);
    wc.directory = canonical;
    wc.transports = {"file"};
    if (s->relay_) wc.transports.emplace_back(murabox::kTransportName);
    // Adds "http" and "tor" to the registry and the list of names together. The list then reads
    // file, murabox if a relay is configured, http, tor.
    s->network_->register_transports(*registry, wc.transports);
    wc.kdf = runtime->unlock().kdf_params;
    wallet::WalletContext ctx;
    ctx.runtime = runtime->shared_tasks();
    ctx.transports = registry;
    ctx.random = runtime->unlock().rng();
    ctx.clock = std::make_shared<crypto::SystemClock>();
    if (s->relay_) ctx.notice_relay = std::make_shared<SlotNoticePoster>(s->relay_);
    ctx.node = std::move(*node_client);
    // The session and the wallet share one client, so the tip that seed_node_tip() sets through
    // the wallet also holds for calls made through node_.
    s->node_ = ctx.node;
    auto w = wallet::Wallet::make(std::move(wc), std::move(ctx));
    if (!w) co_return std::unexpected(boundary::from_wallet(w.error()));
    s->wallet_ = *w;
    SessionContacts::install(s->wallet_);
    // Must follow the creation of the wallet, which the direct payments and the session's Tor take
    // as an argument.
    s->network_->attach(s->wallet_, runtime->shared_tasks(), *tuning, canonical);
    co_return s;
}

// Checks that the store is free, obtains the seed, then seals the vault and makes the wallet side
// by side, and writes the vault to the store last. A failure up to that write locks the wallet and
// removes a database that this call brought into being.
boost::asio::awaitable<std::expected<void, bridge::WalletError>> Session::create(SeedSource source,
                                                                                 crypto::Secret password) {
    auto& rt = *runtime_;
    const char* op = source.kind == SeedSource::Kind::New       ? "create"
                     : source.kind == SeedSource::Kind::Restore ? "restore"
                                                                : "import_wallet_seed";
    wallet::SpanGuard span(wallet::operation_span(*wallet_, op));
    // A pending vault counts as a wallet too: a half-finished change or
    // delete must never be settled over a new seed.
    auto held = co_await on_blocking_pool(rt, [this]() -> Result<std::optional<std::string_view>> {
        // A store that cannot be read ends the creation; it is not taken for an empty one, because
        // the vault in it could then be overwritten.
        auto vault = secret_store::read(*store_, items::kVault);
        if (!vault) return std::unexpected(vault.error());
        if (vault->has_value())
            return std::optional<std::string_view>("a wallet already exists in this secret storage");
        auto next = secret_store::read(*store_, items::kVaultNext);
        if (!next) return std::unexpected(next.error());
        if (next->has_value()) return std::optional<std::string_view>("the app's store holds a wallet");
        return std::optional<std::string_view>{};
    });
    if (!held) co_return std::unexpected(held.error());
    if (*held) co_return std::unexpected(boundary::wallet_error_static(Kind::walletAlreadyExists, **held));

    std::optional<keychain::Seed> seed;
    switch (source.kind) {
        case SeedSource::Kind::New: {
            crypto::SecretBytes<32> entropy;
            rt.unlock().rng()->fill(entropy.mut());
            auto s = keychain::mnemonic::entropy_from_bytes(entropy.view());
            if (!s) co_return std::unexpected(boundary::wallet_error_new(Kind::other, s.error().message()));
            seed = std::move(*s);
            break;
        }
        case SeedSource::Kind::Restore: {
            auto s = keychain::mnemonic::parse_typed_phrase(source.phrase);
            if (!s)
                co_return std::unexpected(boundary::from_wallet(wallet::WalletError::mnemonic(s.error().message())));
            seed = std::move(*s);
            break;
        }
        case SeedSource::Kind::Import: {
            auto s = co_await wallet::read_wallet_seed_file(*wallet_, std::move(source.seed_file),
                                                            std::move(source.file_password));
            if (!s) co_return std::unexpected(boundary::from_wallet(s.error()));
            seed = std::move(*s);
            break;
        }
    }

    const auto db_file = fs::path(folder_) / "wallet.sqlite3";
    std::error_code ec;
    // Asked before the wallet is made, since afterwards the file could be this call's own. The
    // answer decides whether a failed creation may delete the database or must leave an earlier
    // one alone.
    const bool db_was_there = co_await on_blocking_pool(rt, [&] { return fs::exists(db_file, ec); });
    if (ec)
        co_return std::unexpected(
            boundary::wallet_error_new(Kind::io, "checking the wallet database: " + ec.message()));

    // The vault is sealed while the wallet is made. A new phrase's wallet
    // asks the node's tip meanwhile for its creation height; that ask ends a
    // moment after the seal, so a node that takes the request and never
    // answers holds the creation back no longer than the seal itself.
    const auto kdf = rt.unlock().kdf_params;
    auto rng = rt.unlock().rng();
    auto stop_tip = wallet::scan::new_cancel_flag();
    // Captures the password, seed and other locals by reference, and its coroutine reaches them
    // through this closure. Both are alive because create() stays suspended at the joint wait
    // below until the coroutine has ended; it must not be spawned to run on its own.
    auto seal = [&]() -> boost::asio::awaitable<Result<crypto::Bytes>> {
        auto r = co_await on_blocking_pool(rt, [&]() -> Result<crypto::Bytes> {
            auto v = vault_port::create_private_vault(keychain::vault::password_bytes(password), kdf, *seed, rng);
            if (!v) return std::unexpected(v.error());
            auto blob = v->sealed_blob();
            if (!blob)
                return std::unexpected(
                    boundary::wallet_error_static(Kind::secretStore, "the new vault was not sealed"));
            return std::move(*blob);
        });
        // The handler owns both the timer and the flag, because create() may have returned by the
        // time it fires. The clock starts when the seal is done, whether or not it succeeded: a
        // seal of 900 ms lets the tip be asked for until about 1200 ms.
        auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor);
        timer->expires_after(kTipAfterSeal);
        timer->async_wait([timer, stop_tip](const boost::system::error_code& e) {
            if (!e) stop_tip->raise();
        });
        co_return r;
    };
    // True for a restored or imported seed, false for a freshly drawn one.
    const bool existing = source.kind != SeedSource::Kind::New;
    using namespace boost::asio::experimental::awaitable_operators;
    // Waits for both sides. An error returned in either result is an ordinary value and does not
    // cancel the other side; an exception would.
    auto [sealed, made] = co_await (seal() && wallet::create_from_seed(*wallet_, *seed, existing, stop_tip));
    // Dropped once the seal, its last user, has ended.
    password = {};
    std::expected<void, bridge::WalletError> out;
    // When both sides failed, the vault's error is the one reported.
    if (!sealed) {
        out = std::unexpected(sealed.error());
    } else if (!made) {
        out = std::unexpected(boundary::from_wallet(made.error()));
    } else {
        // Written only after both sides succeeded, so a creation that failed leaves no vault in
        // the store, and a later try is not refused as walletAlreadyExists on its account.
        const std::string text = misc::encode_stored_vault(crypto::ByteView(*sealed));
        out = co_await on_blocking_pool(rt, [&] { return secret_store::write(*store_, items::kVault, text); });
        if (out) korvo::log::emit(korvo::log::Level::Debug, "korvo_wallet::lifecycle", "secret storage created");
    }
    // Made only once the vault holds its seed: a failed vault write is no new wallet.
    if (out) {
        const char* done = source.kind == SeedSource::Kind::New       ? "wallet created"
                           : source.kind == SeedSource::Kind::Restore ? "wallet restored"
                                                                      : "wallet imported";
        korvo::log::emit(korvo::log::Level::Info, "korvo_wallet::wallet", done, {{"wallet", wallet_->config().name}});
    }
    if (!out) {
        // The wallet is locked before its files are removed.
        wallet_->lock();
        if (!db_was_there) {
            // The creation's own failure is what the caller hears; a database
            // left behind is told in the log.
            auto removed = co_await on_blocking_pool(rt, [this] { return delete_wallet_database(folder_); });
            if (!removed)
                korvo::log::emit(korvo::log::Level::Warn, "korvo_ffi::session", "wallet database not removed",
                                 {{"error", removed.error().message}});
        }
    } else if (auto seeded = co_await seed_node_tip(*wallet_); !seeded) {
        // The vault and the database are complete by now and both stay: the caller gets the error
        // and a locked wallet, not an undone creation.
        wallet_->lock();
        out = std::unexpected(seeded.error());
    }
    co_return out;
}

// Opens the stored vault on the blocking pool, takes the seed from it and opens the wallet with
// that seed. The vault lives only inside the pool job; the seed alone comes out and is moved on
// into the wallet.
boost::asio::awaitable<std::expected<void, bridge::WalletError>> Session::unlock_with_password(
    crypto::Secret password) {
    auto& rt = *runtime_;
    wallet::SpanGuard span(wallet::operation_span(*wallet_, "open"));
    auto rng = rt.unlock().rng();
    auto seed = co_await on_blocking_pool(rt, [&]() -> Result<keychain::Seed> {
        auto v = ffi::session::open_vault(*store_, std::make_shared<keychain::SharedSlot>(), password, rng);
        if (!v) return std::unexpected(v.error());
        korvo::log::emit(korvo::log::Level::Debug, "korvo_wallet::lifecycle", "secret storage unlocked");
        return seed_of(*v);
    });
    password = {};
    if (!seed) co_return std::unexpected(seed.error());
    auto opened = co_await wallet::open_from_seed(*wallet_, std::move(*seed));
    if (!opened) co_return std::unexpected(boundary::from_wallet(opened.error()));
    if (auto seeded = co_await seed_node_tip(*wallet_); !seeded) {
        // The wallet is already open here, so it is locked again; a caller that is told of a
        // failure must not be left with an open wallet.
        wallet_->lock();
        co_return std::unexpected(seeded.error());
    }
    co_return std::expected<void, bridge::WalletError>{};
}

// Reads and opens the vault on the calling thread, unlike create() and unlock_with_password(),
// which move such work to the pool themselves.
std::expected<keychain::UnlockedVault, bridge::WalletError> Session::stored_vault(
    const crypto::Secret& password) const {
    auto text = secret_store::read(*store_, items::kVault);
    if (!text) return std::unexpected(text.error());
    if (!text->has_value())
        return std::unexpected(boundary::wallet_error_static(Kind::walletNotFound, "the app's store holds no vault"));
    auto v = password::vault_blocking(**text, password, runtime_->unlock().rng());
    // The text read from the store is wiped before the result is looked at, so it goes whether or
    // not the password opened the vault.
    crypto::wipe((*text)->data(), (*text)->size());
    return v;
}

// Goes back to the stored vault with the password given and never asks the open wallet, so being
// unlocked is not enough to see the phrase.
std::expected<crypto::SecretVec, bridge::WalletError> Session::reveal_phrase(const crypto::Secret& password) const {
    auto v = stored_vault(password);
    if (!v) return std::unexpected(v.error());
    auto seed = seed_of(*v);
    if (!seed) return std::unexpected(seed.error());
    auto phrase = keychain::mnemonic::phrase_of(*seed);
    // An empty phrase is the only sign of failure that phrase_of() gives here, so it is turned
    // into an error instead of being shown as a blank phrase.
    if (phrase.empty())
        return std::unexpected(boundary::wallet_error_static(Kind::secretStore, "stored seed is malformed"));
    return phrase;
}

std::expected<void, bridge::WalletError> Session::require_unlocked() const {
    if (!wallet_ || !wallet_->is_open())
        return std::unexpected(boundary::wallet_error_static(Kind::locked, "wallet is locked"));
    return {};
}

Session::~Session() {
    // The checks matter for a session dropped halfway through open_session(): if the node client
    // cannot be built, there is a network but no wallet yet.
    if (wallet_) wallet_->lock();
    if (network_) network_->stop_all();
}

// Holds one scan at a time: the flag in scan_ marks the place as taken and is also what
// cancel_scan() raises. A caller that gets false has no place and must not start its scan.
bool Session::claim_scan(std::shared_ptr<wallet::scan::CancelFlag> flag) {
    std::lock_guard lk(scan_mu_);
    if (scan_) return false;
    scan_ = std::move(flag);
    return true;
}

void Session::release_scan(const std::shared_ptr<wallet::scan::CancelFlag>& flag) {
    std::lock_guard lk(scan_mu_);
    // Compared first, so that a release with another flag than the stored one cannot free the
    // place of a scan that is still running.
    if (scan_ == flag) scan_.reset();
}

void Session::cancel_scan() {
    std::lock_guard lk(scan_mu_);
    // Raises the flag but leaves it in place: a new claim is refused until the cancelled scan has
    // released its own.
    if (scan_) scan_->raise();
}

std::expected<void, bridge::WalletError> Session::lock() {
    // The keys go first: a step after it that fails leaves nothing secret
    // behind, and every other step still runs.
    bool failed = false;
    // Runs one step and turns an exception into the failed mark, so that the steps after it still
    // run.
    auto step = [&failed](auto&& f) {
        try {
            f();
        } catch (...) {
            failed = true;
        }
    };
    step([&] { wallet_->lock(); });
    step([&] { cancel_scan(); });
    step([&] { listener_.stop(); });
    step([&] {
        if (network_) network_->stop_all();
    });
    step([&] {
        // abort_all() catches its own exceptions and reports them as false, so its answer has to
        // be checked besides what step() catches.
        if (!operations_.abort_all()) failed = true;
    });
    step([&] {
        if (auto r = relay()) r->handle()->release();
    });
    // One error stands for however many steps failed, and it is given only after all of them were
    // tried.
    if (!failed) return {};
    logging::event(logging::LogLevel::error, "korvo_ffi::boundary", "operation panicked", {{"operation", "lock"}});
    return std::unexpected(boundary::panic_error("lock"));
}

// Derives the identity from the wallet on each call and attaches it to the relay's handle, so the
// client goes with the relay that relay() gives at that moment. A session without a relay answers
// unsupported before the wallet is asked.
std::expected<murabox::RelayClientPtr, bridge::WalletError> Session::relay_client() {
    auto r = relay();
    if (!r)
        return std::unexpected(
            boundary::wallet_error_static(Kind::unsupported, "murabox is not configured for this wallet"));
    auto id = wallet::murabox_identity(*wallet_, r->config(), 0);
    if (!id) return std::unexpected(boundary::from_relay(id.error()));
    return murabox::client::attach_identity(*r->handle(), std::move(*id));
}

// Builds the new relay completely, identity included, before it touches the old one, so an early
// failure leaves the old relay and its listener at work. Timeouts stay those the session was
// opened with, since tuning_ is used and not config.net. The session needs a relay slot, which
// open_session() makes when a relay domain is configured.
boost::asio::awaitable<std::expected<void, bridge::WalletError>> Session::switch_relay(
    const bridge::WalletConfig& config) {
    auto made =
        make_session_relay(config, *tuning_, runtime_->unlock().rng(), network_->relay_tor, network_->onion_routes);
    if (!made) co_return std::unexpected(made.error());
    auto next = std::move(*made);
    auto id = wallet::murabox_identity(*wallet_, next->config(), 0);
    if (!id) co_return std::unexpected(boundary::from_relay(id.error()));
    murabox::client::attach_identity(*next->handle(), std::move(*id));
    // From here nothing fails.
    if (auto old = listener_.hand_over(wallet::new_listener_state())) {
        // hand_over() has already put the new token in the slot, so raising the old one ends the
        // old run without making the slot look stopped.
        old->mark_stopped();
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
        const auto until = std::chrono::steady_clock::now() + kListenerSettle;
        // Looks every 20 ms whether the run has ended, for at most kListenerSettle. Waiting before
        // the swap lets the old loop finish with its relay; after that time the switch goes ahead
        // regardless.
        while (listener_.run_busy() && std::chrono::steady_clock::now() < until) {
            timer.expires_after(std::chrono::milliseconds(20));
            co_await timer.async_wait(boost::asio::use_awaitable);
        }
        if (listener_.run_busy())
            logging::event(logging::LogLevel::warn, "korvo_ffi::servers",
                           "murabox listener did not settle in time, abandoning its message");
    }
    // Swapped first and released after, so a delivery that starts now already finds the new relay.
    // One under way keeps its own pointer to the old relay, whose handle is released under it.
    if (auto old = relay_->replace(std::move(next))) old->handle()->release();
    co_return std::expected<void, bridge::WalletError>{};
}

}  // namespace korvo::ffi::session

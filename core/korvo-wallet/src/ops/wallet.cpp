// The wallet handle, its slot and locks, and the lifecycle operations.
#include "korvo/wallet/wallet.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "korvo/crypto/hash.hpp"
#include "korvo/store/store_key.hpp"
#include "korvo/wallet/db_tasks/wallet_keys.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/new_wallet.hpp"
#include "korvo/wallet/staged_files.hpp"
#include "sync/scan_race.hpp"

namespace korvo::wallet {

using errors::VaultAccessError;
namespace kc = keychain;

// ------------------------------------------------------------ secrets

std::expected<std::optional<crypto::Bytes>, std::string> MemorySecretStorage::read() {
    std::lock_guard lock(mu_);
    // The outer result is a success in this storage; an empty optional inside it is how "nothing
    // stored" is told, and callers must test both levels.
    return blob_;
}
std::expected<void, std::string> MemorySecretStorage::write(crypto::Bytes blob) {
    std::lock_guard lock(mu_);
    blob_ = std::move(blob);
    return {};
}
std::expected<void, std::string> MemorySecretStorage::remove() {
    std::lock_guard lock(mu_);
    // Removing when nothing is stored succeeds too.
    blob_.reset();
    return {};
}
bool MemorySecretStorage::holds_vault() const {
    std::lock_guard lock(mu_);
    return blob_.has_value();
}

// --------------------------------------------------------------- locks

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& o) noexcept {
    // A self-move has to be skipped, as release() would give up the very lock the guard is meant
    // to keep.
    if (this != &o) {
        // The lock held so far is let go before the other one is taken over. The exchange leaves
        // `o` empty, so one guard at a time is responsible for the unlock.
        release();
        lock_ = std::exchange(o.lock_, nullptr);
    }
    return *this;
}
void AsyncLock::Guard::release() {
    // The pointer is cleared before unlock() runs, so a second release(), or one on a moved-from
    // guard, does nothing.
    if (auto* l = std::exchange(lock_, nullptr)) l->unlock();
}

// Suspends the coroutine until the lock is its own, then returns the guard that gives it back. A
// free lock is taken at once; otherwise the resumption waits in waiters_ until unlock() reaches
// it, in order of arrival. Either way the coroutine resumes through a post to its executor, so it
// does not run inside this call while mu_ is held.
asio::awaitable<AsyncLock::Guard> AsyncLock::acquire() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
            auto ex = asio::get_associated_executor(handler);
            std::lock_guard lock(mu_);
            if (!held_) {
                held_ = true;
                asio::post(ex, std::move(handler));
                return;
            }
            // std::function needs a copyable target, while the coroutine's handler can only be
            // moved; the shared pointer makes the queued lambda copyable.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            waiters_.push_back([shared, ex]() mutable { asio::post(ex, std::move(*shared)); });
        },
        asio::use_awaitable);
    co_return Guard(this);
}

// With a waiter queued, held_ stays true while ownership passes on. An acquire() that arrives
// before the waiter has resumed therefore queues behind it and cannot overtake. The waiter's
// callback is taken out under mu_ but called after the mutex is released.
void AsyncLock::unlock() {
    std::function<void()> next;
    {
        std::lock_guard lock(mu_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next();  // the lock passes to the next waiter
}

// -------------------------------------------------------------- handle

Wallet::Wallet(WalletConfig config, WalletContext context)
    : config_(std::make_shared<const WalletConfig>(std::move(config))),
      context_(std::make_shared<const WalletContext>(std::move(context))),
      random_(std::make_shared<LockedRandom>(context_->random ? context_->random : crypto::os_random())) {
    // The base environment gets no store here, as there is no database before a seed is known.
    // lifecycle::unlock_seed copies it and adds the store to the copy, so this one stays usable
    // for jobs that run while the wallet is closed.
    auto env = std::make_shared<WalletEnv>();
    env->runtime = context_->runtime;
    // Clock and random source fall back to the system's when the context brings none.
    env->clock = context_->clock ? context_->clock : std::make_shared<crypto::SystemClock>();
    env->random = random_;
    env->network = config_->network;
    base_env_ = std::move(env);
}

log::SpanPtr operation_span(const Wallet& w, std::string name, std::vector<log::Field> fields) {
    // When the current span already has this name, null is returned and no second span is opened,
    // so an operation that calls itself under another overload is logged once. Callers must accept
    // a null span.
    if (auto current = log::current_span(); current && current->name() == name) return nullptr;
    fields.insert(fields.begin(), log::Field("wallet", w.config().name));
    return log::open_span(std::move(name), std::move(fields));
}

// Each configured transport must be known to the context. A context without a transport registry
// passes only when the configuration names no transport. The wallet is handed out in a shared
// pointer because the operations below call shared_from_this() to keep it alive during their jobs.
std::expected<std::shared_ptr<Wallet>, WalletError> Wallet::make(WalletConfig config, WalletContext context) {
    for (const auto& t : config.transports) {
        if (!context.transports || !context.transports->find_by_name(t)) {
            errors::ConfigError e;
            e.kind = errors::ConfigError::Kind::UnknownTransport;
            e.transport = t;
            return std::unexpected(WalletError::config(std::move(e)));
        }
    }
    return std::shared_ptr<Wallet>(new Wallet(std::move(config), std::move(context)));
}

bool Wallet::install_contact_notice_sender(std::shared_ptr<const ContactNoticeSender> sender) {
    std::lock_guard l(notice_mu_);
    // The first sender installed stays: a second one, or a null one, is refused with false and
    // changes nothing.
    if (notice_sender_ || !sender) return false;
    notice_sender_ = std::move(sender);
    return true;
}

std::shared_ptr<const ContactNoticeSender> Wallet::contact_notice_sender() const {
    std::lock_guard l(notice_mu_);
    return notice_sender_;
}

bool Wallet::install_reply_key_source(std::shared_ptr<const ReplyKeySource> source) {
    std::lock_guard l(notice_mu_);
    // Same rule as for the notice sender, and the same mutex: one source, set once, never null.
    if (reply_keys_ || !source) return false;
    reply_keys_ = std::move(source);
    return true;
}

std::shared_ptr<const ReplyKeySource> Wallet::reply_key_source() const {
    std::lock_guard l(notice_mu_);
    return reply_keys_;
}

// The caller receives its own share of the open state. A lock() that comes later empties the slot
// but does not pull keys or store away from an operation that already holds this pointer.
std::expected<std::shared_ptr<const OpenWallet>, WalletError> Wallet::open_state() const {
    std::shared_lock lock(slot_mu_);
    if (!slot_) return std::unexpected(WalletError::locked());
    return slot_;
}

bool Wallet::is_open() const {
    std::shared_lock lock(slot_mu_);
    return slot_ != nullptr;
}

// This is the deciding test against opening twice. The is_open() checks at the start of the
// operations only refuse early; two opens can both pass them and run their jobs, and the one that
// gets here second receives already_open.
std::expected<void, WalletError> Wallet::set_open(OpenWallet state) {
    {
        std::unique_lock lock(slot_mu_);
        if (slot_) return std::unexpected(WalletError::already_open());
        slot_ = std::make_shared<const OpenWallet>(std::move(state));
    }
    // The event goes out after slot_mu_ is released, so a listener that asks is_open() or
    // open_state() does not block on it.
    emit(WalletEvent::session(SessionState::Unlocked));
    return {};
}

// Takes the state out under the exclusive lock and lets go of it outside. If no operation still
// shares it, it is destroyed when `taken` leaves scope, after the event. Locking a closed wallet
// returns silently, with no log line and no event.
void Wallet::lock() {
    std::shared_ptr<const OpenWallet> taken;
    {
        std::unique_lock lock(slot_mu_);
        taken = std::move(slot_);
        slot_.reset();
    }
    if (!taken) return;
    log_event(store::LogLevel::Info, "korvo_wallet::wallet", "wallet locked", {{"wallet", config_->name}});
    emit(WalletEvent::session(SessionState::Locked));
}

std::expected<std::string, WalletError> Wallet::fingerprint() const {
    auto st = open_state();
    if (!st) return std::unexpected(st.error());
    return lifecycle::fingerprint_text(*(*st)->keys);
}

// Read from the database at each call, so it needs an open wallet and gives the locked error
// otherwise.
std::expected<bool, WalletError> Wallet::restore_scan_required() const {
    auto st = open_state();
    if (!st) return std::unexpected(st.error());
    return db_tasks::read_restore_scan_required(*(*st)->env);
}

// ------------------------------------------------------------ lifecycle

namespace lifecycle {

crypto::Chain chain_of(Network n) noexcept {
    // Anything but Zevadev counts as Mainnet, so a network added to the enum needs its own case
    // here before keys are derived for it.
    return n == Network::Zevadev ? crypto::Chain::Zevadev : crypto::Chain::Mainnet;
}

std::string fingerprint_text(const kc::Keychain& keys) {
    const auto fp = keys.fingerprint();
    return crypto::to_hex(crypto::ByteView(fp.data(), fp.size()));
}

// Both values depend on the seed: the fingerprint through the keys, the seed check through a keyed
// BLAKE2b hash over the seed and a fixed label. They are compared with the database's rows to tell
// whether it belongs to this seed, so a changed label would no longer match what is already
// stored.
db_tasks::WalletIdentity identity_values(const kc::Keychain& keys, const kc::Seed& seed) {
    db_tasks::WalletIdentity id;
    id.fingerprint = fingerprint_text(keys);
    const std::string_view label = labels::kSeedCheck;
    id.seed_check = crypto::blake2b_256_keyed(
        seed.view(), crypto::ByteView(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()));
    return id;
}

namespace {

// A failed decryption is reported as a wrong password. Kinds without a case of their own become
// Backend, the one kind that carries the vault's message text.
VaultAccessError access_error(const kc::VaultError& e) {
    VaultAccessError out;
    switch (e.kind) {
        case kc::VaultError::Kind::NotFound: out.kind = VaultAccessError::Kind::NotFound; break;
        case kc::VaultError::Kind::AlreadyExists: out.kind = VaultAccessError::Kind::AlreadyExists; break;
        case kc::VaultError::Kind::Decryption: out.kind = VaultAccessError::Kind::WrongPassword; break;
        default: out.kind = VaultAccessError::Kind::Backend; out.backend = e.message();
    }
    return out;
}

WalletError backend_error(std::string text) {
    VaultAccessError e;
    e.kind = VaultAccessError::Kind::Backend;
    e.backend = std::move(text);
    return WalletError::secret_vault(std::move(e));
}

/// Keys, builders and the database of a seed.
struct Unlocked {
    std::shared_ptr<const kc::Keychain> keys;
    // Built from the same shared keys object as `keys` above, not from a second derivation.
    std::shared_ptr<const kc::proof::Builders> builders;
    db_tasks::WalletIdentity identity;
    // A copy of the wallet's base environment with the store added.
    std::shared_ptr<WalletEnv> env;
};

// Turns a seed into keys, proof builders, identity and an opened store, in that order, so a seed
// that yields no keys fails before anything touches the disk. The database is created if it is not
// there, but its identity is not checked here: callers must run check_new_database or
// prepare_wallet_database before they hand the result to finish().
std::expected<Unlocked, WalletError> unlock_seed(const Wallet& w, const kc::Seed& seed) {
    auto keys = kc::Keychain::from_seed(seed, chain_of(w.config().network));
    if (!keys) return std::unexpected(WalletError::keychain(keys.error().message()));
    Unlocked u;
    u.keys = std::make_shared<const kc::Keychain>(std::move(*keys));
    auto b = kc::proof::builders(u.keys);
    if (!b) return std::unexpected(WalletError::keychain(b.error().message()));
    u.builders = std::make_shared<const kc::proof::Builders>(std::move(*b));
    u.identity = identity_values(*u.keys, seed);
    // A failure here shows when the database cannot be made in the folder.
    (void)make_wallet_folder(w.config().directory);
    const auto base = w.base_env();
    // The store key comes from the seed alone, so the password plays no part in opening the
    // database. The file name must stay the same as in remove_database_files,
    // create_secret_storage and check_phrase.
    store::OpenOptions options{base->clock, w.context().random ? w.context().random : crypto::os_random()};
    auto st = store::open_or_create(w.config().directory / "wallet.sqlite3", store::derive_store_key(seed), options);
    if (!st) return std::unexpected(WalletError(std::move(st.error())));
    // The base environment is shared by the whole wallet and has to stay without a store, hence
    // the copy.
    u.env = std::make_shared<WalletEnv>(*base);
    u.env->store = std::make_shared<store::WalletStore>(std::move(*st));
    return u;
}

// Last step of each way to open or create; it consumes `u`, which must not be used afterwards.
OpenWallet finish(Unlocked&& u) {
    // Slate files a stop left without their payment are moved aside before
    // anything else sees the wallet; a failure here keeps their records for
    // the next open and does not stop this one.
    if (auto settled = staged_files::settle(*u.env); !settled)
        log_event(store::LogLevel::Warn, "korvo_wallet::lifecycle", "staged slate files not checked",
                  {{"error", settled.error().message()}});
    return OpenWallet{std::move(u.env), std::move(u.keys), std::move(u.builders), std::move(u.identity)};
}

}  // namespace

namespace {

/// What the folder's database is to a new wallet's seed.
std::expected<void, WalletError> check_new_database(const Unlocked& u, bool existing_seed) {
    // Fresh passes for any seed. The other states mean the folder already holds a wallet's data,
    // which is acceptable only when the seed is an existing one being restored.
    auto state = db_tasks::read_wallet_meta(*u.env, u.identity);
    if (!state) return std::unexpected(state.error());
    switch (*state) {
        case db_tasks::WalletMetaState::Fresh: return {};
        case db_tasks::WalletMetaState::Matching:
            // A phrase made just now cannot own a database that was there before it, even one that
            // appears to match.
            if (!existing_seed) return std::unexpected(WalletError::foreign_database());
            return {};
        case db_tasks::WalletMetaState::NoSeedCheck: {
            if (!existing_seed) return std::unexpected(WalletError::foreign_database());
            // The proof has three outcomes: true and "nothing to decide by" both let the restore
            // go on, and only a definite false makes the database foreign.
            auto proof = db_tasks::read_seed_proof(*u.env, *u.keys);
            if (!proof) return std::unexpected(proof.error());
            if (*proof && !**proof) return std::unexpected(WalletError::foreign_database());
            return {};
        }
    }
    return {};
}

/// Prepares a checked new database: its identity rows and what its first scan is.
std::expected<void, WalletError> prepare_checked(const Unlocked& u, bool existing_seed, std::uint32_t key_start,
                                                 std::optional<std::uint64_t> tip) {
    // The state is read again rather than passed in, since create_secret_storage does its vault
    // work between the check and this call.
    auto state = db_tasks::read_wallet_meta(*u.env, u.identity);
    if (!state) return std::unexpected(state.error());
    // A fresh database of a phrase made just now has nothing to find on the
    // chain before it; one of a restored seed scans the whole chain once.
    auto first_scan = db_tasks::FirstScan::AsStored;
    if (*state == db_tasks::WalletMetaState::Fresh)
        first_scan = existing_seed ? db_tasks::FirstScan::Restore : db_tasks::FirstScan::NothingBefore;
    // `tip` matters for a new phrase: with a height the first scan can start there, without one it
    // reads the whole chain. A database that is not fresh keeps the scan state it has, through
    // AsStored.
    if (auto p = db_tasks::prepare_new_wallet_database(*u.env, u.identity, key_start, first_scan, tip); !p)
        return std::unexpected(p.error());
    log_event(store::LogLevel::Debug, "korvo_wallet::lifecycle", "wallet database prepared");
    return {};
}

}  // namespace

// Creates the folder and its missing parents one level at a time. Parents get 0755 and the wallet
// folder itself 0700; a folder that was already there keeps its mode. An empty path is an invalid
// argument.
std::error_code make_wallet_folder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : folder)
        if (!part.empty()) parts.push_back(part);
    if (parts.empty()) return std::make_error_code(std::errc::invalid_argument);
    std::filesystem::path at;
    bool made_last = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        at /= parts[i];
        const bool last = i + 1 == parts.size();
        // The mask can only take bits away: neither mode lets others write.
        if (::mkdir(at.c_str(), last ? 0700 : 0755) == 0) {
            made_last = last;
            continue;
        }
        // EEXIST is the normal case for parents. It also covers a plain file of that name, which
        // is why the type is tested after the loop.
        if (errno != EEXIST) return {errno, std::generic_category()};
    }
    struct stat st {};
    // stat follows links, so a symbolic link to a directory is accepted as the wallet folder.
    if (::stat(folder.c_str(), &st) != 0) return {errno, std::generic_category()};
    if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    // A mask that took the owner's own bits: give them back, nothing more.
    if (made_last && (st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return {errno, std::generic_category()};
    return {};
}

void remove_database_files(const std::filesystem::path& directory) {
    const auto db_file = directory / "wallet.sqlite3";
    // The database and the companion files SQLite may keep beside it. A failure is logged and the
    // loop goes on, so one stubborn file does not keep the others. The store must be closed first.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::error_code ec;
        // A missing file is no failure (remove reports it without an error).
        std::filesystem::remove(db_file.string() + suffix, ec);
        if (ec)
            log_event(store::LogLevel::Warn, "korvo_wallet::lifecycle", "wallet database not removed",
                      {{"error", ec.message()}});
    }
}

// The way in for a caller that brings the seed itself: it makes the database but neither reads nor
// writes the secret storage. The ownership check comes before prepare_checked, so a foreign
// database is refused before identity rows are written to it.
std::expected<OpenWallet, WalletError> prepare_new_database(const Wallet& w, const kc::Seed& seed, bool existing_seed,
                                                            std::uint32_t key_start, std::optional<std::uint64_t> tip) {
    auto u = unlock_seed(w, seed);
    if (!u) return std::unexpected(u.error());
    if (auto c = check_new_database(*u, existing_seed); !c) return std::unexpected(c.error());
    if (auto p = prepare_checked(*u, existing_seed, key_start, tip); !p) return std::unexpected(p.error());
    return finish(std::move(*u));
}

// Opens the database for a seed that is already the wallet's own. There is no new-or-restored
// question here, so neither check_new_database nor a first scan choice is involved.
std::expected<OpenWallet, WalletError> open_database(const Wallet& w, const kc::Seed& seed, std::uint32_t key_start) {
    auto u = unlock_seed(w, seed);
    if (!u) return std::unexpected(u.error());
    if (auto p = db_tasks::prepare_wallet_database(*u->env, u->identity, key_start); !p) {
        return std::unexpected(p.error());
    }
    log_event(store::LogLevel::Debug, "korvo_wallet::lifecycle", "wallet database prepared");
    return finish(std::move(*u));
}

// Creates the vault and the database together. The order is what keeps them consistent: refuse if
// a vault exists, check the database, seal the vault in memory, prepare the database, and write
// the vault last. A stored vault thus implies a prepared database.
std::expected<OpenWallet, WalletError> create_secret_storage(const Wallet& w, const kc::Seed& seed,
                                                             const crypto::Secret& password, bool existing_seed,
                                                             std::uint32_t key_start,
                                                             std::optional<std::uint64_t> tip) {
    auto& secrets = *w.context().secrets;
    auto present = secrets.read();
    if (!present) return std::unexpected(backend_error(present.error()));
    // An existing vault is never overwritten; this returns before the database is touched.
    if (*present) return std::unexpected(WalletError::wallet_exists());

    const auto db_file = w.config().directory / "wallet.sqlite3";
    std::error_code exists_ec;
    // Must be asked before unlock_seed, which creates the file. If the question itself fails, the
    // answer counts as "was there", so the cleanup below cannot delete a database whose origin is
    // unknown.
    const bool db_was_there = std::filesystem::exists(db_file, exists_ec) || exists_ec;
    auto u = unlock_seed(w, seed);
    if (!u) return std::unexpected(u.error());
    if (auto c = check_new_database(*u, existing_seed); !c) return std::unexpected(c.error());

    // The vault is sealed in memory first; the database is prepared before
    // the vault is written, so a failure there leaves no vault behind.
    auto vault = kc::vault::create(std::make_shared<kc::PrivateSlot>(), kc::vault::password_bytes(password),
                                   w.config().kdf, w.context().random ? w.context().random : crypto::os_random());
    if (!vault) return std::unexpected(WalletError::from_vault(access_error(vault.error())));
    // Stored under the same label that unlock_secret_storage reads; the seed's raw bytes are kept,
    // not the phrase.
    if (auto p = vault->put(labels::kSeedSecret, seed.view()); !p) {
        return std::unexpected(WalletError::secret_store(p.error().message()));
    }
    auto blob = vault->sealed_blob();
    if (!blob) return std::unexpected(backend_error("the sealed vault could not be read back"));

    if (auto p = prepare_checked(*u, existing_seed, key_start, tip); !p) return std::unexpected(p.error());
    if (auto wr = secrets.write(std::move(*blob)); !wr) {
        // A database this very create made, for a phrase nobody will see
        // again, is taken away, so that a retry starts clean. One that was
        // there before is left as it is.
        if (!db_was_there) {
            // Closes the database before its files are removed, so that no open connection is left
            // working on deleted files.
            u->env->store.reset();
            remove_database_files(w.config().directory);
        }
        return std::unexpected(backend_error(wr.error()));
    }
    log_event(store::LogLevel::Debug, "korvo_wallet::lifecycle", "secret storage created");
    return finish(std::move(*u));
}

// The chain is password, vault, seed, database: the password opens the sealed blob, the blob gives
// the seed, and the seed opens the store. A failure at any link stops there, so a wrong password
// never reaches the database.
std::expected<OpenWallet, WalletError> unlock_secret_storage(const Wallet& w, const crypto::Secret& password,
                                                             std::uint32_t key_start) {
    auto blob = w.context().secrets->read();
    if (!blob) return std::unexpected(backend_error(blob.error()));
    // Nothing stored means no wallet, which is told apart from a storage that could not be read.
    if (!*blob) return std::unexpected(WalletError::no_wallet());
    auto vault =
        kc::vault::open(std::make_shared<kc::PrivateSlot>(std::move(**blob)), kc::vault::password_bytes(password),
                        w.context().random ? w.context().random : crypto::os_random());
    if (!vault) return std::unexpected(WalletError::from_vault(access_error(vault.error())));
    log_event(store::LogLevel::Debug, "korvo_wallet::lifecycle", "secret storage unlocked");
    auto secret = vault->get(labels::kSeedSecret);
    // A vault that opens but yields no seed is reported as no wallet as well.
    if (!secret) return std::unexpected(WalletError::no_wallet());
    auto seed = kc::mnemonic::entropy_from_bytes(secret->view());
    if (!seed) return std::unexpected(WalletError::stored_seed(seed.error().message()));
    return open_database(w, *seed, key_start);
}

// Tells whether a typed phrase belongs to the database in the folder, without a password and
// without opening the wallet. NoDatabase means there is nothing to compare with, Proven that the
// stored data confirms the phrase, and Undecided that the data holds nothing to judge by. A phrase
// that the data contradicts is an error, not a result.
std::expected<PhraseCheck, WalletError> check_phrase(const crypto::Secret& phrase, const WalletConfig& config,
                                                     const std::shared_ptr<const WalletEnv>& base) {
    auto seed = kc::mnemonic::parse_typed_phrase(phrase);
    if (!seed) return std::unexpected(WalletError::mnemonic(seed.error().message()));
    auto keys = kc::Keychain::from_seed(*seed, chain_of(config.network));
    if (!keys) return std::unexpected(WalletError::keychain(keys.error().message()));
    const auto id = identity_values(*keys, *seed);
    store::OpenOptions options{base->clock, crypto::os_random()};
    // open_existing rather than open_or_create: a mere check must not leave a new database behind.
    auto st = store::open_existing(config.directory / "wallet.sqlite3", store::derive_store_key(*seed), options);
    if (!st) return std::unexpected(WalletError(std::move(st.error())));
    if (!*st) return PhraseCheck::NoDatabase;
    auto env = std::make_shared<WalletEnv>(*base);
    env->store = std::make_shared<store::WalletStore>(std::move(**st));
    auto state = db_tasks::read_wallet_meta(*env, id);
    if (!state) return std::unexpected(state.error());
    switch (*state) {
        // A database without identity rows says nothing about any phrase, so it counts as none.
        case db_tasks::WalletMetaState::Fresh: return PhraseCheck::NoDatabase;
        case db_tasks::WalletMetaState::Matching: return PhraseCheck::Proven;
        case db_tasks::WalletMetaState::NoSeedCheck: break;
    }
    auto proof = db_tasks::read_seed_proof(*env, *keys);
    if (!proof) return std::unexpected(proof.error());
    if (!*proof) return PhraseCheck::Undecided;
    if (!**proof) return std::unexpected(WalletError::foreign_database());
    // From now on read_wallet_meta can find a match by the seed check, and the proof from outputs
    // is not needed the next time.
    if (auto w = db_tasks::store_seed_check(*env, id.seed_check); !w) return std::unexpected(w.error());
    log_event(store::LogLevel::Debug, "korvo_wallet::lifecycle", "an output proved the phrase; seed check stored");
    return PhraseCheck::Proven;
}

}  // namespace lifecycle

namespace {

/// How long a new wallet waits for the node's tip before it settles for a
/// first scan of the whole chain.
constexpr std::chrono::seconds kTipAtCreationWait{5};

/// The node's tip height now, for a wallet made from a new phrase: its first
/// scan starts there, however long it stays closed before. None when no
/// node answers in time, or before the caller raised `stop`.
asio::awaitable<std::optional<std::uint64_t>> tip_at_creation(Wallet& w, std::shared_ptr<scan::CancelFlag> stop) {
    auto node = w.context().node;
    if (!node) co_return std::nullopt;
    // The caller's flag and the timer share one flag. Raising it ends the request early, and when
    // the time runs out the caller's own flag is raised as well.
    auto cancel = stop ? std::move(stop) : scan::new_cancel_flag();
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
    timer->expires_after(kTipAtCreationWait);
    timer->async_wait([cancel](const boost::system::error_code& ec) {
        // A cancelled timer calls back with an error code, so the cancel() below does not raise
        // the flag.
        if (!ec) cancel->raise();
    });
    auto call = node::client::get_tip(*node);
    // Ends with the node's answer or with the raised flag, whichever is first; both a failed
    // request and a cancelled one leave `tip` without a value.
    auto tip = co_await scan::detail::raced(cancel, node, std::move(call));
    timer->cancel();
    // A missing tip is no error: creation goes on and only the first scan gets longer.
    if (!tip) {
        log_event(store::LogLevel::Info, "korvo_wallet::lifecycle",
                  "no chain tip at creation; the first scan reads the whole chain");
        co_return std::nullopt;
    }
    co_return tip->height;
}

// Shared end of create, restore and import: tip, then vault and database in a store job, then the
// open slot. Only a new phrase asks the node; a restored seed has to scan from the start, so its
// tip stays empty.
asio::awaitable<std::expected<void, WalletError>> finish_new(Wallet& w, kc::Seed seed, crypto::Secret password,
                                                             bool existing) {
    // Captured by the job, so the wallet outlives the work even if the caller drops its own
    // pointer.
    auto self = w.shared_from_this();
    std::optional<std::uint64_t> tip;
    if (!existing) {
        auto asking = tip_at_creation(w, nullptr);
        tip = co_await std::move(asking);
    }
    // The base environment is used because the wallet has no store until the job has made one.
    auto job_env1 = w.base_env();
    auto job1 = [self, seed, password = std::move(password), existing, tip](const WalletEnv&) mutable {
        const auto start = draw_output_key_start(*self->random());
        auto out = lifecycle::create_secret_storage(*self, seed, password, existing, start, tip);
        // The job's copy is cleared as soon as the vault is sealed, not when the job object
        // happens to be destroyed.
        password = {};
        return out;
    };
    auto r = co_await run_store_job(job_env1, std::move(job1));
    if (!r) co_return std::unexpected(r.error());
    if (auto s = w.set_open(std::move(*r)); !s) co_return std::unexpected(s.error());
    co_return std::expected<void, WalletError>{};
}

}  // namespace

asio::awaitable<std::expected<crypto::SecretVec, WalletError>> create(Wallet& w, crypto::Secret password,
                                                                      WordCount words) {
    if (w.is_open()) co_return std::unexpected(WalletError::already_open());
    // The enum's numeric value is a step count, not the number of words: 0 gives 16 bytes of
    // entropy and 4 gives 32. Since buf holds 32 bytes, no value above 4 may be added.
    const std::size_t len = 4 * static_cast<std::size_t>(words) + 16;
    crypto::SecretBytes<32> buf;
    w.random()->fill(std::span<std::uint8_t>(buf.data(), len));
    auto seed = kc::mnemonic::entropy_from_bytes(crypto::ByteView(buf.data(), len));
    if (!seed) co_return std::unexpected(WalletError::mnemonic(seed.error().message()));
    // Derived before the slow part, but returned only after finish_new succeeds, so the caller
    // never shows a phrase for a wallet that was not made.
    auto phrase = kc::mnemonic::phrase_of(*seed);
    auto done = co_await finish_new(w, *seed, std::move(password), false);
    if (!done) co_return std::unexpected(done.error());
    log_event(store::LogLevel::Info, "korvo_wallet::wallet", "wallet created", {{"wallet", w.config().name}});
    co_return phrase;
}

asio::awaitable<std::expected<void, WalletError>> restore(Wallet& w, crypto::Secret password, crypto::Secret phrase) {
    if (w.is_open()) co_return std::unexpected(WalletError::already_open());
    auto seed = kc::mnemonic::parse_typed_phrase(phrase);
    // Cleared before the result is tested, so a phrase that did not parse is dropped just the
    // same.
    phrase = {};
    if (!seed) co_return std::unexpected(WalletError::mnemonic(seed.error().message()));
    auto done = co_await finish_new(w, *seed, std::move(password), true);
    if (!done) co_return std::unexpected(done.error());
    log_event(store::LogLevel::Info, "korvo_wallet::wallet", "wallet restored", {{"wallet", w.config().name}});
    co_return std::expected<void, WalletError>{};
}

// The password only unlocks the vault. The seed stays inside the job, and what comes back for the
// slot is the finished open state.
asio::awaitable<std::expected<void, WalletError>> open(Wallet& w, crypto::Secret password) {
    if (w.is_open()) co_return std::unexpected(WalletError::already_open());
    auto self = w.shared_from_this();
    auto job_env2 = w.base_env();
    auto job2 = [self, password = std::move(password)](const WalletEnv&) mutable {
        const auto start = draw_output_key_start(*self->random());
        auto out = lifecycle::unlock_secret_storage(*self, password, start);
        password = {};
        return out;
    };
    auto r = co_await run_store_job(job_env2, std::move(job2));
    if (!r) co_return std::unexpected(r.error());
    if (auto s = w.set_open(std::move(*r)); !s) co_return std::unexpected(s.error());
    log_event(store::LogLevel::Info, "korvo_wallet::wallet", "wallet opened", {{"wallet", w.config().name}});
    co_return std::expected<void, WalletError>{};
}

// Needs two passwords: file_password decrypts the seed file, `password` seals the new vault. The
// file is parsed and decrypted first, so a wrong file password fails before anything is created.
asio::awaitable<std::expected<void, WalletError>> import_wallet_seed(Wallet& w, std::string seed_file,
                                                                     crypto::Secret file_password,
                                                                     crypto::Secret password) {
    if (w.is_open()) co_return std::unexpected(WalletError::already_open());
    auto doc = kc::parse_wallet_seed(
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(seed_file.data()), seed_file.size()));
    if (!doc) co_return std::unexpected(WalletError::wallet_seed_file(doc.error().message()));
    auto job_env1 = w.base_env();
    auto job1 = [doc = std::move(*doc), file_password = std::move(file_password)](const WalletEnv& env) mutable {
        auto out = db_tasks::decrypt_wallet_seed(env, doc, file_password);
        file_password = {};
        return out;
    };
    auto seed = co_await run_store_job(job_env1, std::move(job1));
    if (!seed) co_return std::unexpected(seed.error());
    // Passed as existing, because an imported seed may have outputs on the chain and needs the
    // restoring scan.
    auto done = co_await finish_new(w, *seed, std::move(password), true);
    if (!done) co_return std::unexpected(done.error());
    log_event(store::LogLevel::Info, "korvo_wallet::wallet", "wallet imported", {{"wallet", w.config().name}});
    co_return std::expected<void, WalletError>{};
}

asio::awaitable<std::expected<void, WalletError>> create_from_seed(Wallet& w, kc::Seed seed, bool existing) {
    // The overload with a stop flag does the work and writes no "created" or "restored" line; that
    // is left to this one.
    auto made = co_await create_from_seed(w, std::move(seed), existing, nullptr);
    if (made)
        log_event(store::LogLevel::Info, "korvo_wallet::wallet", existing ? "wallet restored" : "wallet created",
                  {{"wallet", w.config().name}});
    co_return made;
}

// Like finish_new, but without password and vault: the caller is the one who keeps the seed.
// Raising stop_tip gives up only the wait for the node, and the wallet is then made without a tip.
// With `existing` set the flag is not used.
asio::awaitable<std::expected<void, WalletError>> create_from_seed(Wallet& w, kc::Seed seed, bool existing,
                                                                   std::shared_ptr<scan::CancelFlag> stop_tip) {
    if (w.is_open()) co_return std::unexpected(WalletError::already_open());
    auto self = w.shared_from_this();
    std::optional<std::uint64_t> tip;
    if (!existing) {
        auto asking = tip_at_creation(w, std::move(stop_tip));
        tip = co_await std::move(asking);
    }
    auto job = [self, seed = std::move(seed), existing, tip](const WalletEnv&) {
        const auto start = draw_output_key_start(*self->random());
        return lifecycle::prepare_new_database(*self, seed, existing, start, tip);
    };
    auto r = co_await run_store_job(w.base_env(), std::move(job));
    if (!r) co_return std::unexpected(r.error());
    if (auto s = w.set_open(std::move(*r)); !s) co_return std::unexpected(s.error());
    co_return std::expected<void, WalletError>{};
}

// Counterpart of create_from_seed for later sessions; the secret storage is not read.
asio::awaitable<std::expected<void, WalletError>> open_from_seed(Wallet& w, kc::Seed seed) {
    if (w.is_open()) co_return std::unexpected(WalletError::already_open());
    auto self = w.shared_from_this();
    auto job = [self, seed = std::move(seed)](const WalletEnv&) {
        const auto start = draw_output_key_start(*self->random());
        return lifecycle::open_database(*self, seed, start);
    };
    auto r = co_await run_store_job(w.base_env(), std::move(job));
    if (!r) co_return std::unexpected(r.error());
    if (auto s = w.set_open(std::move(*r)); !s) co_return std::unexpected(s.error());
    log_event(store::LogLevel::Info, "korvo_wallet::wallet", "wallet opened", {{"wallet", w.config().name}});
    co_return std::expected<void, WalletError>{};
}

// Only decrypts the file and returns its seed; the wallet need not be open and is not changed. The
// seed can then go to create_from_seed.
asio::awaitable<std::expected<kc::Seed, WalletError>> read_wallet_seed_file(Wallet& w, std::string seed_file,
                                                                            crypto::Secret file_password) {
    auto doc = kc::parse_wallet_seed(
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(seed_file.data()), seed_file.size()));
    // The text is wiped right after parsing and before the error test, so both outcomes leave the
    // buffer cleared.
    crypto::wipe(seed_file.data(), seed_file.size());
    if (!doc) co_return std::unexpected(WalletError::wallet_seed_file(doc.error().message()));
    auto job = [doc = std::move(*doc), file_password = std::move(file_password)](const WalletEnv& env) mutable {
        auto out = db_tasks::decrypt_wallet_seed(env, doc, file_password);
        file_password = {};
        return out;
    };
    co_return co_await run_store_job(w.base_env(), std::move(job));
}

asio::awaitable<std::expected<crypto::Bytes, WalletError>> seal_app_data(Wallet& w, crypto::Bytes payload) {
    SpanGuard span(operation_span(w, "seal_app_data"));
    auto open_r = w.open_state();
    if (!open_r) co_return std::unexpected(open_r.error());
    // The job holds this share of the open state, so a lock() during the job does not take the
    // keys away from it.
    auto open = *open_r;
    // The open wallet's environment, not base_env(): this one carries the store.
    auto job_env1 = open->env;
    auto job1 = [open, payload = std::move(payload)](const WalletEnv& env) {
        return db_tasks::seal_app_data(env, *open->keys, payload);
    };
    co_return co_await run_store_job(job_env1, std::move(job1));
}

// Takes back what seal_app_data produced. It needs the wallet open with the keys, and fails with
// the locked error before any job is started.
asio::awaitable<std::expected<crypto::Bytes, WalletError>> open_app_data(Wallet& w, crypto::Bytes envelope) {
    SpanGuard span(operation_span(w, "open_app_data"));
    auto open_r = w.open_state();
    if (!open_r) co_return std::unexpected(open_r.error());
    auto open = *open_r;
    auto job_env1 = open->env;
    auto job1 = [open, envelope = std::move(envelope)](const WalletEnv& env) {
        return db_tasks::open_app_data(env, *open->keys, envelope);
    };
    co_return co_await run_store_job(job_env1, std::move(job1));
}

}  // namespace korvo::wallet

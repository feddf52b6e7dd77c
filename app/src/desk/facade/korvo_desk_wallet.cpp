#include "korvo_desk_wallet.hpp"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <utility>

#include "desk_errors.hpp"
#include "files/owner_files.hpp"
#include "files/queue_turn.hpp"
#include "history/merge.hpp"
#include "l10n/app_localizations.h"
#include "local_address.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "node/server_list.hpp"
#include "onb_parts.hpp"
#include "random_bytes.hpp"
#include "session/worker_task.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"
#include "slate_files.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::RegistryError;
using core::WalletErrorKind;
using platform::QueueTurn;

namespace {

const QString kTag = QStringLiteral("desk");

void info(const QString& text) { platform::logInfo(kTag, text); }
void warn(const QString& text) { platform::logWarn(kTag, text); }

template <typename T>
DeskResult<T> fail(QString text, bool locked = false) {
    return std::unexpected(deskFailure(std::move(text), locked));
}

template <typename J>
std::optional<QDateTime> localTime(const J& v) {
    if (!v.is_number_integer()) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(v.template get<std::int64_t>());
}

bool isLegacy(const std::optional<QString>& id) { return id && id->startsWith(QStringLiteral("legacy-")); }

QStringList wordsOf(const QString& phrase) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return phrase.split(blanks, Qt::SkipEmptyParts);
}

/// Wipes a kept secret text before it is let go.
void wipe(QString& s) {
    s.fill(QChar(0));
    s.clear();
}

}  // namespace

// ---------------------------------------------------------------- gate

void Gate::open() {
    if (open_) return;
    open_ = true;
    auto waiting = std::move(waiters_);
    waiters_.clear();
    for (auto h : waiting) h.resume();
}

// ---------------------------------------------------------------- life

KorvoDeskWallet::KorvoDeskWallet(DeskWalletInputs inputs)
    : in_(std::move(inputs)),
      korvo_(in_.service.korvo.get()),
      store_(in_.secrets),
      remembered_(
          in_.secrets, [folder = in_.dataFolder] { return folder + QStringLiteral("/remember"); }, in_.clock) {
    if (auto s = settings::hostSettings()) {
        for (const auto wait : s->config().torStartBackoff()) torBackoff_.push_back(Millis(wait));
        if (const auto limit = s->config().seconds(QStringLiteral("node.tor_check_timeout_s")); limit.count() > 0)
            torCheckTimeout_ = Millis(limit);
        if (const auto every = s->config().seconds(QStringLiteral("node.recheck_s")); every.count() > 0)
            nodeRecheck_ = Millis(every);
        if (const auto stale = s->config().seconds(QStringLiteral("node.stale_after_s")); stale.count() > 0)
            nodeStaleAfter_ = Millis(stale);
        pollEvery_ = Millis(s->config().seconds(QStringLiteral("node.poll_s")));
        watchFastEvery_ = Millis(s->config().seconds(QStringLiteral("payments.watch_fast_every_s")));
        watchTimes_.fastFor = s->config().seconds(QStringLiteral("payments.watch_fast_for_s"));
        watchTimes_.window = s->config().seconds(QStringLiteral("payments.watch_for_s"));
        if (const auto limit = s->config().seconds(QStringLiteral("node.check_timeout_s")); limit.count() > 0)
            checkTimeout_ = Millis(limit);
    }
}

KorvoDeskWallet::~KorvoDeskWallet() {
    if (lockTimer_) in_.clock->cancel(lockTimer_);
    if (tipTimer_) in_.clock->cancel(tipTimer_);
    if (torSlowTimer_) in_.clock->cancel(torSlowTimer_);
    if (session_) session_->dispose();
    openPassword_.clear();
}

void KorvoDeskWallet::changed() {
    if (disposed_) return;
    followTor();
    emit changes();
}

QCoro::Task<void> KorvoDeskWallet::dispose() {
    const auto started = in_.clock->elapsedMs();
    auto locking = lockWithin(kDisposeLockLimit);
    (void)co_await locking;
    info(QStringLiteral("closing: wallet locked after %1 ms").arg(in_.clock->elapsedMs() - started));
    disposed_ = true;
    info(QStringLiteral("closing: done after %1 ms").arg(in_.clock->elapsedMs() - started));
}

// ---------------------------------------------------------------- operation count

DeskTask<void> KorvoDeskWallet::admit() {
    if (locking_) co_return fail<void>(texts::walletLocking, true);
    while (switching_ && !switching_->isOpen()) {
        auto s = switching_;
        co_await Gate::wait(s);
        if (locking_) co_return fail<void>(texts::walletLocking, true);
    }
    ++busyCount_;
    co_return DeskResult<void>{};
}

void KorvoDeskWallet::opEnded() {
    --busyCount_;
    if (busyCount_ <= 0) {
        busyCount_ = 0;
        if (lockWaiter_) lockWaiter_->open();
        if (auto idle = std::move(idle_)) idle->open();
    }
}

std::shared_ptr<Gate> KorvoDeskWallet::whenIdle() {
    if (busyCount_ == 0) {
        auto g = std::make_shared<Gate>();
        g->open();
        return g;
    }
    if (!idle_) idle_ = std::make_shared<Gate>();
    return idle_;
}

DeskTask<core::SessionPtr> KorvoDeskWallet::admitOpen() {
    auto admitted = admit();
    auto ok = co_await admitted;
    if (!ok) co_return std::unexpected(ok.error());
    if (!session_) {
        opEnded();
        co_return fail<core::SessionPtr>(texts::walletLocked, true);
    }
    co_return core::SessionPtr(session_);
}

DeskTask<core::SessionPtr> KorvoDeskWallet::open() {
    if (!session_) co_return fail<core::SessionPtr>(texts::walletLocked, true);
    co_return core::SessionPtr(session_);
}

// ---------------------------------------------------------------- wallet list

QString KorvoDeskWallet::firstFolder() const {
    return core::WalletRegistry::firstWalletDir(in_.dataFolder, core::WalletChain::mainnet);
}

core::WalletConfig KorvoDeskWallet::configOf(const std::optional<core::WalletEntry>& entry) const {
    core::WalletConfig c;
    const bool legacy = !entry || entry->isLegacy();
    c.dataDir = legacy ? firstFolder()
                       : core::WalletRegistry::walletDirOf(in_.dataFolder, core::WalletChain::mainnet, entry->id);
    c.chain = QStringLiteral("mainnet");
    if (auto node = net::NetworkPreset::nodeUrl(); node && !node->isEmpty()) c.nodeUrl = *node;
    if (auto s = settings::hostSettings()) {
        const QString use = s->muraboxUse();
        if (auto r = net::MuraboxRelay::parse(use)) {
            c.muraboxDomain = r->host;
            c.muraboxPort = r->port;
        } else {
            c.muraboxDomain = use;
            c.muraboxPort = 443;
        }
    }
    if (!legacy) c.walletId = entry->id;
    return c;
}

QCoro::Task<RegistryLoad> KorvoDeskWallet::registry() {
    // One load, shared by every caller that comes while it runs.
    const QString turnKey = QStringLiteral("desk.registry-load:") + in_.dataFolder;
    auto waiting = QueueTurn::wait(turnKey);
    co_await waiting;
    QueueTurn turn(turnKey);
    if (registryLoaded_) co_return RegistryLoad{registry_.get(), {}};
    registry_ = std::make_unique<core::WalletRegistry>(in_.dataFolder);
    auto unlistedRead = firstUnlisted();
    const bool unlisted = co_await unlistedRead;
    std::set<core::WalletChain> skip;
    if (unlisted) skip.insert(core::WalletChain::mainnet);
    auto loading = registry_->load(skip);
    auto loaded = co_await loading;
    if (!loaded) {
        registry_.reset();
        co_return RegistryLoad{nullptr, loaded.error()};
    }
    registryLoaded_ = true;
    if (!unlisted) {
        auto adopting = adoptFirst(false);
        (void)co_await adopting;
    }
    co_return RegistryLoad{registry_.get(), {}};
}

void KorvoDeskWallet::routeMurabox(const core::SessionPtr& session) {
    // The relay's traffic may go over Tor whenever the wallet's Tor runs or is expected.
    if (auto r = session->setMuraboxOverTor(); !r) warn(QStringLiteral("relay route not set: ") + r.error().text());
}

QString KorvoDeskWallet::metaKeyOf(const std::optional<QString>& id) const {
    if (!id || isLegacy(id)) return DeskStore::walletKey(QStringLiteral("mainnet"));
    return DeskStore::walletMetaKey(QStringLiteral("mainnet"), *id);
}

QCoro::Task<StoredObject> KorvoDeskWallet::meta(QString key) {
    auto reading = store_.readJson(key);
    auto r = co_await reading;
    StoredObject out{nlohmann::ordered_json::object()};
    if (r && *r && (*r)->value.is_object()) out.value = nlohmann::ordered_json((*r)->value);
    co_return out;
}

QCoro::Task<SecretResult<void>> KorvoDeskWallet::setMeta(QString key, StoredObject values, bool replace) {
    // Often left to run: a facade gone meanwhile writes nothing more.
    const std::weak_ptr<int> life = life_;
    const auto gone = [] {
        return SecretResult<void>(std::unexpected(core::SecretStoreError{QStringLiteral("closed")}));
    };
    // One change of a key at a time: a read-modify-write never drops another's change.
    const QString turnKey = QStringLiteral("desk.meta:") + key;
    auto waiting = QueueTurn::wait(turnKey);
    co_await waiting;
    QueueTurn turn(turnKey);
    if (life.expired()) co_return gone();
    StoredObject current{nlohmann::ordered_json::object()};
    if (!replace) {
        auto reading = meta(key);
        current = co_await reading;
        if (life.expired()) co_return gone();
    }
    for (auto it = values.value.begin(); it != values.value.end(); ++it) current.value[it.key()] = it.value();
    auto writing = store_.writeJson(key, current.value);
    co_return co_await writing;
}

QCoro::Task<bool> KorvoDeskWallet::firstUnlisted() {
    auto reading = meta(metaKeyOf(std::nullopt));
    auto m = co_await reading;
    co_return m.value.contains("unlisted") && m.value["unlisted"].is_boolean() && m.value["unlisted"].get<bool>();
}

QCoro::Task<bool> KorvoDeskWallet::holdsWallet(core::WalletConfig config) {
    auto asking = in_.service.wallets->walletExists(config);
    auto r = co_await asking;
    const bool held = r && *r;
    co_return held;
}

QCoro::Task<std::optional<core::WalletEntry>> KorvoDeskWallet::adoptFirst(bool known) {
    if (!registry_) co_return std::nullopt;
    const auto config = configOf(std::nullopt);
    std::function<QCoro::Task<bool>(QString)> exists = [this, known, config](QString) -> QCoro::Task<bool> {
        if (known) co_return true;
        auto asking = holdsWallet(config);
        co_return co_await asking;
    };
    auto adopting = registry_->adoptLegacy(exists);
    auto r = co_await adopting;
    if (!r) {
        warn(QStringLiteral("first wallet not listed: ") + r.error().text());
        co_return std::nullopt;
    }
    if (!*r) co_return std::nullopt;
    auto entry = **r;
    auto reading = meta(metaKeyOf(std::nullopt));
    auto m = co_await reading;
    if (m.value.contains("name") && m.value["name"].is_string()) {
        auto renaming = registry_->rename(entry.id, QString::fromStdString(m.value["name"].get<std::string>()));
        auto renamed = co_await renaming;
        if (renamed) entry = *renamed;
    }
    co_return entry;
}

QCoro::Task<std::vector<core::WalletEntry>> KorvoDeskWallet::listed() {
    auto loading = registry();
    auto reg = co_await loading;
    std::vector<core::WalletEntry> out;
    if (!reg) {
        warn(QStringLiteral("wallet list not readable: ") + reg.error->text());
        co_return out;
    }
    for (const auto& e : reg->list())
        if (e.chain == core::WalletChain::mainnet) out.push_back(e);
    co_return out;
}

QCoro::Task<std::vector<core::WalletEntry>> KorvoDeskWallet::allEntries() {
    auto listing = listed();
    auto list = co_await listing;
    for (const auto& e : list)
        if (e.id == kLegacyId) co_return list;
    auto unlistedRead = firstUnlisted();
    const bool unlisted = co_await unlistedRead;
    if (unlisted) co_return list;
    auto asking = holdsWallet(configOf(std::nullopt));
    const bool there = co_await asking;
    if (!there) co_return list;
    auto reading = meta(metaKeyOf(std::nullopt));
    auto m = co_await reading;
    core::WalletEntry first;
    first.id = kLegacyId;
    first.label = m.value.contains("name") && m.value["name"].is_string()
                      ? QString::fromStdString(m.value["name"].get<std::string>())
                      : QStringLiteral("Main wallet");
    first.dataDir = firstFolder();
    first.createdAt = in_.clock->now();
    list.insert(list.begin(), first);
    co_return list;
}

DeskTask<core::WalletEntry> KorvoDeskWallet::entryOf(QString id) {
    auto listing = allEntries();
    auto list = co_await listing;
    for (const auto& e : list)
        if (e.id == id) co_return e;
    co_return fail<core::WalletEntry>(texts::walletNotListed);
}

std::optional<core::WalletEntry> KorvoDeskWallet::pick(const std::vector<core::WalletEntry>& entries) const {
    std::vector<std::optional<QString>> candidates{openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt,
                                                   lastWalletId_, registry_ ? registry_->lastUsedId() : std::nullopt};
    for (const auto& c : candidates) {
        if (!c) continue;
        for (const auto& e : entries)
            if (e.id == *c) return e;
    }
    if (entries.empty()) return std::nullopt;
    return entries.front();
}

WalletEntry KorvoDeskWallet::rowOf(const core::WalletEntry& e, const std::optional<QString>& currentId) const {
    WalletEntry row;
    row.id = e.id;
    row.name = e.label;
    row.path = e.isLegacy() ? firstFolder() : e.dataDir;
    row.network = QStringLiteral("mainnet");
    row.current = currentId && *currentId == e.id;
    row.lastOpened = e.lastOpenedAt;
    row.missing = registryLoaded_ && !QFileInfo(row.path).isDir();
    return row;
}

DeskTask<std::vector<WalletEntry>> KorvoDeskWallet::wallets() {
    auto listing = allEntries();
    auto entries = co_await listing;
    std::optional<QString> current;
    if (auto p = pick(entries)) current = p->id;
    auto firstMeta = meta(metaKeyOf(std::nullopt));
    auto m = co_await firstMeta;
    std::vector<WalletEntry> rows;
    for (const auto& e : entries) {
        auto row = rowOf(e, current);
        if (e.isLegacy() && !row.lastOpened && m.value.contains("opened"))
            row.lastOpened = localTime(m.value["opened"]);
        rows.push_back(row);
    }
    co_return rows;
}

DeskTask<void> KorvoDeskWallet::selectWallet(QString id) {
    auto finding = entryOf(id);
    auto e = co_await finding;
    if (!e) co_return std::unexpected(e.error());
    lastWalletId_ = id;
    changed();
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::renameWallet(QString id, QString name) {
    auto loading = registry();
    auto reg = co_await loading;
    if (!reg) co_return std::unexpected(listError(*reg.error));
    auto renaming = reg->rename(id, name);
    auto renamed = co_await renaming;
    if (!renamed) co_return std::unexpected(listError(renamed.error()));
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["name"] = renamed->label.toStdString();
    const QString key = metaKeyOf(id);
    auto saving = setMeta(key, v);
    auto saved = co_await saving;
    if (!saved) co_return fail<void>(texts::somethingWrong);
    if (openEntry_ && openEntry_->id == id) openEntry_ = *renamed;
    auto reading = meta(key);
    auto m = co_await reading;
    const auto created = localTime(m.value.contains("created") ? m.value["created"] : nlohmann::ordered_json());
    writeWalletTxt(renamed->isLegacy() ? firstFolder() : renamed->dataDir,
                   (created ? *created : in_.clock->now()).date(), renamed->label, QStringLiteral("mainnet"));
    changed();
    co_return DeskResult<void>{};
}

DeskTask<WalletAccount> KorvoDeskWallet::account() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    WalletAccount a;
    a.id = openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    a.name = openEntry_ ? openEntry_->label : QStringLiteral("Main wallet");
    a.folder = openConfig_ ? openConfig_->dataDir : QString();
    a.rootFolder = in_.dataFolder;
    co_return a;
}

// ---------------------------------------------------------------- the folder's text file

QString KorvoDeskWallet::walletTxtText(const QDate& created, const QString& name, const QString& network) {
    QStringList lines{QStringLiteral("Mura Razo Desktop (Tessel) wallet folder"), QStringLiteral("Label:     ") + name};
    if (network != QStringLiteral("mainnet")) lines << QStringLiteral("Network:   ") + network;
    lines << QStringLiteral("Created:   ") + created.toString(QStringLiteral("yyyy-MM-dd"))
          << QStringLiteral("App:       26.10.24") << QString()
          << QStringLiteral("wallet.vault    the seed, encrypted with the wallet password (Argon2id)")
          << QStringLiteral("wallet.sqlite3  outputs and payment history") << QString()
          << QStringLiteral("This folder is not a backup. Restore with the recovery phrase.")
          << QStringLiteral("A copy of this folder is only as safe as the password.")
          << QStringLiteral("Payment details and contacts: Settings > This wallet > Export wallet data.") << QString();
    return lines.join(QLatin1Char('\n'));
}

void KorvoDeskWallet::writeWalletTxt(const QString& folder, const QDate& created, const QString& name,
                                     const QString& network) {
    auto r = platform::writeFileAtomically(folder + QStringLiteral("/WALLET.txt"),
                                           walletTxtText(created, name, network).toUtf8());
    if (!r) warn(QStringLiteral("WALLET.txt not written: ") + r.error());
}

QString KorvoDeskWallet::mnemonicOf(const QStringList& words) {
    QStringList out;
    for (const auto& w : words) {
        const QString t = w.trimmed().toLower();
        if (!t.isEmpty()) out << t;
    }
    return out.join(QLatin1Char(' '));
}

bool KorvoDeskWallet::checkPhrase(const QStringList& words) const {
    return bip39PhraseValid(wordsOf(mnemonicOf(words)));
}

// ---------------------------------------------------------------- making

std::optional<QString> KorvoDeskWallet::walletFingerprint(const QString& phrase) {
    if (!korvo_) return std::nullopt;
    auto r = korvo_->walletFingerprint(phrase);
    if (!r) {
        warn(QStringLiteral("wallet fingerprint not derived: ") + r.error().text());
        return std::nullopt;
    }
    return *r;
}

QCoro::Task<std::optional<QString>> KorvoDeskWallet::phraseFingerprintOf(QString phrase) {
    if (!salt_) {
        auto reading = installationPhraseSalt(*in_.secrets);
        auto s = co_await reading;
        if (!s) {
            warn(QStringLiteral("phrase fingerprint salt not readable: ") + s.error().message);
            co_return std::nullopt;
        }
        salt_ = *s;
    }
    co_return phraseFingerprint(phrase, salt_->bytes);
}

DeskTask<std::optional<WalletEntry>> KorvoDeskWallet::sameWallet(QString phrase) {
    auto fpReading = phraseFingerprintOf(phrase);
    const auto phraseFp = co_await fpReading;
    const auto walletFp = walletFingerprint(phrase);
    auto listing = allEntries();
    const auto entries = co_await listing;
    for (const auto& e : entries) {
        const bool byWallet = walletFp && e.walletFingerprint && *e.walletFingerprint == *walletFp;
        const bool byPhrase = phraseFp && e.phraseFingerprint && *e.phraseFingerprint == *phraseFp;
        if (!byWallet && !byPhrase) continue;
        auto rowsRead = wallets();
        auto rows = co_await rowsRead;
        if (!rows) co_return std::unexpected(rows.error());
        for (const auto& r : *rows)
            if (r.id == e.id) co_return std::optional<WalletEntry>(r);
        co_return std::optional<WalletEntry>();
    }
    co_return std::optional<WalletEntry>();
}

DeskTask<std::optional<core::WalletEntry>> KorvoDeskWallet::newWallet(QString name) {
    const QString label = name.trimmed();
    auto listing = allEntries();
    const auto entries = co_await listing;
    if (entries.empty()) {
        // The first wallet of this computer goes into the first-wallet folder,
        // but only when nothing lies there: files of a wallet the keyring
        // has lost are never made over.
        auto asking = holdsWallet(configOf(std::nullopt));
        const bool there = co_await asking;
        const QDir korvo(firstFolder() + QStringLiteral("/korvo"));
        const bool files = korvo.exists() && !korvo.isEmpty();
        if (!there && !files) co_return std::optional<core::WalletEntry>();
    }
    auto loading = registry();
    auto reg = co_await loading;
    if (!reg) co_return std::unexpected(listError(*reg.error));
    auto adding = reg->add(label.isEmpty() ? std::nullopt : std::optional<QString>(label));
    auto added = co_await adding;
    if (!added) co_return std::unexpected(listError(added.error()));
    co_return std::optional<core::WalletEntry>(*added);
}

QCoro::Task<void> KorvoDeskWallet::unmakeFirst(core::WalletConfig config, bool folderExisted, bool korvoExisted) {
    // Only what this make created goes: a "korvo" folder that was there
    // before belongs to someone else.
    if (korvoExisted) {
        warn(QStringLiteral("half-made first wallet not removed: its folder held wallet files before"));
        co_return;
    }
    auto deleting = in_.service.wallets->deleteWallet(config);
    auto r = co_await deleting;
    if (!r && !r.error().isWallet(WalletErrorKind::walletNotFound))
        warn(QStringLiteral("half-made first wallet not removed: ") + r.error().text());
    QDir().rmdir(config.dataDir + QStringLiteral("/korvo"));
    if (!folderExisted) QDir().rmdir(config.dataDir);
    info(QStringLiteral("half-made first wallet removed"));
}

QCoro::Task<void> KorvoDeskWallet::unlist(core::WalletEntry entry) {
    auto loading = registry();
    auto reg = co_await loading;
    if (!reg) {
        warn(QStringLiteral("new wallet entry not taken back: ") + reg.error->text());
        co_return;
    }
    const auto config = configOf(entry);
    auto removing = reg->remove(entry.id, config, *in_.service.wallets);
    auto removed = co_await removing;
    if (removed) co_return;
    warn(QStringLiteral("half-made wallet folder not removed: ") + removed.error().text());
    auto forgetting = reg->forget(entry.id);
    auto forgot = co_await forgetting;
    if (!forgot && forgot.error().kind != RegistryError::Kind::notListed)
        warn(QStringLiteral("new wallet entry not taken back: ") + forgot.error().text());
    QDir().rmdir(config.dataDir + QStringLiteral("/korvo"));
    QDir().rmdir(config.dataDir);
    QDir().rmdir(QFileInfo(config.dataDir).path());
}

DeskTask<QStringList> KorvoDeskWallet::make(QString name, StoredObject values, std::optional<QString> phrase,
                                            QString password) {
    auto choosing = newWallet(name);
    auto chosen = co_await choosing;
    if (!chosen) co_return std::unexpected(chosen.error());
    std::optional<core::WalletEntry> entry = *chosen;
    const auto config = configOf(entry);
    const QString label = name.trimmed();
    const QString key = metaKeyOf(entry ? std::optional<QString>(entry->id) : std::nullopt);

    // The meta object is replaced; what was there comes back when the make fails.
    auto before = store_.readJson(key);
    auto previous = co_await before;
    StoredObject fresh{nlohmann::ordered_json::object()};
    fresh.value["name"] = label.isEmpty() ? nlohmann::ordered_json() : nlohmann::ordered_json(label.toStdString());
    fresh.value["created"] = in_.clock->now().toSecsSinceEpoch();
    for (auto it = values.value.begin(); it != values.value.end(); ++it) fresh.value[it.key()] = it.value();
    auto writing = setMeta(key, fresh, true);
    (void)co_await writing;

    const bool folderExisted = QFileInfo(config.dataDir).isDir();
    const bool korvoExisted = QFileInfo(config.dataDir + QStringLiteral("/korvo")).isDir();
    auto creating = in_.service.wallets->create(config, password, phrase);
    auto made = co_await creating;
    QStringList words;
    std::optional<AppError> failure;
    if (!made) {
        failure = made.error();
    } else {
        auto session = *made;
        if (!phrase) {
            auto revealing = session->mnemonic(password);
            auto m = co_await revealing;
            if (m)
                words = wordsOf(*m);
            else
                failure = m.error();
        }
        session->dispose();
    }
    if (failure) {
        if (!entry) {
            auto undoing = unmakeFirst(config, folderExisted, korvoExisted);
            co_await undoing;
        } else {
            auto undoing = unlist(*entry);
            co_await undoing;
        }
        if (previous && *previous) {
            auto restoring = store_.writeJson(key, nlohmann::ordered_json((*previous)->value));
            (void)co_await restoring;
        } else {
            auto removing = store_.remove(key);
            (void)co_await removing;
        }
        co_return std::unexpected(deskError(*failure));
    }

    auto loading = registry();
    auto reg = co_await loading;
    if (!entry && reg) {
        auto adopting = adoptFirst(true);
        entry = co_await adopting;
        if (!entry) entry = reg->byId(kLegacyId);
    } else if (!reg) {
        warn(QStringLiteral("wallet list not saved: ") + reg.error->text());
    }
    lastWalletId_ = entry ? std::optional<QString>(entry->id) : std::nullopt;
    const QString shown = entry ? entry->label : (label.isEmpty() ? QStringLiteral("Main wallet") : label);
    writeWalletTxt(config.dataDir, in_.clock->now().date(), shown, QStringLiteral("mainnet"));

    if (entry && reg) {
        const QString text = phrase ? *phrase : words.join(QLatin1Char(' '));
        auto fpReading = phraseFingerprintOf(text);
        const auto phraseFp = co_await fpReading;
        if (phraseFp) {
            auto setting = reg->setPhraseFingerprint(entry->id, *phraseFp);
            auto r = co_await setting;
            if (!r) warn(QStringLiteral("wallet list not saved: ") + r.error().text());
        }
        if (auto walletFp = walletFingerprint(text)) {
            auto setting = reg->setWalletFingerprint(entry->id, *walletFp);
            auto r = co_await setting;
            if (!r) warn(QStringLiteral("wallet list not saved: ") + r.error().text());
        }
        auto marking = reg->setLastUsed(entry->id);
        auto r = co_await marking;
        if (!r) warn(QStringLiteral("wallet list not saved: ") + r.error().text());
    }
    changed();
    co_return words;
}

DeskTask<QStringList> KorvoDeskWallet::createWallet(QString name, QString password) {
    if (!passwordLongEnough(password)) co_return fail<QStringList>(texts::passwordShort);
    auto making = make(name, StoredObject{nlohmann::ordered_json::object()}, std::nullopt, password);
    co_return co_await making;
}

DeskTask<QStringList> KorvoDeskWallet::newPhrase() { co_return fail<QStringList>(texts::newPhraseFromCreate); }

DeskTask<void> KorvoDeskWallet::restoreWallet(QString name, QString password, QStringList words,
                                              std::optional<std::int64_t> scanFrom) {
    return restoreFrom(std::move(name), std::move(password), std::move(words), scanFrom, std::nullopt);
}

DeskTask<void> KorvoDeskWallet::restoreWalletFromDay(QString name, QString password, QStringList words,
                                                     std::int64_t estimate, QDateTime day) {
    const std::optional<qint64> dayMs = day.isValid() ? std::optional<qint64>(day.toMSecsSinceEpoch()) : std::nullopt;
    return restoreFrom(std::move(name), std::move(password), std::move(words), estimate, dayMs);
}

DeskTask<void> KorvoDeskWallet::restoreFrom(QString name, QString password, QStringList words,
                                            std::optional<std::int64_t> scanFrom, std::optional<qint64> dayMs) {
    if (!passwordLongEnough(password)) co_return fail<void>(texts::passwordShort);
    const QString phrase = mnemonicOf(words);
    if (!bip39PhraseValid(wordsOf(phrase))) co_return fail<void>(texts::phraseInvalid);
    auto finding = sameWallet(phrase);
    auto same = co_await finding;
    if (!same) co_return std::unexpected(same.error());
    if (*same) {
        DeskError e = DeskError::of(texts::alreadyHere + (*same)->name);
        e.sameWallet = true;
        co_return std::unexpected(e);
    }
    StoredObject values{nlohmann::ordered_json::object()};
    values.value["scanPending"] = true;
    values.value["historyOffer"] = true;
    if (scanFrom) values.value["scanFrom"] = *scanFrom;
    if (scanFrom && dayMs) values.value["scanFromDay"] = *dayMs;
    auto making = make(name, values, phrase, password);
    auto made = co_await making;
    if (!made) co_return std::unexpected(made.error());
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- phrases

DeskTask<std::optional<WalletEntry>> KorvoDeskWallet::walletWithPhrase(QStringList words) {
    const QString phrase = mnemonicOf(words);
    if (!bip39PhraseValid(wordsOf(phrase))) co_return std::optional<WalletEntry>();
    auto finding = sameWallet(phrase);
    co_return co_await finding;
}

DeskTask<std::optional<bool>> KorvoDeskWallet::phraseIsOf(QString id, QStringList words) {
    auto finding = entryOf(id);
    auto e = co_await finding;
    if (!e) co_return std::unexpected(e.error());
    const QString phrase = mnemonicOf(words);
    if (e->walletFingerprint) {
        const auto fp = walletFingerprint(phrase);
        co_return std::optional<bool>(fp && *fp == *e->walletFingerprint);
    }
    if (e->phraseFingerprint) {
        auto fpReading = phraseFingerprintOf(phrase);
        const auto fp = co_await fpReading;
        co_return std::optional<bool>(fp && *fp == *e->phraseFingerprint);
    }
    co_return std::optional<bool>();
}

// ---------------------------------------------------------------- unlocking

DeskTask<bool> KorvoDeskWallet::openEntryWith(core::WalletEntry entry, QString password) {
    const auto config = configOf(entry);
    const QString key = metaKeyOf(entry.id);
    auto opening = in_.service.wallets->open(config, password);
    auto opened = co_await opening;
    if (!opened && opened.error().isWallet(WalletErrorKind::damagedDatabase)) {
        warn(QStringLiteral("wallet database damaged; rebuilding"));
        // Shown with the status until something else replaces it.
        startNotice_ = texts::dbDamaged;
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["scanPending"] = true;
        v.value["scanFrom"] = nullptr;
        v.value["historyOffer"] = true;
        auto marking = setMeta(key, v);
        (void)co_await marking;
        auto again = in_.service.wallets->open(config, password);
        auto second = co_await again;
        opened = std::move(second);
        if (!opened && !opened.error().isWallet(WalletErrorKind::wrongPassword))
            co_return fail<bool>(texts::dbDamagedDetail + deskErrorText(opened.error()));
    }
    if (!opened) {
        if (opened.error().isWallet(WalletErrorKind::wrongPassword)) co_return false;
        co_return std::unexpected(deskError(opened.error()));
    }
    session_ = *opened;
    ++revision_;
    routeMurabox(session_);
    auto required = restoreFlag(session_);
    const bool req = co_await required;
    auto reading = meta(key);
    auto m = co_await reading;
    scanPending_ = req || (m.value.contains("scanPending") && m.value["scanPending"] == true);
    scanFrom_ = m.value.contains("scanFrom") && m.value["scanFrom"].is_number_integer()
                    ? std::optional<std::int64_t>(m.value["scanFrom"].get<std::int64_t>())
                    : std::nullopt;
    openConfig_ = config;
    openPassword_ = core::keptSecret(password);
    openEntry_ = entry;
    takeSessionHistory();
    usePairing();
    lastWalletId_.reset();
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["opened"] = in_.clock->now().toSecsSinceEpoch();
    auto marking = setMeta(key, v);
    (void)co_await marking;
    if (registryLoaded_ && registry_) {
        if (!entry.walletFingerprint) {
            auto s = session_;
            auto asking = s->fingerprint();
            auto fp = co_await asking;
            if (fp) {
                auto setting = registry_->setWalletFingerprint(entry.id, *fp);
                auto r = co_await setting;
                if (!r) warn(QStringLiteral("wallet fingerprint not kept: ") + r.error().text());
            } else {
                warn(QStringLiteral("wallet fingerprint not kept: ") + fp.error().text());
            }
        }
        auto marking2 = registry_->markOpened(entry.id);
        auto marked = co_await marking2;
        if (marked)
            openEntry_ = *marked;
        else
            warn(QStringLiteral("wallet list not saved: ") + marked.error().text());
    }
    auto prefs = loadTorPrefs(entry.id);
    co_await prefs;
    auto seeding = seedContacts();
    co_await seeding;
    startInvoices();
    co_return true;
}

DeskTask<bool> KorvoDeskWallet::unlockWith(QString password, std::optional<bool> remember) {
    auto locking = lock();
    (void)co_await locking;
    auto listing = allEntries();
    const auto entries = co_await listing;
    const auto entry = pick(entries);
    if (!entry) co_return fail<bool>(texts::walletNotFound);
    auto opening = openEntryWith(*entry, password);
    auto opened = co_await opening;
    if (!opened) co_return std::unexpected(opened.error());
    notRemembered_ = false;
    if (!*opened) {
        auto counting = remembered_.failed(entry->id);
        co_await counting;
        co_return false;
    }
    if (remember && *remember) {
        auto keeping = remembered_.remember(entry->id, password);
        const bool kept = co_await keeping;
        notRemembered_ = !kept;
    } else if (remember) {
        auto forgetting = remembered_.forget(entry->id, true);
        co_await forgetting;
    } else {
        auto resetting = remembered_.succeeded(entry->id);
        co_await resetting;
    }
    torRestarts_ = 0;
    if (net::NetGate::offline() && !net::isLocalAddressUrl(openConfig_ ? openConfig_->nodeUrl : std::nullopt)) {
        // Offline with a node elsewhere: only what the wallet holds is shown.
        auto loading = reload();
        co_await loading;
    } else {
        armTipTimer();
        auto checking = runTipCheck(this, life_);
        (void)checking;
        startSync();
    }
    if (!net::NetGate::offline()) {
        auto resending = runResendUndelivered(this, life_);
        (void)resending;  // runs on; it stops when the session changes
    }
    changed();
    co_return true;
}

DeskTask<bool> KorvoDeskWallet::unlock(QString password, bool remember) {
    auto unlocking = unlockWith(password, remember);
    co_return co_await unlocking;
}

DeskTask<bool> KorvoDeskWallet::unlockRemembered() {
    auto listing = allEntries();
    const auto entries = co_await listing;
    const auto entry = pick(entries);
    if (!entry) co_return false;
    auto recalling = remembered_.recall(entry->id);
    auto recalled = co_await recalling;
    if (!recalled) co_return fail<bool>(recalled.error().text());
    if (!*recalled) co_return false;
    QString password = **recalled;
    auto unlocking = unlockWith(password, std::nullopt);
    auto opened = co_await unlocking;
    wipe(password);
    if (!opened) co_return std::unexpected(opened.error());
    if (!*opened) {
        auto forgetting = remembered_.forget(entry->id);
        co_await forgetting;
    }
    info(*opened ? QStringLiteral("unlocked with the remembered password")
                 : QStringLiteral("remembered password refused"));
    co_return *opened;
}

DeskTask<bool> KorvoDeskWallet::isRemembered(QString id) { co_return remembered_.isRemembered(id); }

DeskTask<void> KorvoDeskWallet::forgetRemembered(QString id) {
    auto forgetting = remembered_.forget(id);
    co_await forgetting;
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- locking

void KorvoDeskWallet::armLockTimer(Millis limit) {
    if (lockTimer_) in_.clock->cancel(lockTimer_);
    auto waiter = lockWaiter_;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    lockTimer_ = in_.clock->callAfter(limit, [this, waiter, seconds] {
        lockTimer_ = 0;
        if (!waiter || waiter->isOpen()) return;
        warn(QStringLiteral("closing: a payment still ran after %1 s; locking anyway").arg(seconds));
        waiter->open();
    });
}

QCoro::Task<void> KorvoDeskWallet::runLock(std::optional<Millis> limit) {
    const std::weak_ptr<int> life = life_;
    if (locking_) {
        if (limit) armLockTimer(*limit);
        auto done = lockDone_;
        co_await Gate::wait(done);
        co_return;
    }
    locking_ = true;
    lockDone_ = std::make_shared<Gate>();
    lockWaiter_ = std::make_shared<Gate>();
    auto done = lockDone_;
    auto waiter = lockWaiter_;
    if (limit) armLockTimer(*limit);
    if (session_ && rescanning_) {
        if (auto r = session_->cancelScan(); !r) warn(QStringLiteral("stop due scan: ") + r.error().text());
    }
    if (busyCount_ > 0) {
        info(QStringLiteral("lock waits for %1 call(s) under way").arg(busyCount_));
        co_await Gate::wait(waiter);
        if (life.expired()) co_return;
    }
    lockNow();
    if (lockTimer_) in_.clock->cancel(lockTimer_);
    lockTimer_ = 0;
    lockWaiter_.reset();
    lockDone_.reset();
    locking_ = false;
    done->open();
    changed();
}

void KorvoDeskWallet::lockNow() {
    ++lockCount_;
    stopInvoices(true);
    if (tipTimer_) in_.clock->cancel(tipTimer_);
    tipTimer_ = 0;
    auto session = std::move(session_);
    session_.reset();
    if (history_) history_->close();
    history_.reset();
    historyFile_.reset();
    oldHistoryConflict_.reset();
    openPassword_.clear();
    if (!lastWalletId_ && openEntry_) lastWalletId_ = openEntry_->id;
    openEntry_.reset();
    openConfig_.reset();
    lastSummary_.reset();
    entries_.reset();
    outputs_.reset();
    scanPending_ = false;
    scanFrom_.reset();
    restoreScanning_ = scanWaitsForNode_ = scanFailed_ = false;
    restorePercent_.reset();
    syncProgress_.reset();
    nodeHealth_ = ServiceHealth::checking;
    senderCancelOnNetwork_.clear();
    senderCancelRunning_ = false;
    // A sync asked for before the lock belongs to the wallet that closed.
    syncAgain_ = false;
    followedTip_ = 0;
    endListeners();
    if (session && torRunning()) {
        if (auto r = session->stopTor(); !r) warn(QStringLiteral("stop tor: ") + errorKindName(r.error()));
    }
    endTor();
    settings_.tor = false;
    nodeAnsweredAt_.reset();
    // A lock ends the watch's memory of the wallet; a running retry keeps the retrier it began with.
    stallRetry_.reset();
    blockWatch_ = BlockWatch{};
    waitsHash_.reset();
    nodeSyncing_ = false;
    if (session) session->dispose();
}

DeskTask<void> KorvoDeskWallet::lock() {
    auto locking = runLock(std::nullopt);
    co_await locking;
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::lockWithin(Millis limit) {
    auto locking = runLock(limit);
    co_await locking;
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- passwords

DeskTask<bool> KorvoDeskWallet::checkPassword(QString password) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // The password-only check: the phrase never leaves the core for this.
    auto checking = (*session)->checkPassword(password);
    auto ok = co_await checking;
    if (!ok) co_return std::unexpected(deskError(ok.error()));
    co_return *ok;
}

DeskTask<void> KorvoDeskWallet::changePassword(QString oldPassword, QString newPassword) {
    if (!passwordLongEnough(newPassword)) co_return fail<void>(texts::passwordShort);
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    const auto id = openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    info(QStringLiteral("password change asked"));
    auto changing = (*session)->changePassword(oldPassword, newPassword);
    auto r = co_await changing;
    if (!r) {
        const auto& e = r.error();
        if (e.what != AppError::What::wallet) co_return std::unexpected(deskError(e));
        warn(QStringLiteral("password change: ") + e.wallet.message);
        switch (e.wallet.kind) {
            case WalletErrorKind::wrongPassword:
            case WalletErrorKind::chainBusy:
            case WalletErrorKind::walletBusy: co_return std::unexpected(deskError(e));
            case WalletErrorKind::invalidArgument: co_return fail<void>(texts::passwordShort);
            default: co_return fail<void>(texts::passwordNotChanged);
        }
    }
    if (session_.get() == session->get()) openPassword_ = core::keptSecret(newPassword);
    info(QStringLiteral("password changed"));
    if (id) {
        auto forgetting = remembered_.forget(*id);
        co_await forgetting;
    }
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::resetPassword(QString id, QString newPassword, QStringList words) {
    if (!passwordLongEnough(newPassword)) co_return fail<void>(texts::passwordShort);
    const QString phrase = mnemonicOf(words);
    if (!bip39PhraseValid(wordsOf(phrase))) {
        DeskError e = deskFailure(texts::phraseInvalid);
        e.wrongPhrase = true;
        co_return std::unexpected(e);
    }
    auto finding = entryOf(id);
    auto entry = co_await finding;
    if (!entry) co_return std::unexpected(entry.error());
    if (session_ && openEntry_ && openEntry_->id == id) {
        auto locking = lock();
        (void)co_await locking;
    }
    const auto config = configOf(*entry);
    info(QStringLiteral("password reset asked"));
    const auto deadline = in_.clock->elapsedMs() + kDeleteWaitAtMost.count();
    while (true) {
        auto resetting = in_.service.wallets->resetPassword(config, phrase, newPassword);
        auto r = co_await resetting;
        if (r) break;
        const auto& e = r.error();
        if (e.isWallet(WalletErrorKind::walletBusy) && in_.clock->elapsedMs() < deadline) {
            auto pausing = in_.clock->sleep(kBusyRetry);
            co_await pausing;
            continue;
        }
        if (e.what == AppError::What::wallet) warn(QStringLiteral("password reset: ") + e.wallet.message);
        const QString hint = QStringLiteral("Restore it from the phrase instead: ") + entry->label +
                             QStringLiteral(" leaves the list and its files stay on this computer.");
        DeskError d = deskError(e);
        if (e.isWallet(WalletErrorKind::invalidArgument)) d = DeskError::of(texts::passwordShort);
        if (e.isWallet(WalletErrorKind::walletNotFound)) {
            d = DeskError::of(
                QStringLiteral("Nothing in this wallet’s files can confirm the phrase, so the password stays. ") +
                hint);
            d.resetUnverifiable = true;
        } else if (e.isWallet(WalletErrorKind::damagedDatabase)) {
            d = DeskError::of(texts::dbDamagedDetail + hint);
        } else if (e.isWallet(WalletErrorKind::phraseMismatch)) {
            d = DeskError::l10n(
                [name = entry->label](const ::AppLocalizations& c) { return c.deskOnbForgotOtherWallet(name); });
            d.wrongPhrase = true;
        } else if (e.isWallet(WalletErrorKind::invalidMnemonic)) {
            d = deskFailure(texts::phraseInvalid);
            d.wrongPhrase = true;
        }
        co_return std::unexpected(d);
    }
    info(QStringLiteral("password reset"));
    auto forgetting = remembered_.forget(id);
    co_await forgetting;
    lastWalletId_ = id;
    if (!entry->phraseFingerprint && registry_) {
        auto fpReading = phraseFingerprintOf(phrase);
        const auto fp = co_await fpReading;
        if (fp) {
            auto setting = registry_->setPhraseFingerprint(id, *fp);
            auto r = co_await setting;
            if (!r) warn(QStringLiteral("wallet list not saved: ") + r.error().text());
        }
    }
    changed();
    co_return DeskResult<void>{};
}

DeskTask<QStringList> KorvoDeskWallet::revealPhrase(QString password) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto revealing = (*session)->mnemonic(password);
    auto phrase = co_await revealing;
    if (!phrase) co_return std::unexpected(deskError(phrase.error()));
    auto words = wordsOf(*phrase);
    wipe(*phrase);
    co_return words;
}

// ---------------------------------------------------------------- removing

DeskTask<void> KorvoDeskWallet::removeWallet(QString id, WalletRemoval removal, QString password) {
    auto loading = registry();
    auto reg = co_await loading;
    if (!reg) co_return std::unexpected(listError(*reg.error));
    const auto entry = reg->byId(id);
    if (!entry || entry->chain != core::WalletChain::mainnet) co_return fail<void>(texts::walletNotListed);
    const bool isOpenOne = session_ && openEntry_ && openEntry_->id == id;
    if (removal == WalletRemoval::remove && !isOpenOne) co_return fail<void>(texts::openToDelete);
    if (removal == WalletRemoval::remove) {
        if (password.isEmpty()) co_return fail<void>(texts::enterPassword);
        // The password-only check: nothing secret is fetched to test it.
        auto checking = session_->checkPassword(password);
        auto ok = co_await checking;
        if (!ok) co_return std::unexpected(deskError(ok.error()));
        if (!*ok) co_return fail<void>(texts::wrongPassword);
    }
    const auto config = configOf(*entry);
    std::optional<DeskError> failure;
    if (removal == WalletRemoval::remove) {
        auto locking = lock();
        (void)co_await locking;
        const auto deadline = in_.clock->elapsedMs() + kDeleteWaitAtMost.count();
        while (true) {
            auto deleting = reg->remove(id, config, *in_.service.wallets);
            auto r = co_await deleting;
            if (r) break;
            const bool busy = r.error().cause && r.error().cause->isWallet(WalletErrorKind::walletBusy);
            if (busy && in_.clock->elapsedMs() < deadline) {
                info(QStringLiteral("delete waits for the core to close the wallet"));
                auto pausing = in_.clock->sleep(kBusyRetry);
                co_await pausing;
                continue;
            }
            failure = listError(r.error());
            break;
        }
        if (!failure) {
            auto forgetting = remembered_.forget(id);
            co_await forgetting;
            const WalletId keyId = DeskStore::keyIdOf(id);
            QStringList keys{metaKeyOf(id), DeskStore::favouritesKeyOf(keyId)};
            if (!entry->isLegacy()) keys << DeskStore::httpKeyOf(id);
            keys << DeskStore::torKeyOf(keyId) << DeskStore::outputsKeyOf(keyId) << DeskStore::autostartKeyOf(keyId);
            for (const auto& k : keys) {
                auto removing = store_.remove(k);
                (void)co_await removing;
            }
            for (const char* name : {"WALLET.txt", "WALLET.txt.tmp", "SETUP-DONE"}) {
                const QString p = config.dataDir + QLatin1Char('/') + QLatin1String(name);
                if (!QFileInfo(p).isSymLink()) QFile::remove(p);
            }
            QDir().rmdir(config.dataDir);
            if (!entry->isLegacy()) QDir().rmdir(QFileInfo(config.dataDir).path());
        }
    } else {
        auto forgetting = reg->forget(id);
        auto r = co_await forgetting;
        if (!r) {
            failure = listError(r.error());
        } else {
            auto forgettingPw = remembered_.forget(id);
            co_await forgettingPw;
            if (entry->isLegacy()) {
                StoredObject v{nlohmann::ordered_json::object()};
                v.value["unlisted"] = true;
                auto marking = setMeta(metaKeyOf(std::nullopt), v);
                (void)co_await marking;
            }
        }
    }
    if (isOpenOne) {
        auto locking = lock();
        (void)co_await locking;
    }
    if (failure) co_return std::unexpected(*failure);
    if (lastWalletId_ == id) lastWalletId_.reset();
    info(QStringLiteral("wallet ") +
         (removal == WalletRemoval::list ? QStringLiteral("removed from the list") : QStringLiteral("deleted")));
    changed();
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- reads

std::int64_t KorvoDeskWallet::minConf() const {
    if (lastSummary_ && lastSummary_->minimumConfirmations > 0)
        return static_cast<std::int64_t>(lastSummary_->minimumConfirmations);
    return kDefaultMinConf;
}

Tx KorvoDeskWallet::deskTx(const core::TxEntry& e, std::int64_t fallbackId, std::int64_t minConfs) const {
    return rowOfEntry(e, fallbackId, minConfs, tipHeight_);
}

Tx rowOfEntry(const core::TxEntry& e, std::int64_t fallbackId, std::int64_t minConfs, std::int64_t tipHeight_) {
    using core::TxKind;
    using core::TxStatus;
    Tx t;
    const bool sent = e.kind == TxKind::sent || e.kind == TxKind::sentCancelled;
    const bool received = e.kind == TxKind::received;
    const std::int64_t fee = e.fee ? static_cast<std::int64_t>(*e.fee) : 0;
    const std::optional<std::int64_t> height =
        e.confirmedHeight ? std::optional<std::int64_t>(static_cast<std::int64_t>(*e.confirmedHeight)) : std::nullopt;
    const std::int64_t confirmations = (!height || tipHeight_ < *height) ? 0 : tipHeight_ - *height + 1;
    if (e.status == TxStatus::cancelled)
        t.state = TxState::cancelled;
    else if (e.status == TxStatus::awaitingRecipient)
        t.state = TxState::waitingRecipient;
    else if (e.status == TxStatus::awaitingConfirmation && e.awaitingPayer())
        t.state = TxState::waitingRecipient;
    else if (e.status == TxStatus::awaitingConfirmation && e.flow == core::TxFlow::invoice &&
             (e.kind == TxKind::received || e.kind == TxKind::receivedCancelled) && !height &&
             e.source != core::TxSource::wallet)
        t.state = TxState::waitingRecipient;
    else if (e.status == TxStatus::confirmed)
        t.state = (confirmations > 0 && confirmations < minConfs) ? TxState::confirming : TxState::confirmed;
    else if (height)
        t.state = TxState::confirming;
    else if (!received || e.flow == core::TxFlow::invoice)
        t.state = TxState::posted;
    else
        t.state = TxState::waitingRecipient;

    const QString word = e.transport.value_or(QString());
    const QString cp = e.counterparty.value_or(QString());
    if (word == QStringLiteral("tor"))
        t.method = TxMethod::tor;
    else if (word == QStringLiteral("http"))
        t.method = TxMethod::http;
    else if (word == QStringLiteral("file") && e.source == core::TxSource::restored)
        t.method = TxMethod::file;
    else if (e.pairingId && cp.isEmpty())
        t.method = TxMethod::murabox;
    else if (cp.toLower().contains(QStringLiteral(".onion")))
        t.method = TxMethod::tor;
    else if (cp.isEmpty())
        t.method =
            (e.source != core::TxSource::wallet || e.kind == TxKind::coinbase) ? TxMethod::murabox : TxMethod::file;
    else if (cp.startsWith(QStringLiteral("http")))
        t.method = TxMethod::http;
    else
        t.method = TxMethod::murabox;

    const auto credited = static_cast<std::int64_t>(e.amountCredited);
    const auto debited = static_cast<std::int64_t>(e.amountDebited);
    t.amount = std::max<std::int64_t>(0, sent ? debited - credited - fee : credited - debited);
    t.fee = sent ? fee : 0;
    const QString senderMsg = core::messageBy(e.messages, core::SlateRole::sender).value_or(QString());
    const QString receiverMsg = core::messageBy(e.messages, core::SlateRole::receiver).value_or(QString());
    if (!senderMsg.isEmpty())
        t.message = senderMsg;
    else if (!receiverMsg.isEmpty())
        t.message = receiverMsg;
    t.messageFromSender = !(senderMsg.isEmpty() && !receiverMsg.isEmpty());

    t.fallbackId = e.txId ? *e.txId : fallbackId;
    t.historyKey = e.key.isEmpty() ? std::nullopt : std::optional<QString>(e.key);
    t.slateId = e.slateId.value_or(QString());
    t.direction = sent ? TxDirection::sent : TxDirection::received;
    t.time = QDateTime::fromSecsSinceEpoch(e.shownAt);
    t.createdAt = QDateTime::fromSecsSinceEpoch(e.createdAt);
    if (e.confirmedAt) t.confirmedAt = QDateTime::fromSecsSinceEpoch(*e.confirmedAt);
    t.confirmations = confirmations;
    t.confirmationsNeeded = minConfs;
    t.counterparty = e.counterparty;
    t.selfSend = word == QStringLiteral("self");
    t.transport = e.transport;
    t.label = e.label;
    t.note = e.note;
    if (e.userEditedAt) t.editedAt = QDateTime::fromSecsSinceEpoch(*e.userEditedAt);
    t.height = height;
    t.kernel = e.kernelExcess;
    t.coinbase = e.kind == TxKind::coinbase;
    t.fromOtherWallet = e.origin == core::TxOrigin::otherWallet;
    t.restored = e.source == core::TxSource::restored;
    if (e.foundDuring)
        t.foundDuring = *e.foundDuring == core::TxFoundDuring::restore ? FoundDuring::restore : FoundDuring::rescan;
    t.notPosted = e.unposted;
    t.undelivered = e.resendable;
    t.pairingId = e.pairingId;
    t.flow = e.flow == core::TxFlow::invoice ? TxFlow::invoice : TxFlow::payment;
    t.amountCredited = credited;
    t.unverified = e.unverified;
    t.senderCancelled = e.senderCancelledAt.has_value();
    return t;
}

QCoro::Task<void> KorvoDeskWallet::reload() {
    if (!session_) co_return;
    // Often started and left to run: the facade may be gone when a read
    // comes back, and then nothing of it may be touched.
    const std::weak_ptr<int> life = life_;
    auto session = session_;
    const auto mine = ++reloadCount_;
    auto summaryReading = session->summary();
    auto summary = co_await summaryReading;
    if (life.expired()) co_return;
    const std::uint64_t revision = sidecarRevision();
    auto listReading = session->transactions();
    auto list = co_await listReading;
    if (life.expired()) co_return;
    // An older read never replaces a newer one; a newer read still running
    // does not hold this one back, so whoever awaited this reload sees what
    // the wallet held when it started.
    if (mine <= reloadApplied_ || session_.get() != session.get()) co_return;
    if (!summary || !list) {
        const auto& e = !summary ? summary.error() : list.error();
        warn(QStringLiteral("reload: ") +
             (e.what == AppError::What::wallet ? core::walletErrorKindName(e.wallet.kind) : e.text()));
    } else {
        reloadApplied_ = mine;
        lastSummary_ = *summary;
        keepEntries(std::move(*list), revision);
        // The height the wallet has seen is a floor for the tip.
        tipHeight_ = std::max(tipHeight_, static_cast<std::int64_t>(summary->lastConfirmedHeight));
    }
    changed();
}

DeskTask<Balance> KorvoDeskWallet::balance() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = (*session)->summary();
    auto summary = co_await reading;
    if (!summary) co_return std::unexpected(deskError(summary.error()));
    if (session_.get() == session->get()) lastSummary_ = *summary;
    Balance b;
    b.spendable = static_cast<std::int64_t>(summary->currentlySpendable);
    b.awaitingConfirmation = static_cast<std::int64_t>(summary->awaitingConfirmation);
    b.locked = static_cast<std::int64_t>(summary->locked);
    b.awaitingFinalization = static_cast<std::int64_t>(summary->awaitingFinalization);
    b.immature = static_cast<std::int64_t>(summary->immature);
    b.minConfirmations = minConf();
    b.storedTotal = static_cast<std::int64_t>(summary->total);
    co_return b;
}

namespace {

ManualField deskField(int f) {
    switch (static_cast<core::ManualField>(f)) {
        case core::ManualField::label: return ManualField::label;
        case core::ManualField::counterparty: return ManualField::counterparty;
        case core::ManualField::transport: return ManualField::transport;
        case core::ManualField::note: break;
    }
    return ManualField::note;
}

}  // namespace

std::vector<Tx> rowsOfEntries(const std::vector<core::TxEntry>& shown, std::int64_t minConf, std::int64_t tipHeight) {
    std::vector<Tx> rows;
    rows.reserve(shown.size());
    std::int64_t i = 0;
    for (const auto& e : shown) {
        rows.push_back(rowOfEntry(e, -(++i), minConf, tipHeight));
        for (int f : e.userFields) rows.back().manualFields.insert(deskField(f));
    }
    return rows;
}

QCoro::Task<KorvoDeskWallet::RowsPtr> KorvoDeskWallet::shownRows() {
    const std::weak_ptr<int> life = life_;
    if (session_ && entries_ && !entriesCurrent()) {
        // Rows merged before the sidecar's last change are read again; when
        // that fails, the rows held stand.
        const core::SessionPtr session = session_;
        const std::uint64_t revision = sidecarRevision();
        auto reading = session->transactions();
        auto list = co_await reading;
        if (life.expired()) co_return std::make_shared<const RowsReady>();
        if (list && session_.get() == session.get())
            keepEntries(std::move(*list), revision);
        else if (!list)
            warn(QStringLiteral("rows not read again: ") + list.error().text());
    }
    const EntriesPtr live = entries_;
    if (!live) co_return std::make_shared<const RowsReady>();
    const std::int64_t minConfs = minConf();
    const std::int64_t tip = tipHeight_;
    // The same rows, tip and confirmations as the last build: its rows stand.
    for (;;) {
        if (!shown_ || shown_->live != live || shown_->tip != tip || shown_->minConf != minConfs) break;
        if (shown_->rows) co_return RowsPtr(shown_->rows);
        auto building = shown_->built;
        co_await Gate::wait(building);
        if (life.expired()) co_return std::make_shared<const RowsReady>();
    }
    auto build = std::make_shared<ShownBuild>();
    build->live = live;
    build->tip = tip;
    build->minConf = minConfs;
    shown_ = build;
    // The rows of ten thousand payments take long: they are built on a
    // worker, from the rows held, and the UI thread only waits.
    QFuture<RowsPtr> working = QtConcurrent::run([live, minConfs, tip]() -> RowsPtr {
        auto out = std::make_shared<RowsReady>();
        out->entries = *live;
        out->rows = rowsOfEntries(out->entries, minConfs, tip);
        return out;
    });
    RowsPtr ready = co_await working;
    build->rows = ready;
    build->built->open();
    co_return ready;
}

DeskTask<std::vector<Tx>> KorvoDeskWallet::transactions() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // The session's rows come merged with the history sidecar (the user's
    // labels, notes and details, the payments a history file brought that
    // the core does not list); the shown list reads them again when the
    // sidecar changed since.
    if (!entries_) {
        const std::uint64_t revision = sidecarRevision();
        auto reading = (*session)->transactions();
        auto list = co_await reading;
        if (!list) co_return std::unexpected(deskError(list.error()));
        if (session_.get() != session->get()) co_return fail<std::vector<Tx>>(texts::walletLocked, true);
        keepEntries(std::move(*list), revision);
    }
    auto building = shownRows();
    const RowsPtr shown = co_await building;
    // Names by the counterparty's address (a later contact wins), else by the pairing.
    auto reading = contacts();
    auto saved = co_await reading;
    if (!saved) co_return std::unexpected(saved.error());
    std::map<QString, QString> byAddress;
    for (const auto& c : *saved)
        for (const auto* a : {&c.murabox, &c.http, &c.tor})
            if (*a && !(*a)->trimmed().isEmpty()) byAddress[parseRecipient(**a).text] = c.name;
    InvoiceNames paired;
    if (std::any_of(shown->entries.begin(), shown->entries.end(),
                    [](const core::TxEntry& e) { return e.pairingId.has_value(); })) {
        paired.contacts = *saved;
        if (net::NetGate::pairingOn && session_.get() == session->get()) {
            auto listing = (*session)->pairing().pairings();
            auto listed = co_await listing;
            if (listed)
                paired.pairings = std::move(*listed);
            else
                warn(QStringLiteral("pairing names: ") + (listed.error().what == AppError::What::wallet
                                                              ? core::walletErrorKindName(listed.error().wallet.kind)
                                                              : QStringLiteral("AppError")));
        }
    }
    std::vector<Tx> rows = shown->rows;
    const std::int64_t now = in_.clock->now().toSecsSinceEpoch();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const core::TxEntry& e = shown->entries[i];
        Tx& row = rows[i];
        row.wait = blockWatch_.waitOf(e, now, tipHeight_, watchTimes_.window);
        row.senderPosted = e.kind == core::TxKind::received && e.senderPostedAt && *e.senderPostedAt <= now &&
                           now - *e.senderPostedAt < 3600;
        if (row.selfSend || (byAddress.empty() && paired.pairings.empty())) continue;
        if (e.counterparty) {
            const auto it = byAddress.find(parseRecipient(*e.counterparty).text);
            if (it != byAddress.end()) {
                row.contactName = it->second;
                continue;
            }
        }
        row.contactName = paired.pairedName(e.pairingId);
    }
    co_return rows;
}

DeskTask<std::vector<Tx>> KorvoDeskWallet::txsAfterReload() {
    auto reloading = reload();
    co_await reloading;
    auto reading = transactions();
    co_return co_await reading;
}

namespace {

std::vector<Output> outputRows(const std::vector<core::WalletOutput>& list, std::int64_t n) {
    std::vector<Output> out;
    out.reserve(list.size());
    for (const auto& o : list) {
        Output x;
        x.commitment = o.commitment;
        x.value = static_cast<std::int64_t>(o.value);
        switch (o.status) {
            case core::WalletOutputStatus::unconfirmed: x.status = OutputStatus::unconfirmed; break;
            case core::WalletOutputStatus::unspent:
                x.status = o.category == core::OutputCategory::immature     ? OutputStatus::immature
                           : static_cast<std::int64_t>(o.confirmations) < n ? OutputStatus::confirming
                                                                            : OutputStatus::unspent;
                break;
            case core::WalletOutputStatus::locked: x.status = OutputStatus::locked; break;
            case core::WalletOutputStatus::spent: x.status = OutputStatus::spent; break;
        }
        if (o.height > 0) x.height = static_cast<std::int64_t>(o.height);
        x.confirmations = static_cast<std::int64_t>(o.confirmations);
        x.confirmationsNeeded = n;
        if (o.lockHeight > 0) x.lockHeight = static_cast<std::int64_t>(o.lockHeight);
        x.coinbase = o.coinbase;
        x.awaitingFinalization = o.category == core::OutputCategory::awaitingFinalization;
        x.unpaidInvoice = o.category == core::OutputCategory::unpaidInvoice;
        x.categoryKnown = o.category.has_value();
        if (o.mmrIndex) x.coreIndex = static_cast<std::int64_t>(*o.mmrIndex);
        x.txId = o.txId;
        out.push_back(x);
    }
    return out;
}

}  // namespace

DeskTask<std::vector<Output>> KorvoDeskWallet::outputs() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = (*session)->outputs();
    auto list = co_await reading;
    if (!list) co_return std::unexpected(deskError(list.error()));
    // A restored wallet has tens of thousands: the rows are built on a
    // worker, and only when the core's outputs or the confirmations asked
    // for changed since the last build; the caller's copy is made there too.
    struct Built {
        OutputsPtr kept;
        std::vector<Output> rows;
    };
    auto building = core::onWorker([list = std::move(*list), n = minConf(), held = outputs_]() mutable {
        Built out;
        if (held && held->minConf == n && held->core == list) {
            out.kept = std::move(held);
        } else {
            auto made = std::make_shared<OutputsReady>();
            made->rows = outputRows(list, n);
            made->core = std::move(list);
            made->minConf = n;
            out.kept = std::move(made);
        }
        out.rows = out.kept->rows;
        return out;
    });
    Built built = co_await building;
    if (session_.get() == session->get()) outputs_ = std::move(built.kept);
    co_return std::move(built.rows);
}

// ---------------------------------------------------------------- sync

void KorvoDeskWallet::startSync() {
    if (syncRun_ && !syncRun_->isOpen()) {
        syncAgain_ = true;
        return;
    }
    syncRun_ = std::make_shared<Gate>();
    auto t = runSync(this, life_);
    (void)t;  // runs on; it checks the facade is still there after each wait
}

void KorvoDeskWallet::syncEnded(const std::shared_ptr<Gate>& gate) {
    if (syncRun_ == gate) syncRun_.reset();
    // The follow-up starts before the waiters resume, so a caller that asked
    // meanwhile finds it running and waits for it too.
    if (syncAgain_ && session_) {
        syncAgain_ = false;
        startSync();
    }
    gate->open();
}

QCoro::Task<void> KorvoDeskWallet::runSync(KorvoDeskWallet* self, std::weak_ptr<int> life) {
    auto gate = self->syncRun_;
    auto session = self->session_;
    auto config = self->openConfig_;
    std::optional<DeskError> error;
    if (session && config && net::NetGate::offline() && !net::isLocalAddressUrl(config->nodeUrl)) {
        // Offline with a node elsewhere: what the wallet holds is read again, the node is not asked.
        auto loading = self->reload();
        co_await loading;
        if (life.expired()) co_return;
        self->syncEnded(gate);
        co_return;
    }
    if (session && config) {
        self->showSyncProgress(0);
        const QString key =
            self->metaKeyOf(self->openEntry_ ? std::optional<QString>(self->openEntry_->id) : std::nullopt);
        // Whether a restore scan is owed: the core's word, else the wallet's record.
        auto flagAsking = self->restoreFlag(session);
        const bool wanted = co_await flagAsking;
        if (life.expired()) co_return;
        auto reading = self->meta(key);
        auto record = co_await reading;
        if (life.expired()) co_return;
        if (self->session_.get() == session.get())
            self->scanPending_ =
                wanted || (record.value.contains("scanPending") && record.value["scanPending"] == true);
        if (self->session_.get() == session.get() && self->scanPending_ && !self->rescanning_ && !self->scanFailed_) {
            // The record's start height first; when the core still wants a scan after that one, the whole chain.
            std::optional<std::uint64_t> from;
            if (record.value.contains("scanFrom") && record.value["scanFrom"].is_number_integer() &&
                record.value["scanFrom"].get<std::int64_t>() >= 0)
                from = record.value["scanFrom"].get<std::uint64_t>();
            if (from && record.value.contains("scanFromDay") && record.value["scanFromDay"].is_number_integer()) {
                // A start picked as a day: where the node's chain reached that day, at most the estimate.
                const auto day = QDateTime::fromMSecsSinceEpoch(record.value["scanFromDay"].get<std::int64_t>());
                auto asking = self->nodeTipOf(*config);
                auto tip = co_await asking;
                if (life.expired()) co_return;
                if (tip && *tip && (**tip).timeMs) {
                    const auto start = onboarding::dayStartOnChain(static_cast<std::int64_t>(*from), day,
                                                                   (**tip).height, *(**tip).timeMs);
                    if (std::cmp_not_equal(start, *from))
                        info(
                            QStringLiteral("restore scan start lowered to the day on the node's chain: %1").arg(start));
                    from = static_cast<std::uint64_t>(start);
                    if (self->session_.get() == session.get()) self->scanFrom_ = start;
                }
            }
            self->scanWaitsForNode_ = false;
            for (;;) {
                // Only a scan that reports its end settles the owed scan: a
                // cancelled or cut-off one ends without error but is still owed.
                auto reachedEnd = std::make_shared<bool>(false);
                std::function<void(const core::ScanProgress&)> seen = [self, life,
                                                                       reachedEnd](const core::ScanProgress& p) {
                    if (p.flag) *reachedEnd = true;
                    if (life.expired() || p.percent == self->restorePercent_) return;
                    self->restorePercent_ = p.percent;
                    // The owed scan fills the first half of the sync's progress.
                    if (p.percent) self->showSyncProgress(std::clamp(*p.percent, 0, 100) / 200.0);
                    self->changed();
                };
                self->restoreScanning_ = true;
                self->restorePercent_.reset();
                self->changed();
                auto scanning = session->scan(from, seen);
                auto scanned = co_await scanning;
                if (life.expired()) co_return;
                self->restoreScanning_ = false;
                self->restorePercent_.reset();
                if (!scanned && scanned.error().isWallet(WalletErrorKind::walletBusy)) {
                    info(QStringLiteral("due scan skipped: a scan is already running"));
                    break;
                }
                if (!scanned) {
                    // The sync ends here; the owed scan waits for the node to answer again.
                    self->scanWaitsForNode_ = true;
                    const auto& e = scanned.error();
                    warn(QStringLiteral("sync: ") +
                         (e.what == AppError::What::wallet ? core::walletErrorKindName(e.wallet.kind) : e.text()));
                    if (scanned.error().isWallet(WalletErrorKind::nodeUnreachable))
                        self->nodeHealth_ = ServiceHealth::down;
                    error = deskError(scanned.error());
                    break;
                }
                if (!*reachedEnd || self->session_.get() != session.get()) break;
                auto ending = self->scanEnded(session, key);
                co_await ending;
                if (life.expired()) co_return;
                if (!self->scanPending_ || self->session_.get() != session.get()) break;
                if (!from) {
                    warn(QStringLiteral("restore scan finished, the core still wants one"));
                    self->scanFailed_ = true;
                    break;
                }
                self->scanFrom_ = static_cast<std::int64_t>(*from);
                from.reset();
            }
        }
        // A restore scan that failed ends the sync: the refresh would ask the same node.
        if (!error) {
            // The last step of the refresh tells whether the node answered.
            auto last = std::make_shared<std::optional<bool>>();
            std::function<void(const core::RefreshProgress&)> progress = [self, life,
                                                                          last](const core::RefreshProgress& p) {
                if (p.summary) *last = p.summary->refreshed;
                // The refresh fills the second half of the sync's progress.
                if (!life.expired()) self->showSyncProgress(0.5 + std::clamp(p.percent, 0, 100) / 200.0);
            };
            auto refreshing = session->refresh(progress);
            auto refreshed = co_await refreshing;
            if (life.expired()) co_return;
            if (!refreshed && !error) error = deskError(refreshed.error());
            if (*last)
                self->nodeHealth_ = **last ? ServiceHealth::ok : ServiceHealth::down;
            else if (!refreshed)
                self->nodeHealth_ = ServiceHealth::down;
            {
                auto asking = self->nodeTipOf(*config);
                auto tip = co_await asking;
                if (life.expired()) co_return;
                if (tip && *tip) {
                    self->tipHeight_ = static_cast<std::int64_t>((*tip)->height);
                    self->nodeHealth_ = ServiceHealth::ok;
                } else if (tip && !tip->error().text().contains(QStringLiteral("is not built into this library yet"))) {
                    self->nodeHealth_ = ServiceHealth::down;
                }
            }
            if (self->openEntry_ && self->session_.get() == session.get()) {
                auto importing = self->importHistoryOnce(session, self->metaKeyOf(self->openEntry_->id));
                co_await importing;
                if (life.expired()) co_return;
            }
            auto reloading = self->reload();
            co_await reloading;
            if (life.expired()) co_return;
            self->syncedAt_ = self->in_.clock->now();
            // The refresh answered from what the wallet held: the node did not.
            if (!error && self->nodeHealth_ == ServiceHealth::down) error = deskFailure(texts::nodeNoAnswer);
            // The tip read after the refresh counts as seen, so blocks that came
            // after the refresh took its own tip are in no tip check's rise: one
            // more sync finds them, once for each tip a sync ends below.
            if (!error && self->lastSummary_ && self->session_.get() == session.get()) {
                const auto reached = static_cast<std::int64_t>(self->lastSummary_->lastConfirmedHeight);
                if (self->tipHeight_ > reached && self->tipHeight_ > self->followedTip_) {
                    self->followedTip_ = self->tipHeight_;
                    self->syncAgain_ = true;
                }
            }
        }
    }
    self->syncError_ = error;
    if (self->syncProgress_ && self->session_.get() == session.get()) {
        self->syncProgress_.reset();
        self->changed();
    }
    self->syncEnded(gate);
}

// ---------------------------------------------------------------- tip watch

transfer::TipPacer& KorvoDeskWallet::tipPace() {
    if (!tipPace_) {
        std::chrono::seconds slow{0};
        if (auto s = settings::hostSettings())
            slow = s->config().seconds(QStringLiteral("payments.watch_slow_every_s"));
        tipPace_.emplace(pollEvery_, watchFastEvery_, Millis(slow));
    }
    return *tipPace_;
}

void KorvoDeskWallet::armTipTimer() {
    if (tipTimer_) in_.clock->cancel(tipTimer_);
    std::weak_ptr<int> life = life_;
    tipTimer_ = in_.clock->callAfter(tipPace().step(), [this, life] {
        if (life.expired()) return;
        tipTimer_ = 0;
        // The next step is armed first: a tick never stops the timer.
        armTipTimer();
        tipTick();
    });
}

void KorvoDeskWallet::tipTick() {
    const std::int64_t now = in_.clock->now().toSecsSinceEpoch();
    if (entries_) blockWatch_.saw(*entries_, tipHeight_, now);
    if (tipPace().tick(pace())) {
        auto checking = runTipCheck(this, life_);
        (void)checking;  // one at a time; it announces what changed
    }
    if (!entries_) return;
    // A row's reason for waiting changes with time alone: the screens hear of it.
    std::size_t hash = entries_->size();
    for (const auto& e : *entries_)
        hash = hash * 31 + static_cast<std::size_t>(blockWatch_.waitOf(e, now, tipHeight_, watchTimes_.window));
    if (waitsHash_ && *waitsHash_ != hash) changed();
    waitsHash_ = hash;
}

transfer::WatchPace KorvoDeskWallet::pace() const {
    static const std::vector<core::TxEntry> none;
    return transfer::listPace(entries_ ? *entries_ : none, static_cast<int>(minConf()),
                              in_.clock->now().toSecsSinceEpoch(), blockWatch_.steps(), tipHeight_, watchTimes_);
}

namespace {

/// A tip read against its time limit: whichever ends first opens `done`; a late answer is dropped.
struct TipRead {
    std::shared_ptr<Gate> done{std::make_shared<Gate>()};
    std::optional<core::AppResult<core::NodeTip>> answer;
};

QCoro::Task<void> askTip(std::function<QCoro::Task<core::AppResult<core::NodeTip>>(core::WalletConfig)> ask,
                         core::WalletConfig config, std::shared_ptr<TipRead> read) {
    auto asking = ask(std::move(config));
    auto answer = co_await asking;
    if (read->done->isOpen()) co_return;
    read->answer = std::move(answer);
    read->done->open();
}

}  // namespace

QCoro::Task<std::optional<core::AppResult<core::NodeTip>>> KorvoDeskWallet::nodeTipOf(core::WalletConfig config) {
    std::function<QCoro::Task<core::AppResult<core::NodeTip>>(core::WalletConfig)> ask = in_.nodeTip;
    // The open wallet asks through its own session (its mode and node rules); before one opens, the service.
    if (!ask && session_)
        ask = [session = session_](core::WalletConfig c) { return session->nodeTipFor(std::move(c)); };
    if (!ask && korvo_) ask = [service = korvo_](core::WalletConfig c) { return service->nodeTip(std::move(c)); };
    if (!ask) co_return std::nullopt;
    Millis limit = checkTimeout_;
    if (!session_) {
        // Before a wallet opens a node is not asked past Tor that is wanted but not running.
        const bool torOn = settings_.torAutostart || settings_.tor;
        const QUrl u(config.nodeUrl.value_or(QString()));
        if (torOn && !(u.isValid() && net::isLoopbackUrl(u))) co_return std::nullopt;
    } else if (nodeOverTor(config.nodeUrl) && torCheckTimeout_ > limit) {
        limit = torCheckTimeout_;
    }
    auto read = std::make_shared<TipRead>();
    const DeskClockPtr clock = in_.clock;
    const int timer = clock->callAfter(limit, [read] { read->done->open(); });
    auto asking = askTip(std::move(ask), std::move(config), read);
    (void)asking;
    auto ended = Gate::wait(read->done);
    co_await ended;
    clock->cancel(timer);
    if (!read->answer)
        co_return core::AppResult<core::NodeTip>(std::unexpected(core::AppError::of(core::WalletError{
            WalletErrorKind::nodeUnreachable, QStringLiteral("no answer within %1 s").arg(limit.count() / 1000)})));
    co_return std::move(read->answer);
}

QCoro::Task<void> KorvoDeskWallet::runTipCheck(KorvoDeskWallet* self, std::weak_ptr<int> life) {
    if (!self->session_ || !self->openConfig_ || self->tipChecking_) co_return;
    if (net::NetGate::offline() && !net::isLocalAddressUrl(self->openConfig_->nodeUrl)) co_return;
    const bool overTor = self->nodeOverTor(self->openConfig_->nodeUrl);
    self->tipChecking_ = true;
    const int lockCount = self->lockCount_;
    auto asking = self->nodeTipOf(*self->openConfig_);
    auto tip = co_await asking;
    if (life.expired()) co_return;
    self->tipChecking_ = false;
    if (lockCount != self->lockCount_ || !tip) co_return;
    if (!*tip) {
        // A node (or core) that does not tell its tip: a sync asks it instead.
        if (tip->error().text().contains(QStringLiteral("is not built into this library yet"))) {
            self->startSync();
            self->startRepairsAfterTip();
            co_return;
        }
        self->tipPace().failed();
        const auto& e = tip->error();
        const QString reason = e.what == AppError::What::wallet ? core::walletErrorKindName(e.wallet.kind) : e.text();
        // Over a Tor connection that is new, a failed check does not count yet.
        if (overTor && self->torGrace()) {
            info(QStringLiteral("node check over Tor failed: ") + reason +
                 QStringLiteral("; not counted while tor settles or the node syncs"));
            co_return;
        }
        if (self->nodeHealth_ != ServiceHealth::down) {
            warn(QStringLiteral("node check failed: ") + reason);
            self->nodeHealth_ = ServiceHealth::down;
            self->changed();
        }
        co_return;
    }
    const core::NodeTip answer = **tip;
    self->nodeAnsweredAt_ = self->in_.clock->elapsedMs();
    if (self->tipPace().answered()) self->stallRetry()->nodeBack();
    const auto height = static_cast<std::int64_t>(answer.height);
    const bool risen = self->tipHeight_ < height;
    self->tipHeight_ = height;
    self->nodeSyncing_ = answer.readyForTxs.has_value() && !*answer.readyForTxs;
    ServiceHealth health = ServiceHealth::ok;
    if (self->nodeSyncing_) {
        health = ServiceHealth::slow;
    } else if (height <= 0) {
        auto asking2 = self->builtInOn();
        const bool builtIn = co_await asking2;
        if (life.expired() || lockCount != self->lockCount_) co_return;
        health = builtIn ? ServiceHealth::slow : ServiceHealth::ok;
    }
    if (health != self->nodeHealth_) {
        self->nodeHealth_ = health;
        self->changed();
    }
    const std::int64_t now = self->in_.clock->now().toSecsSinceEpoch();
    if (risen && self->lastSummary_) {
        // A new block: confirmations move, and the wallet syncs.
        self->startSync();
        self->changed();
    } else if (self->entries_ &&
               std::any_of(self->entries_->begin(), self->entries_->end(), [&](const core::TxEntry& e) {
                   return transfer::postingNow(e, now, self->blockWatch_.steps());
               })) {
        auto reloading = self->reload();
        (void)reloading;  // announces the change when it ends
    }
    self->startRepairsAfterTip();
}

DeskTask<void> KorvoDeskWallet::sync() {
    // Failures of a sync land in its error and the node's health, never with the caller.
    if (!session_) co_return DeskResult<void>{};
    const std::weak_ptr<int> life = life_;
    const bool joined = syncRun_ && !syncRun_->isOpen();
    startSync();
    auto running = syncRun_;
    if (!running) co_return DeskResult<void>{};
    co_await Gate::wait(running);
    if (life.expired()) co_return DeskResult<void>{};
    // Asked for while a sync ran: the follow-up it started is this caller's sync.
    if (joined) {
        if (auto followUp = syncRun_; followUp && !followUp->isOpen()) co_await Gate::wait(followUp);
    }
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::syncNow() {
    if (!session_) co_return fail<void>(texts::walletLocked, true);
    const std::weak_ptr<int> life = life_;
    // The user's retry tries a failed restore scan again.
    scanFailed_ = false;
    auto syncing = sync();
    (void)co_await syncing;
    if (life.expired()) co_return DeskResult<void>{};
    if (syncError_) co_return std::unexpected(*syncError_);
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- slate files

QString KorvoDeskWallet::saveFolder() const {
    if (in_.saveFolder) return in_.saveFolder();
    // Files the user hands on go where the user looks for them; the data
    // folder only when the platform names no folder for the user's files.
    if (QString folder = transfer::userFilesFolder(); !folder.isEmpty()) return folder;
    return in_.dataFolder + QStringLiteral("/slates");
}

DeskTask<QString> KorvoDeskWallet::writeSlateFile(QString folder, QString fileName, QString text) {
    if (!QDir().mkpath(folder)) co_return fail<QString>(QStringLiteral("Disk error: ") + folder);
    const QDir dir(folder);
    const QString path =
        dir.filePath(transfer::uniqueFileName(fileName, [&dir](const QString& n) { return dir.exists(n); }));
    // Written beside under a temporary name and renamed: a reader never sees a part.
    auto r = platform::writeFileAtomically(path, text.toUtf8());
    if (!r) co_return fail<QString>(QStringLiteral("Disk error: ") + r.error());
    co_return path;
}

// ---------------------------------------------------------------- payments

DeskTask<SendResult> KorvoDeskWallet::send(SendRequest request) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    if (auto refused = sendRefusal(request, SendTor{settings_.tor, torReached_})) co_return SendResult(*refused);
    std::optional<core::SendOptions> options;
    if (request.options)
        options = core::SendOptions{
            request.options->sendAll ? core::SelectionStrategy::all : core::SelectionStrategy::smallest,
            request.options->changeOutputs};
    const auto amount = static_cast<core::Amount>(request.amount);
    const auto confs = static_cast<std::uint64_t>(minConf());
    auto findRow = [](const std::vector<Tx>& rows, const QString& slateId) -> std::optional<Tx> {
        for (const auto& r : rows)
            if (r.slateId == slateId) return r;
        return std::nullopt;
    };
    if (request.method == TxMethod::file) {
        auto making = (*session)->createSendSlate(amount, request.message, confs, options);
        auto slate = co_await making;
        if (!slate) co_return SendResult(SendFailed{deskErrorText(slate.error())});
        auto writing = writeSlateFile(saveFolder(), transfer::sendFileName(slate->slateId), slate->text);
        auto written = co_await writing;
        auto reading = txsAfterReload();
        auto rows = co_await reading;
        std::optional<Tx> row = rows ? findRow(*rows, slate->slateId) : std::nullopt;
        if (!written) co_return SendResult(SendFailed{written.error().message, row.has_value()});
        Tx tx = row ? *row : Tx{};
        if (!row) tx.slateId = slate->slateId;
        co_return SendResult(SendFileReady{tx, *written});
    }
    {
        // The facade sends to an address only, also through a pairing.
        if (!request.address || request.address->trimmed().isEmpty())
            co_return SendResult(SendFailed{sendTexts::noAddress});
        std::set<QString> before;
        if (entries_)
            for (const auto& e : *entries_) before.insert(e.key);
        const QString address = *request.address;
        const auto route = request.method == TxMethod::http  ? core::SendRoute::http
                           : request.method == TxMethod::tor ? core::SendRoute::tor
                                                             : core::SendRoute::relay;
        auto sending =
            (*session)->send(route, address, amount, request.message, confs, options, request.plainHttpConsent);
        auto sent = co_await sending;
        auto reading = txsAfterReload();
        auto rows = co_await reading;
        if (!sent) {
            // The core may have stored the payment before the delivery failed:
            // then it waits in Activity and must not be sent a second time.
            bool stored = false;
            if (rows && entries_)
                for (const auto& e : *entries_)
                    if (!before.contains(e.key) && e.status == core::TxStatus::awaitingRecipient) stored = true;
            if (stored) co_return SendResult(SendFailed{texts::waitsInActivity, true});
            co_return SendResult(SendFailed{deskErrorText(sent.error())});
        }
        const QString slateId = sent->slateId.value_or(QString());
        std::optional<Tx> row = rows ? findRow(*rows, slateId) : std::nullopt;
        co_return SendResult(SendDone{row ? *row : deskTx(*sent, -1, minConf())});
    }
}

// Transaction actions work on the local id of a row.
DeskTask<void> KorvoDeskWallet::txAction(std::function<QCoro::Task<core::AppResult<void>>(core::SessionPtr)> act) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    auto acting = act(*session);
    auto r = co_await acting;
    if (!r) co_return std::unexpected(deskError(r.error()));
    auto reloading = reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::cancelTx(std::int64_t id) {
    // A placeholder row has no local transaction yet: nothing to ask the wallet.
    if (id < 0) co_return fail<void>(texts::cannotCancel);
    std::function<QCoro::Task<core::AppResult<void>>(core::SessionPtr)> act = [id](core::SessionPtr s) {
        return s->cancelTransaction(static_cast<std::uint32_t>(id));
    };
    auto acting = txAction(act);
    auto r = co_await acting;
    if (!r && r.error().walletKind == core::walletErrorKindName(WalletErrorKind::invalidArgument)) {
        // The core refuses a cancel of a payment the network already has.
        DeskError e = DeskError::of(texts::cancelRefused);
        e.cancelRefused = true;
        e.walletKind = r.error().walletKind;
        co_return std::unexpected(e);
    }
    co_return r;
}

DeskTask<void> KorvoDeskWallet::repostTx(std::int64_t id) {
    std::function<QCoro::Task<core::AppResult<void>>(core::SessionPtr)> act = [id](core::SessionPtr s) {
        return s->repostTransaction(QStringLiteral("l:") + QString::number(id));
    };
    auto acting = txAction(act);
    co_return co_await acting;
}

// The body of a resend lives with the other payment repairs.
DeskTask<void> KorvoDeskWallet::resendTx(std::int64_t id) {
    auto resending = resendBy(id);
    co_return co_await resending;
}

void KorvoDeskWallet::takeSessionHistory() {
    // The session opened the wallet's history; a reopened session closed the one before.
    historyFile_ = session_ ? session_->history() : nullptr;
    history_ = historyFile_ ? std::shared_ptr<history::MetaStore>(historyFile_, &historyFile_->sidecar()) : nullptr;
}

// ---------------------------------------------------------------- settings

DeskTask<DeskSettings> KorvoDeskWallet::settings() {
    auto reading = store_.settings();
    auto s = co_await reading;
    if (!s) co_return fail<DeskSettings>(texts::somethingWrong);
    DeskSettings next = *s;
    keepWalletSwitches(next);
    settings_ = next;
    co_return DeskSettings(settings_);
}

DeskTask<void> KorvoDeskWallet::saveSettings(DeskSettings settings) {
    const DeskSettings old = settings_;
    const net::NetworkMode oldMode = net::NetGate::mode();
    const net::NetworkMode mode = settings.advanced.networkMode();
    // Tor only starts Tor with every wallet; HTTP runs whenever link payments over HTTP are on.
    if (mode == net::NetworkMode::torOnly) settings.torAutostart = true;
    settings.directHttp = settings.httpAutostart = settings.payments.linkHttp;
    // The live Tor switch changes only through setTor, whatever the screen's copy says.
    settings.tor = old.tor;
    auto port = [](const DeskSettings& d) {
        const auto p = d.httpPort();
        return p ? std::optional<int>(*p) : std::nullopt;
    };
    const bool httpChanged = port(settings) != port(old) || settings.publicMode != old.publicMode;
    auto saving = store_.saveSettings(settings);
    auto r = co_await saving;
    if (!r) co_return fail<void>(texts::somethingWrong);
    const WalletId id = DeskStore::keyIdOf(openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt);
    if (session_ && (httpChanged || settings.httpAutostart != old.httpAutostart)) {
        auto keeping =
            store_.saveHttpPrefs(id, HttpPrefs{settings.publicMode, settings.storedHttpPort, settings.httpAutostart});
        auto kept = co_await keeping;
        if (!kept) warn(QStringLiteral("http preferences not stored: ") + kept.error().message);
    }
    if (session_ && (settings.torAutostart != old.torAutostart || settings.muraboxAutostart != old.muraboxAutostart)) {
        auto keeping = store_.saveAutostart(id, AutostartPrefs{settings.muraboxAutostart, settings.torAutostart});
        auto kept = co_await keeping;
        if (!kept) warn(QStringLiteral("autostart not stored: ") + kept.error().message);
    }
    if (settings.torAutostart != old.torAutostart) {
        auto keeping = store_.saveTorSwitch(settings.torAutostart);
        auto kept = co_await keeping;
        if (!kept) warn(QStringLiteral("tor switch not stored: ") + kept.error().message);
    }
    settings.tor = settings_.tor;  // a setTor may have run meanwhile
    settings_ = settings;
    torWanted_ = settings.torAutostart;
    const bool nodeOffHere =
        net::NetGate::offline() && !net::isLocalAddressUrl(openConfig_ ? openConfig_->nodeUrl : std::nullopt);
    if (httpChanged && session_ && (httpStream_ || http_.health == ServiceHealth::down)) {
        // A new port or exposure: the listener starts again on it.
        stopHttpListener();
        if (settings.directHttp && !nodeOffHere) {
            auto starting = setHttpListening(true);
            auto started = co_await starting;
            if (!started) warn(QStringLiteral("link http on: ") + started.error().message);
        }
    }
    net::NetGate::setExperimental(settings.advanced);
    net::NetGate::setPayments(settings.payments);
    if (mode != oldMode) {
        auto applying = applyMode(oldMode, mode);
        co_await applying;
    }
    if (settings.payments.murabox != old.payments.murabox) {
        auto applying = applyMuraboxSwitch(settings.payments.murabox);
        co_await applying;
    }
    if (settings.payments.linkHttp != old.payments.linkHttp && !httpChanged) {
        auto applying = applyLinkHttpSwitch(settings.payments.linkHttp);
        co_await applying;
    }
    if (settings.payments.linkTor != old.payments.linkTor)
        info(QStringLiteral("link tor switch ") +
             (settings.payments.linkTor ? QStringLiteral("on") : QStringLiteral("off")));
    changed();
    co_return DeskResult<void>{};
}

QCoro::Task<void> KorvoDeskWallet::applyLinkHttpSwitch(bool on) {
    info(QStringLiteral("link http switch ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
    if (!session_) co_return;
    if (!on) {
        stopHttpListener();
        co_return;
    }
    if (net::NetGate::offline() && !net::isLocalAddressUrl(openConfig_ ? openConfig_->nodeUrl : std::nullopt))
        co_return;
    auto starting = setHttpListening(true);
    auto started = co_await starting;
    if (!started)
        warn(QStringLiteral("link http on: ") + started.error().walletKind.value_or(QStringLiteral("DeskError")));
}

QCoro::Task<void> KorvoDeskWallet::applyMuraboxSwitch(bool on) {
    net::NetGate::setPayments(settings_.payments);
    info(QStringLiteral("murabox switch ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
    if (!session_) co_return;
    if (on) {
        if (net::NetGate::offline()) co_return;
        startInvoices();
        if (settings_.muraboxAutostart) {
            auto starting = setMuraboxListening(true);
            auto started = co_await starting;
            if (!started)
                warn(QStringLiteral("murabox on: ") + started.error().walletKind.value_or(QStringLiteral("DeskError")));
        }
    } else {
        stopInvoices(false);
        stopRelayListener();
        relay_.health = ServiceHealth::off;
    }
    changed();
}

QCoro::Task<void> KorvoDeskWallet::applyMode(net::NetworkMode from, net::NetworkMode to) {
    net::NetGate::set(to);
    info(QStringLiteral("network mode ") + platform::networkModeName(to));
    const bool nodeLocal = net::isLocalAddressUrl(openConfig_ ? openConfig_->nodeUrl : std::nullopt);
    if (to == net::NetworkMode::offline && session_) {
        modeChange_ = ModeChange{static_cast<bool>(httpStream_), static_cast<bool>(relayStream_), settings_.tor};
        const bool torWasOn = settings_.tor;
        stopInvoices(false);
        stopRelayListener();
        stopTor();
        settings_.tor = false;
        relay_.health = ServiceHealth::off;
        if (nodeLocal) {
            if (torWasOn && settings_.directHttp) {
                auto starting = setHttpListening(true);
                auto started = co_await starting;
                if (!started) warn(QStringLiteral("http in Offline: DeskError"));
            }
        } else {
            if (tipTimer_) in_.clock->cancel(tipTimer_);
            tipTimer_ = 0;
            if (rescanning_) {
                auto stopping = stopRescan();
                (void)co_await stopping;
            }
            stopHttpListener();
            nodeHealth_ = ServiceHealth::off;
        }
    }
    if (to == net::NetworkMode::torOnly) {
        torWanted_ = true;
        if (!settings_.torAutostart) {
            settings_.torAutostart = true;
            auto keeping = store_.saveTorSwitch(true);
            auto kept = co_await keeping;
            if (!kept) warn(QStringLiteral("tor switch not stored: ") + kept.error().message);
        }
        if (session_) routeMurabox(session_);
        stopHttpListener();
    }
    if (from == net::NetworkMode::offline && to != net::NetworkMode::offline) {
        const auto record = std::exchange(modeChange_, std::nullopt);
        if (session_) {
            const bool torWanted = to == net::NetworkMode::torOnly || (record ? record->tor : settings_.torAutostart);
            if (torWanted) settings_.tor = true;
            armTipTimer();
            if (!record) {
                startInvoices();
                auto resending = runResendUndelivered(this, life_);
                (void)resending;
                auto checking = runTipCheck(this, life_);
                (void)checking;
                startSync();
                auto starting = startAutostart();
                (void)co_await starting;
            } else {
                if (torWanted) {
                    torRestarts_ = 0;
                    startTor();
                }
                startInvoices();
                if (record->http && !torWanted) {
                    auto starting = setHttpListening(true);
                    (void)co_await starting;
                }
                if (record->relay) {
                    auto starting = setMuraboxListening(true);
                    (void)co_await starting;
                }
                auto checking = runTipCheck(this, life_);
                (void)checking;
                startSync();
            }
        }
        // The built-in node comes back too, with a wallet open or not; nobody waits for it.
        auto resuming = resumeBuiltInNode();
        (void)resuming;
    } else if (to == net::NetworkMode::torOnly && session_ && !settings_.tor) {
        auto switching = setTor(true);
        auto switched = co_await switching;
        if (!switched) warn(QStringLiteral("tor in Tor only: ") + switched.error().message);
    }
    followTor();
    changed();
}

DeskTask<void> KorvoDeskWallet::startAutostart() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // Each start is on its own: a listener that cannot start is logged and the others go on.
    auto started = [](const DeskResult<void>& r, const char* what) {
        if (!r) warn(QLatin1String(what) + r.error().message);
    };
    if (net::NetGate::offline()) {
        if (net::isLocalAddressUrl(openConfig_ ? openConfig_->nodeUrl : std::nullopt) && settings_.httpAutostart) {
            auto starting = setHttpListening(true);
            started(co_await starting, "http autostart: ");
        }
        co_return DeskResult<void>{};
    }
    if (settings_.torAutostart) {
        if (net::NetGate::torOnly() || findTor()) expectTor(*session);
    }
    if (settings_.muraboxAutostart && net::NetGate::murabox()) {
        auto starting = setMuraboxListening(true);
        started(co_await starting, "murabox autostart: ");
    }
    if (settings_.payments.linkHttp && !settings_.torAutostart && session_) {
        auto starting = setHttpListening(true);
        started(co_await starting, "http autostart: ");
    }
    if (settings_.torAutostart && session_) {
        settings_.tor = true;
        torRestarts_ = 0;
        startTor();
    }
    changed();
    co_return DeskResult<void>{};
}

DeskTask<OutputPrefs> KorvoDeskWallet::outputPrefs() {
    const WalletId id = DeskStore::keyIdOf(openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt);
    auto reading = store_.outputPrefs(id);
    auto r = co_await reading;
    if (!r) co_return fail<OutputPrefs>(texts::somethingWrong);
    co_return *r;
}

DeskTask<void> KorvoDeskWallet::saveOutputPrefs(OutputPrefs prefs) {
    const WalletId id = DeskStore::keyIdOf(openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt);
    auto saving = store_.saveOutputPrefs(id, prefs);
    auto r = co_await saving;
    if (!r) co_return fail<void>(texts::somethingWrong);
    changed();
    co_return DeskResult<void>{};
}

DeskTask<int> KorvoDeskWallet::minimumConfirmations() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = (*session)->minimumConfirmations();
    auto n = co_await reading;
    if (!n) co_return std::unexpected(deskError(n.error()));
    co_return static_cast<int>(*n);
}

DeskTask<void> KorvoDeskWallet::setMinimumConfirmations(int count) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    if (count < 1) co_return fail<void>(QStringLiteral("Not accepted: at least 1 confirmation"));
    auto setting = (*session)->setMinimumConfirmations(static_cast<std::uint64_t>(count));
    auto r = co_await setting;
    if (!r) co_return std::unexpected(deskError(r.error()));
    auto reloading = reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- transports and addresses

// Tor is in korvo_desk_wallet_tor.cpp, the receiving listeners in korvo_desk_wallet_listeners.cpp.

DeskTask<void> KorvoDeskWallet::useMurabox(QString domain) {
    auto relay = net::MuraboxRelay::parse(domain);
    if (!relay) co_return fail<void>(QStringLiteral("Not accepted: not a relay address"));
    auto switching = switchTo(std::nullopt, *relay);
    co_return co_await switching;
}

bool KorvoDeskWallet::isMuraboxAddress(const QString& text) const {
    // The shape first: the core is asked only about texts that can be one.
    static const QRegularExpression shape(QStringLiteral("^(es|zz)[0-9A-Za-z]{38,58}(@[\\w.-]+(:\\d+)?)?$"));
    const QString t = text.trimmed();
    return shape.match(t).hasMatch() && korvo_ && korvo_->validateMuraboxAddress(t);
}

bool KorvoDeskWallet::muraboxAddressOtherChain(const QString& text) const {
    return korvo_ && korvo_->muraboxAddressOtherChain(text.trimmed());
}

DeskTask<QString> KorvoDeskWallet::muraboxAddress() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = (*session)->muraboxAddress();
    auto a = co_await reading;
    if (!a) co_return std::unexpected(deskError(a.error()));
    co_return *a;
}

QCoro::Task<std::optional<HttpReach>> KorvoDeskWallet::reachOf(bool recheck) {
    if (!settings_.publicMode || !http_.port) co_return std::nullopt;
    const int port = *http_.port;
    // Asked over Tor the service would see the exit's address, not this computer's.
    if (settings_.tor) {
        HttpReach r;
        r.port = port;
        r.needsTorOff = true;
        r.at = in_.clock->now();
        co_return r;
    }
    if (http_.health != ServiceHealth::ok) co_return std::nullopt;
    if (!reach_) {
        auto probe = std::make_shared<WebReachProbe>();
        reach_ = std::make_unique<HttpReachCache>(std::move(probe), in_.clock);
    }
    if (net::NetGate::offline()) co_return reach_->readLan(port);
    auto reading = reach_->read(port, recheck);
    co_return co_await reading;
}

DeskTask<std::optional<HttpReach>> KorvoDeskWallet::httpReach(bool recheck) {
    auto reading = reachOf(recheck);
    std::optional<HttpReach> reach = co_await reading;
    co_return DeskResult<std::optional<HttpReach>>(std::move(reach));
}

DeskTask<QString> KorvoDeskWallet::httpAddress() {
    if (http_.health != ServiceHealth::ok || !http_.port) co_return QString();
    if (!settings_.publicMode) co_return QStringLiteral("http://127.0.0.1:%1").arg(*http_.port);
    auto asking = reachOf(false);
    const std::optional<HttpReach> reach = co_await asking;
    if (!reach) co_return QString();
    const std::optional<QString> at = net::NetGate::offline()
                                          ? reach->lanAddress()
                                          : (reach->publicAddress() ? reach->publicAddress() : reach->lanAddress());
    co_return at.value_or(QString());
}

// ---------------------------------------------------------------- nodes and status

// The node list, its checks and added nodes are in korvo_desk_wallet_nodes.cpp.

// The choice is saved as the settings file's first node (`switchTo`).
DeskTask<void> KorvoDeskWallet::useNode(QString url) {
    const QUrl given(url.trimmed());
    info(QStringLiteral("node ") + (given.host().isEmpty() ? QStringLiteral("?") : given.host()));
    auto switching = switchTo(url.trimmed(), std::nullopt);
    auto switched = co_await switching;
    if (!switched) co_return switched;
    auto asking = builtInOn();
    if (co_await asking) {
        auto leaving = setBuiltInOn(false);
        co_await leaving;
        if (builtInNode_) {
            auto stopping = builtInNode_->stop();
            co_await stopping;
        }
    }
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::useNodeForSession(QString url) {
    // While the built-in node is the wallet's node the failover watch moves nothing.
    auto asking = builtInOn();
    if (co_await asking) co_return DeskResult<void>{};
    if (!session_ || net::NetGate::offline() || (openConfig_ && openConfig_->nodeUrl == url.trimmed()))
        co_return DeskResult<void>{};
    const QUrl given(url.trimmed());
    info(QStringLiteral("node failover: ") + (given.host().isEmpty() ? QStringLiteral("?") : given.host()) +
         QStringLiteral(" for this session"));
    auto switching = switchTo(url.trimmed(), std::nullopt, false);
    co_return co_await switching;
}

namespace {

/// Writes a switch's node and relay as the first entries of the settings
/// file's lists; a server not given keeps its place.
DeskTask<void> saveServers(std::optional<QString> nodeUrl, std::optional<net::MuraboxRelay> relay) {
    const auto s = settings::hostSettings();
    if (!s) co_return std::unexpected(DeskError::of(s.error().message));
    const QString label = relay ? relay->label() : QString();
    settings::SettingsMap values = node::useServerValues(*s, label, nodeUrl);
    if (values.empty()) co_return DeskResult<void>{};
    auto writing = settings::writeHostSettings(std::move(values));
    auto written = co_await writing;
    if (!written)
        co_return std::unexpected(DeskError::of(std::visit([](const auto& e) { return e.message; }, written.error())));
    co_return DeskResult<void>{};
}

}  // namespace

DeskTask<void> KorvoDeskWallet::switchTo(std::optional<QString> nodeUrl, std::optional<net::MuraboxRelay> relay,
                                         bool save) {
    // With no wallet open the choice is only saved: the next open reads it.
    if (!session_ || !openConfig_ || openPassword_.empty()) {
        if (!save) co_return DeskResult<void>{};
        auto saving = saveServers(nodeUrl, relay);
        co_return co_await saving;
    }
    // One switch at a time; operations that start meanwhile wait for it.
    while (switching_ && !switching_->isOpen()) {
        auto running = switching_;
        co_await Gate::wait(running);
    }
    auto gate = std::make_shared<Gate>();
    switching_ = gate;
    struct Done {
        std::shared_ptr<Gate> g;
        ~Done() { g->open(); }
    } done{gate};
    while (busyCount_ > 0) {
        auto idle = whenIdle();
        co_await Gate::wait(idle);
    }
    if (!session_ || !openConfig_) co_return DeskResult<void>{};
    const int lockCount = lockCount_;
    const core::WalletConfig old = *openConfig_;
    core::WalletConfig next = old;
    if (nodeUrl) next.nodeUrl = nodeUrl->isEmpty() ? std::nullopt : nodeUrl;
    if (relay) {
        next.muraboxDomain = relay->host;
        next.muraboxPort = relay->port;
    }
    const QString password = core::keptText(openPassword_);
    // The listeners belong to the session: they stop with it and start again on the reopened one.
    const bool relayWasOn = static_cast<bool>(relayStream_);
    const bool httpWasOn = static_cast<bool>(httpStream_);
    const bool torWasOn = settings_.tor && torRunning();
    stopRelayListener();
    stopHttpListener();
    if (torWasOn) stopTor();
    // The invoice work and the pairing service belong to the session too; the caches stay.
    stopInvoices(false);
    auto restartListeners = [this, relayWasOn, httpWasOn, torWasOn] {
        usePairing();
        startInvoices();
        if (torWasOn) {
            torRestarts_ = 0;
            startTor();
        }
        if (httpWasOn) {
            auto starting = setHttpListening(true);
            (void)starting;
        }
        if (relayWasOn) {
            auto starting = setMuraboxListening(true);
            (void)starting;
        }
    };
    auto closing = std::move(session_);
    session_.reset();
    closing->dispose();
    auto opening = in_.service.wallets->open(next, password);
    auto opened = co_await opening;
    if (lockCount != lockCount_) {
        if (opened) (*opened)->dispose();
        co_return DeskResult<void>{};
    }
    if (opened) {
        session_ = *opened;
        takeSessionHistory();
        applyOnions(session_);
        ++revision_;
        routeMurabox(session_);
        openConfig_ = next;
        nodeHealth_ = ServiceHealth::checking;
        startSync();
        restartListeners();
        changed();
        if (!save) co_return DeskResult<void>{};
        auto saving = saveServers(nodeUrl, relay);
        co_return co_await saving;
    }
    const QString why = deskErrorText(opened.error());
    warn(QStringLiteral("reopen on the new server failed: ") + opened.error().text());
    auto back = in_.service.wallets->open(old, password);
    auto reopened = co_await back;
    if (lockCount != lockCount_) {
        if (reopened) (*reopened)->dispose();
        co_return DeskResult<void>{};
    }
    if (reopened) {
        session_ = *reopened;
        takeSessionHistory();
        applyOnions(session_);
        ++revision_;
        routeMurabox(session_);
        startSync();
        restartListeners();
        changed();
        co_return fail<void>(QStringLiteral("Not changed: ") + why);
    }
    warn(QStringLiteral("reopen on the old server failed: ") + reopened.error().text());
    const QString closedWhy = deskErrorText(reopened.error());
    auto locking = lock();
    (void)co_await locking;
    co_return fail<void>(QStringLiteral("Wallet closed: ") + closedWhy + QStringLiteral(". Unlock again."), true);
}

DeskTask<ServiceStatus> KorvoDeskWallet::status() {
    ServiceStatus s;
    // The open wallet's servers; with none open, those the next open would use.
    const core::WalletConfig servers = openConfig_ ? *openConfig_ : configOf(std::nullopt);
    const QString nodeUrl = servers.nodeUrl.value_or(QString());
    const auto listed = listedNodes();
    const auto known =
        std::find_if(listed.begin(), listed.end(), [&](const NodeServer& n) { return n.url == nodeUrl; });
    if (known != listed.end()) {
        s.node = *known;
    } else {
        const QString host = QUrl(nodeUrl).host();
        s.node.url = nodeUrl;
        s.node.name = host.isEmpty() ? nodeUrl : host;
        s.node.health = ServiceHealth::ok;
    }
    s.nodeHealth = session_ ? nodeHealth_ : ServiceHealth::off;
    s.tipHeight = tipHeight_;
    // The relay entry is the listed one of the same host, whatever its port; the status
    // reads the list as it is kept and never waits for the status site.
    const auto listedRelays = relayList_ && relayListGeneration_ == node::StatusSiteSwitch::instance().generation()
                                  ? *relayList_
                                  : deskMuraboxes();
    const QString relayHost = servers.muraboxDomain.toLower();
    std::optional<MuraboxServer> relay;
    for (const auto& r : listedRelays)
        if (r.host.toLower() == relayHost) {
            relay = r;
            break;
        }
    if (!relay) {
        relay = MuraboxServer{};
        relay->host = servers.muraboxDomain;
        relay->port = static_cast<int>(servers.muraboxPort);
        relay->health = ServiceHealth::ok;
    }
    s.relay = *relay;
    s.relayHealth = session_ ? relay_.health : ServiceHealth::off;
    if (relay_.health == ServiceHealth::down) {
        s.relayBlocked = relay_.blocked;
        if (relay_.blocked && relay_.instead) s.relayInstead = relay_.instead->label();
    }
    s.httpHealth = session_ ? http_.health : ServiceHealth::off;
    // A problem of the HTTP listener is shown only while it is down.
    if (http_.health == ServiceHealth::down) {
        s.httpProblem = http_.problem;
        if (http_.problem) s.httpProblemPort = http_.port;
    }
    s.torHealth = session_ ? torHealth_ : ServiceHealth::off;
    if (torHealth_ == ServiceHealth::checking && !torReached_) s.torProgress = torProgress_;
    if (torHealth_ == ServiceHealth::down || torHealth_ == ServiceHealth::slow) s.torError = torMessage_;
    s.torConnected = torReached_;
    s.torFound = findTor().has_value();
    s.torSlow = torHealth_ == ServiceHealth::checking && !torReached_ && torStartedAt_ &&
                in_.clock->elapsedMs() - *torStartedAt_ >= 60'000;
    s.syncing = (syncRun_ && !syncRun_->isOpen()) || rescanning_;
    s.syncProgress = syncProgress_;
    s.restoreScan = restoreView();
    s.lastSync = syncedAt_;
    if (syncError_) s.nodeProblem = syncError_->message;
    s.startNotice = startNotice_;
    co_return s;
}

void KorvoDeskWallet::showSyncProgress(double part) {
    // Announced per whole percent: the screens need no more.
    const bool moved = !syncProgress_ || static_cast<int>(*syncProgress_ * 100) != static_cast<int>(part * 100);
    syncProgress_ = part;
    if (moved) changed();
}

std::optional<RestoreScan> KorvoDeskWallet::restoreView() const {
    if (!session_) return std::nullopt;
    if (restoreScanning_) return RestoreScan{RestoreScanState::running, restorePercent_, scanFrom_, false};
    if (!scanPending_) return std::nullopt;
    const auto nodeUrl = openConfig_ ? openConfig_->nodeUrl : std::nullopt;
    if (net::NetGate::offline() && !net::isLocalAddressUrl(nodeUrl))
        return RestoreScan{RestoreScanState::waiting, std::nullopt, scanFrom_, true};
    // A scan owed that could not run: it waits while the node it needs is down, else it failed.
    if (scanWaitsForNode_ && nodeHealth_ == ServiceHealth::down)
        return RestoreScan{RestoreScanState::waiting, std::nullopt, scanFrom_, false};
    if (scanWaitsForNode_ || scanFailed_) return RestoreScan{RestoreScanState::failed, std::nullopt, scanFrom_, false};
    return RestoreScan{RestoreScanState::running, std::nullopt, scanFrom_, false};
}

// ---------------------------------------------------------------- contacts and history

std::uint64_t KorvoDeskWallet::sidecarRevision() const { return history_ ? history_->revision() : 0; }

void KorvoDeskWallet::keepEntries(std::vector<core::TxEntry> rows, std::uint64_t revision) {
    entries_ = std::make_shared<const std::vector<core::TxEntry>>(std::move(rows));
    entriesRevision_ = revision;
}

bool KorvoDeskWallet::entriesCurrent() const { return entries_ && entriesRevision_ == sidecarRevision(); }

// The contact book is in korvo_desk_wallet_backup.cpp.

DeskTask<void> KorvoDeskWallet::setTxLabel(QString key, std::optional<QString> label) {
    if (!session_) co_return fail<void>(texts::walletLocked, true);
    // The session outlives a lock that comes while the edit waits its turn.
    const core::SessionPtr session = session_;
    auto setting = session->setTxLabel(std::move(key), std::move(label));
    auto set = co_await setting;
    if (!set) co_return std::unexpected(deskError(set.error()));
    changed();
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::setTxDetails(QString key, QString counterparty, QString note, QString transport) {
    if (!session_) co_return fail<void>(texts::walletLocked, true);
    const core::SessionPtr session = session_;
    auto setting =
        session->setTxDetails(std::move(counterparty), std::move(key), std::move(note), std::move(transport));
    auto set = co_await setting;
    if (!set) co_return std::unexpected(deskError(set.error()));
    changed();
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade

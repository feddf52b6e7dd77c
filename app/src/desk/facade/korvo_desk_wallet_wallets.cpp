// The wallet list and the making of wallets: the registry of the data folder (the first
// wallet's folder adopted into it), each wallet's meta record, the folder's text file, and a
// wallet created or restored from its phrase.
#include <QDir>
#include <QFileInfo>

#include <utility>

#include "desk_errors.hpp"
#include "files/owner_files.hpp"
#include "files/queue_turn.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "net_gate.hpp"
#include "onb_parts.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::RegistryError;
using core::WalletErrorKind;
using platform::QueueTurn;

// ---------------------------------------------------------------- wallet list

QString KorvoDeskWallet::firstFolder() const {
    // The first wallet's folder is worked out from the data folder on each call, so it is known
    // before the registry is loaded or when the load fails.
    return core::WalletRegistry::firstWalletDir(in_.dataFolder, core::WalletChain::mainnet);
}

// An empty entry stands for the first wallet, just as a legacy entry does. Both get the first
// folder and no walletId; any other entry gets the folder built from its id. Callers pass
// std::nullopt when they ask about the first wallet without a list entry at hand.
core::WalletConfig KorvoDeskWallet::configOf(const std::optional<core::WalletEntry>& entry) const {
    core::WalletConfig c;
    const bool legacy = !entry || entry->isLegacy();
    c.dataDir = legacy ? firstFolder()
                       : core::WalletRegistry::walletDirOf(in_.dataFolder, core::WalletChain::mainnet, entry->id);
    c.chain = QStringLiteral("mainnet");
    // Without a preset, or with an empty one, nodeUrl keeps the default of WalletConfig.
    if (auto node = net::NetworkPreset::nodeUrl(); node && !node->isEmpty()) c.nodeUrl = *node;
    if (auto s = settings::hostSettings()) {
        const QString use = s->muraboxUse();
        // A setting that parses gives its own host and port. Text that does not parse is taken
        // whole as the domain, with port 443.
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

// Gives the one registry object or the reason it could not be loaded. The pointer is borrowed:
// registry_ keeps ownership, so callers must not delete it. After a failed load registryLoaded_
// stays false, and the next call starts the load afresh.
QCoro::Task<RegistryLoad> KorvoDeskWallet::registry() {
    // One load, shared by every caller that comes while it runs.
    const QString turnKey = QStringLiteral("desk.registry-load:") + in_.dataFolder;
    auto waiting = QueueTurn::wait(turnKey);
    co_await waiting;
    QueueTurn turn(turnKey);
    // Tested only once the turn is held, because another caller may have finished the load while
    // this one waited.
    if (registryLoaded_) co_return RegistryLoad{registry_.get(), {}};
    registry_ = std::make_unique<core::WalletRegistry>(in_.dataFolder);
    // Read ahead of the load, since the answer decides which chains load() is told to skip.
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
    // A first wallet marked "unlisted" is not adopted again. adoptFirst works on registry_
    // directly and must not call registry(), which would wait for the turn still held here. Its
    // result is dropped: a failed adoption does not fail the load, and allEntries() can still show
    // the wallet.
    if (!unlisted) {
        auto adopting = adoptFirst(false);
        (void)co_await adopting;
    }
    co_return RegistryLoad{registry_.get(), {}};
}

// A route that cannot be set is only logged; the session is watched for its end in both cases.
void KorvoDeskWallet::routeMurabox(const core::SessionPtr& session) {
    // The relay's traffic may go over Tor whenever the wallet's Tor runs or is expected.
    if (auto r = session->setMuraboxOverTor(); !r) warn(QStringLiteral("relay route not set: ") + r.error().text());
    watchSessionEnd(session);
}

// The first wallet has no id in its key: a null id and a legacy id lead to the same record, so its
// name and dates are found before and after it enters the registry. Other wallets have one record
// per id.
QString KorvoDeskWallet::metaKeyOf(const std::optional<QString>& id) const {
    if (!id || isLegacy(id)) return DeskStore::walletKey(QStringLiteral("mainnet"));
    return DeskStore::walletMetaKey(QStringLiteral("mainnet"), *id);
}

// Gives an object in every case: a failed read, an absent record and a value that is not an object
// all come back empty. Callers therefore test each field with contains(), and code that must tell
// "absent" from "empty" reads store_ itself, as make() does.
QCoro::Task<StoredObject> KorvoDeskWallet::meta(QString key) {
    auto reading = store_.readJson(key);
    auto r = co_await reading;
    StoredObject out{nlohmann::ordered_json::object()};
    if (r && *r && (*r)->value.is_object()) out.value = nlohmann::ordered_json((*r)->value);
    co_return out;
}

// Merges the given fields into the stored record, or starts from an empty one when replace is set.
// With {name: A, created: 5} stored and {name: B} given, the result is {name: B, created: 5}; with
// replace it is {name: B}. The merge covers the top level only, so a nested object is swapped
// whole.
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
        // Reading the record is another wait, so the facade may have gone in the meantime.
        if (life.expired()) co_return gone();
    }
    for (auto it = values.value.begin(); it != values.value.end(); ++it) current.value[it.key()] = it.value();
    auto writing = store_.writeJson(key, current.value);
    co_return co_await writing;
}

// Only a stored boolean true counts. An absent field, another type or an unreadable record all
// mean the wallet may be listed.
QCoro::Task<bool> KorvoDeskWallet::firstUnlisted() {
    auto reading = meta(metaKeyOf(std::nullopt));
    auto m = co_await reading;
    co_return m.value.contains("unlisted") && m.value["unlisted"].is_boolean() && m.value["unlisted"].get<bool>();
}

QCoro::Task<bool> KorvoDeskWallet::holdsWallet(core::WalletConfig config) {
    auto asking = in_.service.wallets->walletExists(config);
    auto r = co_await asking;
    // An error from the service counts as "no wallet", the same as a plain no.
    const bool held = r && *r;
    co_return held;
}

// Looks for the "korvo" folder first, so the service is not asked when there is nothing on disk it
// could find.
QCoro::Task<bool> KorvoDeskWallet::firstWalletHere() {
    if (!QFileInfo(firstFolder() + QStringLiteral("/korvo")).isDir()) co_return false;
    auto asking = holdsWallet(configOf(std::nullopt));
    co_return co_await asking;
}

// Enters the first wallet in the registry and gives its entry. An empty result covers three cases:
// no registry object, an adoption error (logged), or nothing to adopt. With known set, the caller
// vouches that the wallet exists and the check on disk is left out; make() does this right after
// creating it.
QCoro::Task<std::optional<core::WalletEntry>> KorvoDeskWallet::adoptFirst(bool known) {
    if (!registry_) co_return std::nullopt;
    // A coroutine lambda reads its captures from the closure object, not from its own frame, so
    // the closure has to live until the awaited work is done.
    std::function<QCoro::Task<bool>(QString)> exists = [this, known](QString) -> QCoro::Task<bool> {
        if (known) co_return true;
        auto asking = firstWalletHere();
        co_return co_await asking;
    };
    auto adopting = registry_->adoptLegacy(exists);
    auto r = co_await adopting;
    if (!r) {
        warn(QStringLiteral("first wallet not listed: ") + r.error().text());
        co_return std::nullopt;
    }
    // A success can still hold no entry, which means nothing was adopted.
    if (!*r) co_return std::nullopt;
    auto entry = **r;
    auto reading = meta(metaKeyOf(std::nullopt));
    auto m = co_await reading;
    // The name kept in the meta record becomes the label in the registry. If the rename fails, the
    // entry is returned with the label it got at adoption.
    if (m.value.contains("name") && m.value["name"].is_string()) {
        auto renaming = registry_->rename(entry.id, QString::fromStdString(m.value["name"].get<std::string>()));
        auto renamed = co_await renaming;
        if (renamed) entry = *renamed;
    }
    co_return entry;
}

// An unreadable registry gives an empty list and a warning, so an empty result does not prove that
// there are no wallets.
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

// The registry's mainnet wallets, plus the first wallet when it lies on disk without being listed.
// This also lets the first wallet appear when the registry cannot be read.
QCoro::Task<std::vector<core::WalletEntry>> KorvoDeskWallet::allEntries() {
    auto listing = listed();
    auto list = co_await listing;
    for (const auto& e : list)
        if (e.id == kLegacyId) co_return list;
    auto unlistedRead = firstUnlisted();
    const bool unlisted = co_await unlistedRead;
    if (unlisted) co_return list;
    auto asking = firstWalletHere();
    const bool there = co_await asking;
    if (!there) co_return list;
    auto reading = meta(metaKeyOf(std::nullopt));
    auto m = co_await reading;
    // This entry exists in memory only and is built again on each call, so createdAt is the time
    // of the call and not when the wallet was made. It carries no fingerprints taken from the
    // registry.
    core::WalletEntry first;
    first.id = kLegacyId;
    first.label = m.value.contains("name") && m.value["name"].is_string()
                      ? QString::fromStdString(m.value["name"].get<std::string>())
                      : QStringLiteral("Main wallet");
    first.dataDir = firstFolder();
    first.createdAt = in_.clock->now();
    // Placed at the front, so pick() falls back to it when no other candidate matches.
    list.insert(list.begin(), first);
    co_return list;
}

// Searches allEntries() rather than the registry, so the id of a first wallet that is on disk but
// unlisted is found too.
DeskTask<core::WalletEntry> KorvoDeskWallet::entryOf(QString id) {
    auto listing = allEntries();
    auto list = co_await listing;
    for (const auto& e : list)
        if (e.id == id) co_return e;
    co_return fail<core::WalletEntry>(refusals::walletNotListed);
}

// Chooses the current wallet: the open one, then the one last selected, then the registry's last
// used, then the first in the list. A candidate that is no longer listed is passed over. With
// nothing open, "b" selected but gone and "a" last used, the answer is "a". An empty list gives
// nothing.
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
    // For the first wallet the path comes from firstFolder(), whatever dataDir its entry holds.
    row.path = e.isLegacy() ? firstFolder() : e.dataDir;
    row.network = QStringLiteral("mainnet");
    row.current = currentId && *currentId == e.id;
    row.lastOpened = e.lastOpenedAt;
    // A folder is reported missing only once the registry has been loaded; before that the flag
    // stays false.
    row.missing = registryLoaded_ && !QFileInfo(row.path).isDir();
    return row;
}

// Builds the rows from allEntries() and marks as current the one pick() names.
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
        // The first wallet may have been opened without the registry noting it, so the "opened"
        // field of its meta record fills the gap. A time held by the entry itself wins.
        if (e.isLegacy() && !row.lastOpened && m.value.contains("opened"))
            row.lastOpened = localTime(m.value["opened"]);
        rows.push_back(row);
    }
    co_return rows;
}

// Opens nothing: it remembers the id for pick(), which still prefers a wallet that is open. The id
// is looked up first, so an unlisted one leaves the earlier choice in place.
DeskTask<void> KorvoDeskWallet::selectWallet(QString id) {
    auto finding = entryOf(id);
    auto e = co_await finding;
    if (!e) co_return std::unexpected(e.error());
    lastWalletId_ = id;
    changed();
    co_return DeskResult<void>{};
}

// The registry is changed first, then the meta record, then the text file. The later steps use the
// label the registry returned, not the name passed in, so all three hold the same text.
DeskTask<void> KorvoDeskWallet::renameWallet(QString id, QString name) {
    auto loading = registry();
    auto reg = co_await loading;
    if (!reg) co_return std::unexpected(listError(*reg.error));
    auto renaming = reg->rename(id, name);
    auto renamed = co_await renaming;
    if (!renamed) co_return std::unexpected(listError(renamed.error()));
    // Only "name" is passed, and setMeta() merges it, so "created" and the other fields survive.
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["name"] = renamed->label.toStdString();
    const QString key = metaKeyOf(id);
    auto saving = setMeta(key, v);
    auto saved = co_await saving;
    if (!saved) co_return fail<void>(refusals::somethingWrong);
    // The open wallet's entry is a separate copy; without this, account() would go on giving the
    // old name.
    if (openEntry_ && openEntry_->id == id) openEntry_ = *renamed;
    auto reading = meta(key);
    auto m = co_await reading;
    // The text file is written anew as a whole, so it needs the creation day again. When the
    // record yields no time, the present day is used.
    const auto created = localTime(m.value.contains("created") ? m.value["created"] : nlohmann::ordered_json());
    writeWalletTxt(renamed->isLegacy() ? firstFolder() : renamed->dataDir,
                   (created ? *created : in_.clock->now()).date(), renamed->label, QStringLiteral("mainnet"));
    changed();
    co_return DeskResult<void>{};
}

// Goes through open() first, so an error in opening is what the caller gets. The entry and the
// config are read after that wait, and each has a fallback for when it is not set.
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
    // The network is named only when it is not mainnet. Each empty QString becomes a blank line,
    // and the last one makes join() end the text with a newline.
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
    // The file is for people to read, so a failed write is logged and does not fail the rename or
    // the making of the wallet.
    auto r = platform::writeFileAtomically(folder + QStringLiteral("/WALLET.txt"),
                                           walletTxtText(created, name, network).toUtf8());
    if (!r) warn(QStringLiteral("WALLET.txt not written: ") + r.error());
}

// Brings typed words into one form: trimmed, lower case, blanks dropped, single spaces between. "
// Abandon", "" and "ABOUT " become "abandon about". Fingerprints are taken over the text, so the
// same phrase typed in another way must end up identical here.
QString KorvoDeskWallet::mnemonicOf(const QStringList& words) {
    QStringList out;
    for (const auto& w : words) {
        const QString t = w.trimmed().toLower();
        if (!t.isEmpty()) out << t;
    }
    return out.join(QLatin1Char(' '));
}

// Uses the same clean-up and test as restoreFrom(), so a phrase accepted here is not turned down
// there as invalid.
bool KorvoDeskWallet::checkPhrase(const QStringList& words) const {
    return bip39PhraseValid(wordsOf(mnemonicOf(words)));
}

// ---------------------------------------------------------------- making

std::optional<QString> KorvoDeskWallet::walletFingerprint(const QString& phrase) {
    // Without korvo_ there is no wallet fingerprint, and sameWallet() then has only the phrase
    // fingerprint to compare.
    if (!korvo_) return std::nullopt;
    auto r = korvo_->walletFingerprint(phrase);
    if (!r) {
        warn(QStringLiteral("wallet fingerprint not derived: ") + r.error().text());
        return std::nullopt;
    }
    return *r;
}

// The salt is read from the secret store once and kept in salt_. A failed read is not remembered,
// so the next call tries again. Fingerprints can be compared only when made with the same salt.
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

// Finds a listed wallet that has the same phrase. Either fingerprint is enough for a match, and
// one that is absent on either side never matches. An empty success means no match was found.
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
        // Rows are built only after a match, because the caller wants the full row with its
        // current and missing marks. If the entry has left the list during the waits, the answer
        // is empty.
        auto rowsRead = wallets();
        auto rows = co_await rowsRead;
        if (!rows) co_return std::unexpected(rows.error());
        for (const auto& r : *rows)
            if (r.id == e.id) co_return std::optional<WalletEntry>(r);
        co_return std::optional<WalletEntry>();
    }
    co_return std::optional<WalletEntry>();
}

// Decides where a new wallet goes. A success without an entry means the first-wallet folder; a
// success with one means a fresh registry entry with its own folder.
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
        // Asking the service is not enough: with there false but files in "korvo", files is true
        // and the new wallet gets a registry entry and another folder instead.
        const bool files = korvo.exists() && !korvo.isEmpty();
        if (!there && !files) co_return std::optional<core::WalletEntry>();
    }
    auto loading = registry();
    auto reg = co_await loading;
    if (!reg) co_return std::unexpected(listError(*reg.error));
    // A blank name is passed as no label. The entry is added before any wallet files exist, which
    // is why make() has to take it back through unlist() when a later step fails.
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
    // "Not found" is expected here, since the make may have failed before the service stored
    // anything.
    if (!r && !r.error().isWallet(WalletErrorKind::walletNotFound))
        warn(QStringLiteral("half-made first wallet not removed: ") + r.error().text());
    // rmdir removes only an empty folder, so anything left inside keeps it in place. The inner
    // folder goes first, or the outer one would not be empty. The outer one stays if it was there
    // before the make.
    QDir().rmdir(config.dataDir + QStringLiteral("/korvo"));
    if (!folderExisted) QDir().rmdir(config.dataDir);
    info(QStringLiteral("half-made first wallet removed"));
}

// Undoes newWallet() for a wallet with its own entry. The registry is asked to remove entry and
// files together; if that fails, the entry alone is forgotten, so the list does not keep a
// half-made wallet.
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
    // The failed removal may already have dropped the entry, so "not listed" is no reason for a
    // warning.
    if (!forgot && forgot.error().kind != RegistryError::Kind::notListed)
        warn(QStringLiteral("new wallet entry not taken back: ") + forgot.error().text());
    // From the inside out: "korvo", the wallet's folder, then the folder above it. Each goes only
    // if it is empty, so a parent that still holds something else stays.
    QDir().rmdir(config.dataDir + QStringLiteral("/korvo"));
    QDir().rmdir(config.dataDir);
    QDir().rmdir(QFileInfo(config.dataDir).path());
}

// Shared by creating and restoring. With no phrase the service makes one, and its words are
// returned to be shown; with a phrase the returned list is empty. A failure in creating the wallet
// or reading its words undoes the entry, folders and meta record. After that point, trouble with
// the list is only logged, because the wallet already exists.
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
    // A blank name is stored as null, which the readers of "name" pass over because they ask for a
    // string.
    fresh.value["name"] = label.isEmpty() ? nlohmann::ordered_json() : nlohmann::ordered_json(label.toStdString());
    fresh.value["created"] = in_.clock->now().toSecsSinceEpoch();
    // The caller's fields come last and win over the ones set above.
    for (auto it = values.value.begin(); it != values.value.end(); ++it) fresh.value[it.key()] = it.value();
    // Replaces the whole record, so fields of an earlier wallet under the same key, such as
    // "unlisted" or "opened", do not pass to the new one.
    auto writing = setMeta(key, fresh, true);
    (void)co_await writing;

    // Both facts must be taken before create(), which may make these folders itself; unmakeFirst()
    // relies on them to tell old folders from new.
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
            if (m) {
                words = wordsOf(*m);
                wipe(*m);
            } else {
                // A new wallet whose words cannot be read counts as failed: its owner would never
                // see the phrase needed to restore it.
                failure = m.error();
            }
        }
        // The session is ended on both outcomes, ahead of any undoing that deletes the wallet's
        // files.
        session->dispose();
    }
    if (failure) {
        // No entry means the wallet went into the first folder; otherwise its registry entry has
        // to go as well.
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
        // The registry was usually loaded by newWallet(), before the first wallet existed, so it
        // has to be adopted now. If the load happened only just above, registry() may have adopted
        // it already; byId() then finds the entry.
        auto adopting = adoptFirst(true);
        entry = co_await adopting;
        if (!entry) entry = reg->byId(kLegacyId);
    } else if (!reg) {
        warn(QStringLiteral("wallet list not saved: ") + reg.error->text());
    }
    // Without an entry the remembered choice is cleared, so pick() does not go on naming the
    // wallet selected before.
    lastWalletId_ = entry ? std::optional<QString>(entry->id) : std::nullopt;
    const QString shown = entry ? entry->label : (label.isEmpty() ? QStringLiteral("Main wallet") : label);
    writeWalletTxt(config.dataDir, in_.clock->now().date(), shown, QStringLiteral("mainnet"));

    if (entry && reg) {
        // Words of a new wallet are joined with single spaces, the form mnemonicOf() gives typed
        // words, so a later restore of the same phrase can be recognised by sameWallet().
        const QString text = phrase ? *phrase : words.join(QLatin1Char(' '));
        auto fpReading = phraseFingerprintOf(text);
        const auto phraseFp = co_await fpReading;
        if (phraseFp) {
            auto setting = reg->setPhraseFingerprint(entry->id, *phraseFp);
            auto r = co_await setting;
            if (!r) warn(QStringLiteral("wallet list not saved: ") + r.error().text());
        }
        // Stored apart from the phrase fingerprint: if one cannot be made or saved, the other is
        // still tried.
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
    // Checked before make(), so a short password leaves no entry, folder or record behind.
    if (!passwordLongEnough(password)) co_return fail<QStringList>(refusals::passwordShort);
    auto making = make(name, StoredObject{nlohmann::ordered_json::object()}, std::nullopt, password);
    co_return co_await making;
}

// Gives no phrase, only an error with its own text; the words of a new wallet come from
// createWallet().
DeskTask<QStringList> KorvoDeskWallet::newPhrase() { co_return fail<QStringList>(texts::newPhraseFromCreate); }

DeskTask<void> KorvoDeskWallet::restoreWallet(QString name, QString password, QStringList words,
                                              std::optional<std::int64_t> scanFrom) {
    return restoreFrom(std::move(name), std::move(password), std::move(words), scanFrom, std::nullopt);
}

DeskTask<void> KorvoDeskWallet::restoreWalletFromDay(QString name, QString password, QStringList words,
                                                     std::int64_t estimate, QDateTime day) {
    // An invalid day is dropped, while the estimate is still used as the start of the scan.
    const std::optional<qint64> dayMs = day.isValid() ? std::optional<qint64>(day.toMSecsSinceEpoch()) : std::nullopt;
    return restoreFrom(std::move(name), std::move(password), std::move(words), estimate, dayMs);
}

// Password, phrase and duplicate are checked in that order, and nothing is written until all three
// have passed.
DeskTask<void> KorvoDeskWallet::restoreFrom(QString name, QString password, QStringList words,
                                            std::optional<std::int64_t> scanFrom, std::optional<qint64> dayMs) {
    if (!passwordLongEnough(password)) co_return fail<void>(refusals::passwordShort);
    const QString phrase = mnemonicOf(words);
    if (!bip39PhraseValid(wordsOf(phrase))) co_return fail<void>(refusals::phraseInvalid);
    auto finding = sameWallet(phrase);
    auto same = co_await finding;
    if (!same) co_return std::unexpected(same.error());
    if (*same) {
        // Copied into the lambda because the message is built later, when a language is at hand
        // and the row is gone.
        const QString sameName = (*same)->name;
        co_return std::unexpected(DeskError::l10n(DeskErrorKind::sameWallet, [sameName](const ::AppLocalizations& c) {
            return c.deskErrAlreadyHere(sameName);
        }));
    }
    StoredObject values{nlohmann::ordered_json::object()};
    values.value["scanPending"] = true;
    values.value["historyOffer"] = true;
    if (scanFrom) values.value["scanFrom"] = *scanFrom;
    // The day is kept only beside a scan start. With scanFrom 500 and a day both fields are
    // stored; with a day alone neither is.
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

// Three kinds of answer: an error when the id is not listed, true or false when a stored
// fingerprint could be compared, and empty when the entry holds none.
DeskTask<std::optional<bool>> KorvoDeskWallet::phraseIsOf(QString id, QStringList words) {
    auto finding = entryOf(id);
    auto e = co_await finding;
    if (!e) co_return std::unexpected(e.error());
    const QString phrase = mnemonicOf(words);
    // A stored wallet fingerprint settles the question alone; the phrase fingerprint is looked at
    // only when the entry has no wallet fingerprint.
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

}  // namespace korvo::app::desk::facade

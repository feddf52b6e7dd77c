// The open wallet's contact book as the contact screens show it (favourites
// and when each contact was last paid), the seed records that keep a removed
// built-in contact from coming back, and the settings a history backup
// carries: gathered for an export, and the backup's removed built-in
// contacts applied on import.
#include <algorithm>
#include <map>

#include "backup_settings.hpp"
#include "desk_errors.hpp"
#include "files/queue_turn.hpp"
#include "history/merge.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::facade {

using platform::QueueTurn;

namespace {

using OrderedJson = nlohmann::ordered_json;

/// The built-in contacts the backup's removed list can name: the seeds.
std::optional<history::SeedContact> knownSeed(const QString& id) {
    for (auto& seed : bundledSeedContacts())
        if (seed.id == id) return seed;
    return std::nullopt;
}

bool isDeleted(const OrderedJson& record) {
    auto it = record.find("deleted");
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

/// The contact and its favourite leave the sidecar.
std::function<std::expected<bool, history::MetaStoreError>(history::Meta&)> removal(const QString& id) {
    return [id](history::Meta& m) -> std::expected<bool, history::MetaStoreError> {
        std::erase_if(m.contacts, [&](const history::ContactRec& c) { return c.id == id; });
        m.favourites.erase(id);
        return true;
    };
}

template <typename T>
DeskResult<T> failWith(QString text) {
    return std::unexpected(DeskError::of(std::move(text)));
}

}  // namespace

// ---------------------------------------------------------------- seed records

QCoro::Task<void> KorvoDeskWallet::seedLocked(std::function<QCoro::Task<void>()> work) {
    // Seed work runs one at a time: a record is never written from a stale read.
    const QString turnKey = QStringLiteral("desk.seeds");
    auto waiting = QueueTurn::wait(turnKey);
    co_await waiting;
    QueueTurn turn(turnKey);
    auto running = work();
    co_await running;
}

// ---------------------------------------------------------------- contacts

DeskTask<std::vector<Contact>> KorvoDeskWallet::contacts() {
    const auto store = sidecar();
    if (!store) co_return std::unexpected(store.error());
    const auto& m = (*store)->meta();
    // When each address was last paid or paid from, over the rows the screens show.
    std::map<QString, std::int64_t> lastAt;
    if (entries_) {
        for (const auto& e : history::mergedEntries(*entries_, m)) {
            if (!e.counterparty) continue;
            auto& at = lastAt[*e.counterparty];
            at = std::max(at, e.shownAt);
        }
    }
    auto lastUsedOf = [&](const std::optional<QString>& address) -> std::int64_t {
        if (!address) return 0;
        auto it = lastAt.find(*address);
        return it == lastAt.end() ? 0 : it->second;
    };
    const std::vector<history::ContactRec> saved = historyFile_ ? historyFile_->contacts() : m.contacts;
    std::vector<Contact> out;
    for (const auto& c : saved) {
        Contact::Fields f;
        f.murabox = c.murabox;
        f.http = c.http;
        f.tor = c.tor;
        f.note = c.note;
        f.favourite = m.favourites.contains(c.id);
        const std::int64_t latest = std::max({lastUsedOf(c.murabox), lastUsedOf(c.http), lastUsedOf(c.tor)});
        if (latest > 0) f.lastUsed = QDateTime::fromSecsSinceEpoch(latest);
        out.push_back(Contact::make(c.id, c.name, f));
    }
    co_return out;
}

DeskTask<QString> KorvoDeskWallet::saveContact(Contact contact) {
    const auto store = sidecar();
    if (!store) co_return std::unexpected(store.error());
    if (contact.name.trimmed().isEmpty()) co_return failWith<QString>(QStringLiteral("Not accepted: a contact needs a name"));
    const QString id = contact.id.isEmpty() ? history::randomHexId() : contact.id;
    // The contact and its favourite flag in one write: the favourites are
    // written whether or not the flag changed.
    std::function<std::expected<bool, history::MetaStoreError>(history::Meta&)> change =
        [id, contact](history::Meta& m) -> std::expected<bool, history::MetaStoreError> {
        history::ContactRec rec{id, contact.name.trimmed(), contact.murabox, contact.http, contact.tor, contact.note};
        auto it = std::find_if(m.contacts.begin(), m.contacts.end(), [&](const history::ContactRec& c) { return c.id == id; });
        if (it != m.contacts.end()) *it = rec;
        else m.contacts.push_back(rec);
        if (contact.favourite) m.favourites.insert(id);
        else m.favourites.erase(id);
        return true;
    };
    auto changing = changeSidecar(*store, change);
    auto r = co_await changing;
    if (!r) co_return failWith<QString>(QStringLiteral("Disk error: ") + r.error().message);
    changed();
    co_return id;
}

DeskTask<void> KorvoDeskWallet::deleteContact(QString id) {
    const auto store = sidecar();
    if (!store) co_return std::unexpected(store.error());
    auto change = removal(id);
    auto changing = changeSidecar(*store, change);
    auto r = co_await changing;
    if (!r) co_return failWith<void>(QStringLiteral("Disk error: ") + r.error().message);

    // A contact made from a seed: its seed is locked, so seeding never adds it again.
    auto forgetting = forgetSeedOf(id);
    co_await forgetting;
    changed();
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- settings backup

DeskTask<DeskBackupSettings> KorvoDeskWallet::backupSettings() {
    const std::optional<QString> openId = openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    const WalletId id = DeskStore::keyIdOf(openId);
    const QString key = metaKeyOf(openId);

    auto readingMeta = meta(key);
    const StoredObject record = co_await readingMeta;
    std::chrono::seconds expiry = kBackupDefaultExpiry;
    if (auto it = record.value.find("invoiceExpirySecs"); it != record.value.end() && it->is_number_integer()) {
        const auto secs = it->get<std::int64_t>();
        if (secs > 0) expiry = std::min(std::chrono::seconds(secs), std::chrono::seconds(172'800));
    }

    auto readingSettings = store_.settings();
    auto stored = co_await readingSettings;
    if (!stored) co_return failWith<DeskBackupSettings>(stored.error().message);
    settings_ = *stored;
    auto readingAutostart = store_.autostart(id);
    auto autostart = co_await readingAutostart;
    if (!autostart) co_return failWith<DeskBackupSettings>(autostart.error().message);
    DeskSettings s = settings_;
    s.muraboxAutostart = autostart->murabox;
    s.torAutostart = autostart->tor;

    const auto host = settings::hostSettings();
    if (!host) co_return failWith<DeskBackupSettings>(host.error().message);
    auto readingPrefs = store_.outputPrefs(id);
    auto prefs = co_await readingPrefs;
    if (!prefs) co_return failWith<DeskBackupSettings>(prefs.error().message);

    auto readingSeeds = seedRecords(key);
    const OrderedJson seeds = co_await readingSeeds;
    QStringList deleted;
    for (auto it = seeds.begin(); it != seeds.end(); ++it) {
        if (it->is_object() && isDeleted(*it)) deleted << QString::fromStdString(it.key());
    }

    DeskBackupSettings out;
    out.current = deskBackupMap(s, *host, expiry, *prefs, deleted);
    out.defaults = deskBackupMap(DeskSettings{}, settings::shippedHostSettings().value_or(*host), kBackupDefaultExpiry,
                                 OutputPrefs{}, {});
    co_return out;
}

DeskTask<void> KorvoDeskWallet::restoreBackupItems(QStringList ids) {
    if (ids.isEmpty() || !session_) co_return DeskResult<void>{};
    const core::SessionPtr session = session_;
    const QString key = metaKeyOf(openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt);
    std::function<QCoro::Task<void>()> apply = [this, session, key, ids]() -> QCoro::Task<void> {
        if (session_.get() != session.get()) co_return;
        auto reading = seedRecords(key);
        auto seeds = co_await reading;
        bool marked = false;
        for (const QString& id : ids) {
            const auto seed = knownSeed(id);
            const std::string name = id.toStdString();
            if (!seed) continue;
            auto at = seeds.find(name);
            const bool hasRecord = at != seeds.end() && at->is_object();
            if (hasRecord && isDeleted(*at)) continue;
            OrderedJson record = OrderedJson::object();
            if (!hasRecord) {
                record["contact"] = nullptr;
                record["name"] = seed->name.toStdString();
                record["address"] = seed->address.toStdString();
                record["note"] = seed->note.toStdString();
            } else {
                record = *at;
                // The contact made from the seed goes too, unless the user changed it.
                const QString contactId = seedRecordText(record, "contact");
                if (!contactId.isEmpty() && history_ && session_.get() == session.get()) {
                    const auto& saved = history_->meta().contacts;
                    auto c = std::find_if(saved.begin(), saved.end(),
                                          [&](const history::ContactRec& x) { return x.id == contactId; });
                    if (c != saved.end() && seedUntouched(record, *c)) {
                        auto change = removal(contactId);
                        auto changing = changeSidecar(history_, change);
                        auto removed = co_await changing;
                        if (!removed)
                            platform::logWarn(QStringLiteral("desk"), QStringLiteral("seeded contact not removed: ") +
                                                                          removed.error().message);
                    }
                }
            }
            record["deleted"] = true;
            seeds[name] = std::move(record);
            marked = true;
        }
        if (!marked || session_.get() != session.get()) co_return;
        StoredObject v{OrderedJson::object()};
        v.value["seeds"] = seeds;
        auto writing = setMeta(key, v);
        auto written = co_await writing;
        if (!written) platform::logWarn(QStringLiteral("desk"), QStringLiteral("seed records not kept: ") + written.error().message);
    };
    auto locking = seedLocked(apply);
    co_await locking;
    changed();
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade

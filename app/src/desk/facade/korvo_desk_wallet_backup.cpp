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
#include "korvo_desk_wallet_shown.hpp"
#include "log/app_log.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::facade {

using platform::QueueTurn;

namespace {

using OrderedJson = nlohmann::ordered_json;

/// The built-in contacts the backup's removed list can name: the seeds.
std::optional<history::SeedContact> knownSeed(const QString& id) {
    // A linear scan of the bundled list. An id that matches no seed gives nullopt, which
    // restoreBackupItems takes as a reason to skip it.
    for (auto& seed : bundledSeedContacts())
        if (seed.id == id) return seed;
    return std::nullopt;
}

// Only a real JSON true counts. A missing field, null, the number 1 or the string "true" all read
// as not deleted, and the type test comes before get so that a field of another type cannot throw.
bool isDeleted(const OrderedJson& record) {
    auto it = record.find("deleted");
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

template <typename T>
DeskResult<T> failWith(QString text) {
    return std::unexpected(DeskError::of(std::move(text)));
}

}  // namespace

// ---------------------------------------------------------------- contacts

DeskTask<std::vector<Contact>> KorvoDeskWallet::contacts() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // When each address was last paid or paid from, over the rows the screens show.
    std::map<QString, std::int64_t> lastAt;
    // With no entries loaded the map stays empty, so the contacts are still listed, just without a
    // last-used time.
    if (entries_) {
        auto building = shownRows();
        const RowsPtr shown = co_await building;
        for (const auto& e : shown->entries) {
            if (!e.counterparty) continue;
            // The first sight of an address inserts 0, and max then keeps the newest time whatever
            // order the rows come in: 1000, 3000, 2000 ends at 3000.
            auto& at = lastAt[*e.counterparty];
            at = std::max(at, e.shownAt);
        }
    }
    // 0 stands for "never used", both for an address the contact lacks and for one that no row
    // mentions.
    auto lastUsedOf = [&](const std::optional<QString>& address) -> std::int64_t {
        if (!address) return 0;
        auto it = lastAt.find(*address);
        return it == lastAt.end() ? 0 : it->second;
    };
    // A lock while the rows were built leaves this session's history at its last state.
    const auto stars = (*session)->favouriteContacts();
    std::vector<Contact> out;
    for (const auto& c : (*session)->contacts()) {
        Contact::Fields f;
        f.murabox = c.murabox;
        f.http = c.http;
        f.tor = c.tor;
        f.note = c.note;
        // The star is not part of the contact record; it is matched by contact id against the
        // session's favourites.
        f.favourite = std::find(stars.begin(), stars.end(), c.id) != stars.end();
        // A contact can be paid at any of its three addresses, so the newest one counts: 0, 1700
        // and 1500 give 1700. If all three are 0, lastUsed stays unset rather than showing the
        // epoch.
        const std::int64_t latest = std::max({lastUsedOf(c.murabox), lastUsedOf(c.http), lastUsedOf(c.tor)});
        if (latest > 0) f.lastUsed = QDateTime::fromSecsSinceEpoch(latest);
        out.push_back(Contact::make(c.id, c.name, f));
    }
    co_return out;
}

DeskTask<QString> KorvoDeskWallet::saveContact(Contact contact) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // The contact goes to the address book, its star to this wallet's history.
    auto saving = (*session)->saveContact(
        history::ContactRec{contact.id, contact.name, contact.murabox, contact.http, contact.tor, contact.note});
    auto saved = co_await saving;
    if (!saved) co_return std::unexpected(deskError(saved.error()));
    // The star is set under the id that the save returned, not the one passed in, so the save has
    // to come first.
    auto starring = (*session)->setFavouriteContact(saved->id, contact.favourite);
    auto starred = co_await starring;
    if (!starred) co_return std::unexpected(deskError(starred.error()));
    changed();
    co_return saved->id;
}

DeskTask<void> KorvoDeskWallet::deleteContact(QString id) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // The history drops the contact's star with it.
    auto deleting = (*session)->deleteContact(id);
    auto deleted = co_await deleting;
    if (!deleted) co_return std::unexpected(deskError(deleted.error()));

    // A contact made from a seed: its seed is locked, so seeding never adds it again.
    auto forgetting = seeds_.forgetSeedOf(id);
    // Reached only once the contact is really gone; a failed delete returns above and leaves its
    // seed as it was.
    co_await forgetting;
    changed();
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- settings backup

DeskTask<DeskBackupSettings> KorvoDeskWallet::backupSettings() {
    // The wallet's id and key are taken before the first co_await, so the later reads keep to one
    // wallet even if the open entry changes meanwhile.
    const std::optional<QString> openId = openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    const WalletId id = DeskStore::keyIdOf(openId);
    const QString key = metaKeyOf(openId);

    auto readingMeta = meta(key);
    const StoredObject record = co_await readingMeta;
    std::chrono::seconds expiry = kBackupDefaultExpiry;
    if (auto it = record.value.find("invoiceExpirySecs"); it != record.value.end() && it->is_number_integer()) {
        const auto secs = it->get<std::int64_t>();
        // Zero and negative values leave the default in place, and larger ones are capped at
        // 172800 seconds, two days: 3600 stays 3600, 604800 becomes 172800.
        if (secs > 0) expiry = std::min(std::chrono::seconds(secs), std::chrono::seconds(172'800));
    }

    auto readingSettings = store_.settings();
    auto stored = co_await readingSettings;
    if (!stored) co_return failWith<DeskBackupSettings>(stored.error().message);
    settings_ = *stored;
    auto readingAutostart = store_.autostart(id);
    auto autostart = co_await readingAutostart;
    if (!autostart) co_return failWith<DeskBackupSettings>(autostart.error().message);
    // Autostart is read per wallet, so it is laid over a copy; settings_ keeps what the store
    // returned.
    DeskSettings s = settings_;
    s.muraboxAutostart = autostart->murabox;
    s.torAutostart = autostart->tor;

    const auto host = settings::hostSettings();
    if (!host) co_return failWith<DeskBackupSettings>(host.error().message);
    auto readingPrefs = store_.outputPrefs(id);
    auto prefs = co_await readingPrefs;
    if (!prefs) co_return failWith<DeskBackupSettings>(prefs.error().message);

    auto readingSeeds = seeds_.seedRecords(key);
    const OrderedJson seeds = co_await readingSeeds;
    QStringList deleted;
    // The records are keyed by seed id, so the key itself is what goes into the removed list.
    for (auto it = seeds.begin(); it != seeds.end(); ++it) {
        if (it->is_object() && isDeleted(*it)) deleted << QString::fromStdString(it.key());
    }

    DeskBackupSettings out;
    out.current = deskBackupMap(s, *host, expiry, *prefs, deleted);
    // Built by the same function as the current values, so the two maps can be set side by side.
    // If the shipped host settings can't be read, the current ones stand in and the host values
    // then show no difference.
    out.defaults = deskBackupMap(DeskSettings{}, settings::shippedHostSettings().value_or(*host), kBackupDefaultExpiry,
                                 OutputPrefs{}, {});
    co_return out;
}

DeskTask<void> KorvoDeskWallet::restoreBackupItems(QStringList ids) {
    if (ids.isEmpty() || !session_) co_return DeskResult<void>{};
    // This copy of the pointer keeps the session alive across the waits, and comparing it with
    // session_ shows whether the wallet was locked or switched in the meantime.
    const core::SessionPtr session = session_;
    const QString key = metaKeyOf(openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt);
    // Handed to seedLocked instead of being run directly, because it reads all the records,
    // changes some and writes the whole set back; another seed change in between would be lost.
    std::function<QCoro::Task<void>()> apply = [this, session, key, ids]() -> QCoro::Task<void> {
        if (session_.get() != session.get()) co_return;
        auto reading = seeds_.seedRecords(key);
        auto seeds = co_await reading;
        bool marked = false;
        for (const QString& id : ids) {
            const auto seed = knownSeed(id);
            const std::string name = id.toStdString();
            if (!seed) continue;
            auto at = seeds.find(name);
            const bool hasRecord = at != seeds.end() && at->is_object();
            // Already marked, so there is nothing to do. This also covers an id listed twice,
            // since the first pass has set the mark in seeds.
            if (hasRecord && isDeleted(*at)) continue;
            OrderedJson record = OrderedJson::object();
            // This wallet has no usable record of the seed, so one is made from the bundled data
            // with a null contact. It exists to carry the deleted mark.
            if (!hasRecord) {
                record["contact"] = nullptr;
                record["name"] = seed->name.toStdString();
                record["address"] = seed->address.toStdString();
                record["note"] = seed->note.toStdString();
            } else {
                record = *at;
                // The contact made from the seed goes too, unless the user changed it.
                const QString contactId = seedRecordText(record, "contact");
                // Checked again on each pass, because the delete below suspends and the session
                // may have changed since the previous id.
                if (!contactId.isEmpty() && session_.get() == session.get()) {
                    const auto saved = session->contacts();
                    auto c = std::find_if(saved.begin(), saved.end(),
                                          [&](const history::ContactRec& x) { return x.id == contactId; });
                    if (c != saved.end() && seedUntouched(record, *c)) {
                        // The history drops its star with it.
                        auto deleting = session->deleteContact(contactId);
                        auto removed = co_await deleting;
                        // A failed removal is only logged; the seed is still marked deleted below.
                        if (!removed)
                            platform::logWarn(QStringLiteral("desk"),
                                              QStringLiteral("seeded contact not removed: ") + removed.error().text());
                    }
                }
            }
            record["deleted"] = true;
            seeds[name] = std::move(record);
            marked = true;
        }
        // Nothing is written when no record changed, or when the session was replaced while
        // contacts were being deleted.
        if (!marked || session_.get() != session.get()) co_return;
        StoredObject v{OrderedJson::object()};
        // Holds every record that was read, not just the ones marked here.
        v.value["seeds"] = seeds;
        auto writing = setMeta(key, v);
        auto written = co_await writing;
        if (!written)
            platform::logWarn(QStringLiteral("desk"),
                              QStringLiteral("seed records not kept: ") + written.error().message);
    };
    // The lambda's captures live in the closure object, not in its coroutine frame, so apply stays
    // a named local until the wait below ends.
    auto locking = seeds_.seedLocked(apply);
    co_await locking;
    changed();
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade

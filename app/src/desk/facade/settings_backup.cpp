// The settings a history backup carries, gathered for an export, and the
// backup's removed built-in contacts applied on import.
#include <algorithm>

#include "backup_settings.hpp"
#include "desk_errors.hpp"
#include "facade_settings.hpp"
#include "log/app_log.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::facade {

namespace {

using OrderedJson = nlohmann::ordered_json;

/// The built-in contacts the backup's removed list can name: the seeds.
std::optional<history::SeedContact> knownSeed(const QString& id) {
    for (auto& seed : bundledSeedContacts())
        if (seed.id == id) return seed;
    return std::nullopt;
}

// A missing or non-boolean "deleted" counts as not deleted, so a malformed flag leaves the seed
// active.
bool isDeleted(const OrderedJson& record) {
    auto it = record.find("deleted");
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

template <typename T>
DeskResult<T> failWith(QString text) {
    return std::unexpected(settingsNotRead(text));
}

}  // namespace

// ---------------------------------------------------------------- settings backup

DeskTask<DeskBackupSettings> FacadeSettings::backupSettings() {
    const std::optional<QString> openId = c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt;
    const WalletId id = DeskStore::keyIdOf(openId);
    const QString key = c_.metaKeyOf(openId);

    auto readingMeta = c_.meta(key);
    const StoredObject record = co_await readingMeta;
    std::chrono::seconds expiry = kBackupDefaultExpiry;
    if (auto it = record.value.find("invoiceExpirySecs"); it != record.value.end() && it->is_number_integer()) {
        const auto secs = it->get<std::int64_t>();
        // Zero and negative values keep the default, and larger ones are capped at 172800 seconds
        // (48 hours): a stored 604800 is exported as 172800, a stored 3600 stays 3600.
        if (secs > 0) expiry = std::min(std::chrono::seconds(secs), std::chrono::seconds(172'800));
    }

    auto readingSettings = c_.store_.settings();
    auto stored = co_await readingSettings;
    if (!stored) co_return failWith<DeskBackupSettings>(stored.error().message);
    // Gathering the backup also refreshes the settings held in the shared context, even if a later
    // read here fails.
    c_.settings_ = *stored;
    auto readingAutostart = c_.store_.autostart(id);
    auto autostart = co_await readingAutostart;
    if (!autostart) co_return failWith<DeskBackupSettings>(autostart.error().message);
    // The autostart flags are stored per wallet, so they are laid over a local copy and the shared
    // settings stay without them.
    DeskSettings s = c_.settings_;
    s.muraboxAutostart = autostart->murabox;
    s.torAutostart = autostart->tor;

    const auto host = settings::hostSettings();
    if (!host) co_return failWith<DeskBackupSettings>(host.error().message);
    auto readingPrefs = c_.store_.outputPrefs(id);
    auto prefs = co_await readingPrefs;
    if (!prefs) co_return failWith<DeskBackupSettings>(prefs.error().message);

    auto readingSeeds = seeds_.seedRecords(key);
    const OrderedJson seeds = co_await readingSeeds;
    // Only the ids of deleted seeds are exported; the contact ids inside the records stay behind.
    QStringList deleted;
    for (auto it = seeds.begin(); it != seeds.end(); ++it) {
        if (it->is_object() && isDeleted(*it)) deleted << QString::fromStdString(it.key());
    }

    DeskBackupSettings out;
    out.current = deskBackupMap(s, *host, expiry, *prefs, deleted);
    // If the shipped host settings cannot be had, the current ones stand in, so both maps are then
    // built from the same host settings.
    out.defaults = deskBackupMap(DeskSettings{}, settings::shippedHostSettings().value_or(*host), kBackupDefaultExpiry,
                                 OutputPrefs{}, {});
    co_return out;
}

DeskTask<void> FacadeSettings::restoreBackupItems(QStringList ids) {
    if (ids.isEmpty() || !c_.session_) co_return DeskResult<void>{};
    const core::SessionPtr session = c_.session_;
    const QString key = c_.metaKeyOf(c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt);
    // The captures live in the closure and not in the coroutine's frame. seedLocked keeps its own
    // copy of the function until the work has finished, which keeps them valid across every
    // suspension.
    std::function<QCoro::Task<void>()> apply = [this, session, key, ids]() -> QCoro::Task<void> {
        // Another wallet may have been opened while this waited for its turn, and key belongs to
        // the earlier one. The captured session pointer keeps the old object alive, so a new
        // session cannot reuse its address and pass this comparison.
        if (c_.session_.get() != session.get()) co_return;
        auto reading = seeds_.seedRecords(key);
        auto seeds = co_await reading;
        bool marked = false;
        for (const QString& id : ids) {
            const auto seed = knownSeed(id);
            const std::string name = id.toStdString();
            // An id that names no bundled seed is ignored, so a backup cannot create records of
            // its own.
            if (!seed) continue;
            auto at = seeds.find(name);
            const bool hasRecord = at != seeds.end() && at->is_object();
            // An id listed twice also ends here: the first pass stored its record as deleted.
            if (hasRecord && isDeleted(*at)) continue;
            OrderedJson record = OrderedJson::object();
            // A seed this wallet never had still gets a record. applySeeds skips any record marked
            // deleted, so the seed is not added at a later open. With a null contact, the record
            // claims no existing contact.
            if (!hasRecord) {
                record["contact"] = nullptr;
                record["name"] = seed->name.toStdString();
                record["address"] = seed->address.toStdString();
                record["note"] = seed->note.toStdString();
            } else {
                record = *at;
                // The contact made from the seed goes too, unless the user changed it.
                const QString contactId = seedRecordText(record, "contact");
                if (!contactId.isEmpty() && c_.session_.get() == session.get()) {
                    const auto saved = session->contacts();
                    auto c = std::find_if(saved.begin(), saved.end(),
                                          [&](const history::ContactRec& x) { return x.id == contactId; });
                    if (c != saved.end() && seedUntouched(record, *c)) {
                        // The history drops its star with it.
                        auto deleting = session->deleteContact(contactId);
                        // A failed removal is only logged and the record is still marked, so the
                        // contact stays but no longer follows the seed.
                        auto removed = co_await deleting;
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
        // All ids share one write, and none is made when every id was unknown or already deleted.
        if (!marked || c_.session_.get() != session.get()) co_return;
        StoredObject v{OrderedJson::object()};
        v.value["seeds"] = seeds;
        auto writing = c_.setMeta(key, v, false);
        auto written = co_await writing;
        if (!written)
            platform::logWarn(QStringLiteral("desk"),
                              QStringLiteral("seed records not kept: ") + written.error().message);
    };
    // applySeeds and forgetSeedOf wait for the same turn, so neither can change the records
    // between the read and the write above.
    auto locking = seeds_.seedLocked(apply);
    co_await locking;
    c_.changed();
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade

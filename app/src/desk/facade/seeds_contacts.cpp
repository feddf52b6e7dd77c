// Seed contacts: the contacts the application brings into every wallet (the
// maker's donation contact when the settings give a donation address). Each
// is added once per wallet, or an existing contact with its address is taken
// as it; it follows the seed while the user leaves it untouched, and is never
// added again once the user deleted it. The wallet's meta record keeps one
// record per seed; every change of those records runs under one lock.
#include "desk_errors.hpp"
#include "facade_seeds.hpp"
#include "files/queue_turn.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk::facade {

using platform::QueueTurn;

namespace {

const QString kSeedTurn = QStringLiteral("desk.seeds");

std::optional<QString> addressOf(const history::ContactRec& c) {
    if (c.murabox && !c.murabox->isEmpty()) return c.murabox;
    if (c.tor && !c.tor->isEmpty()) return c.tor;
    if (c.http && !c.http->isEmpty()) return c.http;
    return std::nullopt;
}

}  // namespace

FacadeSeeds::FacadeSeeds(FacadeContext& context, FacadeReceiving& receiving) : c_(context), receiving_(receiving) {}

QString seedRecordText(const nlohmann::ordered_json& o, const char* name) {
    const auto it = o.find(name);
    return it != o.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool seedUntouched(const nlohmann::ordered_json& record, const history::ContactRec& c) {
    if (addressOf(c).value_or(QString()) != seedRecordText(record, "address")) return false;
    if (record.contains("name") && c.name != seedRecordText(record, "name")) return false;
    if (record.contains("note") && c.note.value_or(QString()) != seedRecordText(record, "note")) return false;
    return true;
}

QCoro::Task<nlohmann::ordered_json> FacadeSeeds::seedRecords(QString key) {
    auto reading = c_.meta(key);
    auto m = co_await reading;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const auto it = m.value.find("seeds");
    if (it != m.value.end() && it->is_object())
        for (auto& [id, rec] : it->items())
            if (rec.is_object()) out[id] = rec;
    co_return out;
}

QCoro::Task<void> FacadeSeeds::seedContacts() {
    // The stored public manifest may give a brought seed another address.
    auto seeds = bundledSeedContacts();
    auto reading = cachedWebSeeds();
    const auto cached = co_await reading;
    if (cached) seeds.insert(seeds.end(), cached->begin(), cached->end());
    if (!seeds.empty()) {
        auto applying = applySeeds(std::move(seeds));
        co_await applying;
    }
    // The download is tried once a run, at the first open, and never waited for.
    if (!seedsApplied_) {
        seedsApplied_ = true;
        auto refreshing = refreshWebSeeds();
        (void)refreshing;
    }
}

QCoro::Task<void> FacadeSeeds::applySeeds(std::vector<history::SeedContact> seeds) {
    if (!c_.session_) co_return;
    const auto session = c_.session_;
    // Seeds applied by a download may outlive the facade: nothing is touched once it is gone.
    const std::weak_ptr<int> life = life_;
    const QString key = c_.metaKeyOf(c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt);
    auto waiting = QueueTurn::wait(kSeedTurn);
    co_await waiting;
    QueueTurn turn(kSeedTurn);
    if (life.expired() || c_.session_.get() != session.get()) co_return;
    // A later seed of an id replaces an earlier one.
    std::vector<history::SeedContact> byId;
    for (auto& seed : seeds) {
        auto same = std::find_if(byId.begin(), byId.end(), [&](const auto& s) { return s.id == seed.id; });
        if (same != byId.end())
            *same = seed;
        else
            byId.push_back(seed);
    }
    auto reading = seedRecords(key);
    auto records = co_await reading;
    if (life.expired() || c_.session_.get() != session.get()) co_return;
    std::set<QString> named;
    for (auto& [id, rec] : records.items())
        if (rec.contains("contact") && rec["contact"].is_string())
            named.insert(QString::fromStdString(rec["contact"].get<std::string>()));
    bool wrote = false;
    for (const auto& seed : byId) {
        const std::string seedId = seed.id.toStdString();
        const auto contacts = session->contacts();
        auto record = [&](const QString& contactId) {
            records[seedId] = {{"contact", contactId.toStdString()},
                               {"name", seed.name.toStdString()},
                               {"address", seed.address.toStdString()},
                               {"note", seed.note.toStdString()},
                               {"deleted", false}};
            named.insert(contactId);
            wrote = true;
        };
        // A new contact (empty id), or the seeded one with the seed's values and its other addresses kept.
        history::ContactRec target{QString(), seed.name, seed.address, std::nullopt, std::nullopt, seed.note};
        if (!records.contains(seedId)) {
            // A contact that already shows the address becomes the seed's, so none is added twice.
            auto same = std::find_if(contacts.begin(), contacts.end(), [&](const history::ContactRec& c) {
                return addressOf(c) == seed.address && !named.contains(c.id);
            });
            if (same != contacts.end()) {
                record(same->id);
                continue;
            }
        } else {
            const auto& rec = records[seedId];
            if (rec.value("deleted", false)) continue;  // the user deleted it
            const QString contactId = seedRecordText(rec, "contact");
            auto c = std::find_if(contacts.begin(), contacts.end(), [&](const auto& x) { return x.id == contactId; });
            if (c == contacts.end()) continue;
            if (!seedUntouched(rec, *c)) continue;  // the user changed it
            if (addressOf(*c) == seed.address && c->name == seed.name && c->note.value_or(QString()) == seed.note)
                continue;
            target = *c;
            target.name = seed.name;
            target.murabox = seed.address;
            target.note = seed.note;
        }
        auto saving = session->saveContact(target);
        auto saved = co_await saving;
        if (life.expired() || c_.session_.get() != session.get()) co_return;
        if (!saved) {
            platform::logWarn(QStringLiteral("desk"),
                              QStringLiteral("seed contacts not applied: ") + saved.error().text());
            co_return;
        }
        record(saved->id);
    }
    if (!wrote || life.expired() || c_.session_.get() != session.get()) co_return;
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["seeds"] = records;
    auto writing = c_.setMeta(key, v, false);
    auto written = co_await writing;
    if (!written)
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("seed contacts not applied: ") + written.error().message);
    if (!life.expired()) c_.changed();
}

QCoro::Task<void> FacadeSeeds::forgetSeedOf(QString contactId) {
    if (!c_.session_) co_return;
    const auto session = c_.session_;
    const std::weak_ptr<int> life = life_;
    const QString key = c_.metaKeyOf(c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt);
    auto waiting = QueueTurn::wait(kSeedTurn);
    co_await waiting;
    QueueTurn turn(kSeedTurn);
    if (life.expired() || c_.session_.get() != session.get()) co_return;
    auto reading = seedRecords(key);
    auto records = co_await reading;
    bool hit = false;
    for (auto& [id, rec] : records.items())
        if (seedRecordText(rec, "contact") == contactId && !rec.value("deleted", false)) {
            rec["deleted"] = true;
            hit = true;
        }
    if (!hit || life.expired() || c_.session_.get() != session.get()) co_return;
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["seeds"] = records;
    auto writing = c_.setMeta(key, v, false);
    auto written = co_await writing;
    if (!written)
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("seed record not kept: ") + written.error().message);
}

// ---------------------------------------------------------------- seed records

QCoro::Task<void> FacadeSeeds::seedLocked(std::function<QCoro::Task<void>()> work) {
    // Seed work runs one at a time: a record is never written from a stale read.
    const QString turnKey = QStringLiteral("desk.seeds");
    auto waiting = QueueTurn::wait(turnKey);
    co_await waiting;
    QueueTurn turn(turnKey);
    auto running = work();
    co_await running;
}

}  // namespace korvo::app::desk::facade

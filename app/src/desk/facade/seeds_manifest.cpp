// The maker's signed public manifest: downloaded at most once a run, and
// then only when no copy was accepted in the last week and no try was made
// in the last day. The last accepted copy is kept in the desktop store and
// checked again at every wallet open. Two of its contents are used: the
// onion routes of the maker's Tor-only hosts, for the application and every
// wallet session, and the donation address of the seed contacts the
// application brings. Nothing here reaches the user; failures are logged.
#include <chrono>

#include "desk_update.hpp"
#include "facade_seeds.hpp"
#include "http_client.hpp"
#include "log/app_log.hpp"
#include "settings/settings_globals.hpp"
#include "socks_client.hpp"

namespace korvo::app::desk::facade {

namespace {

const QString kTag = QStringLiteral("desk");
const QString kTesselKey = QStringLiteral("desk.tesselPublic");
constexpr qint64 kFreshForMs = 7LL * 24 * 3600 * 1000;
constexpr qint64 kTryAgainAfterMs = 24LL * 3600 * 1000;
constexpr qint64 kMaxBytes = 65536;

void notRead(const QString& why) { platform::logInfo(kTag, QStringLiteral("tessel.json not read: ") + why); }

/// A stored time lying 0 or more and less than `span` ms before `now`; a time in the future is not recent.
bool recent(const nlohmann::ordered_json& object, const char* name, qint64 now, qint64 span) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return false;
    const qint64 since = now - it->get<qint64>();
    return since >= 0 && since < span;
}

}  // namespace

std::vector<history::SeedContact> seedContactsFrom(const platform::TesselPublic& manifest,
                                                   const std::function<bool(const QString&)>& isAddress) {
    // A manifest can move a seed contact the application brings, never add one.
    const auto brought = bundledSeedContacts();
    std::vector<history::SeedContact> out;
    for (const auto& d : manifest.donationsFor()) {
        const auto own = std::find_if(brought.begin(), brought.end(), [&](const auto& s) { return s.id == d.id; });
        if (own == brought.end()) continue;
        if (std::any_of(out.begin(), out.end(), [&](const auto& s) { return s.id == d.id; })) continue;
        const QString address = d.address.trimmed();
        if (!isAddress(address)) continue;
        out.push_back(history::SeedContact{d.id, own->name, address, own->note});
    }
    return out;
}

platform::OnionDirectory& FacadeSeeds::onionDirectory() {
    if (!onions_) onions_ = std::make_shared<platform::OnionDirectory>();
    return *onions_;
}

void FacadeSeeds::applyOnions(const core::SessionPtr& session) {
    if (!session) return;
    auto set = session->setOnionRoutes(platform::onionRoutesOf(onionDirectory()));
    if (!set) {
        const QString kind = set.error().what == core::AppError::What::wallet
                                 ? core::walletErrorKindName(set.error().wallet.kind)
                                 : set.error().text();
        platform::logWarn(kTag, QStringLiteral("onion routes not set: ") + kind);
    }
}

void FacadeSeeds::adoptManifest(const platform::TesselPublic& manifest) {
    onionDirectory().adopt(manifest);
    // The application's own Tor connections take the same routes.
    const std::shared_ptr<platform::OnionDirectory> directory = onions_;
    // A host the manifest leaves out keeps the route the configuration gives it.
    net::TorNet::onionOf = [directory](const QString& host, int port) -> std::optional<net::OnionRecord> {
        const auto route = directory->onionFor(host, port);
        if (!route) return net::torBuiltInOnion(host, port);
        return net::OnionRecord{route->onion, static_cast<int>(route->onionPort), route->tls};
    };
    applyOnions(c_.session_);
}

void FacadeSeeds::takeConfiguredKeyring() {
    const auto settings = settings::hostSettings();
    if (!settings) return;
    keyring_ = deskUpdateKeyring(settings->config());
}

QCoro::Task<QSet<QString>> FacadeSeeds::updateRevoked() {
    auto reading = c_.store_.readJson(kUpdateStateKey);
    auto stored = co_await reading;
    if (!stored || !*stored) co_return QSet<QString>{};
    const auto state = platform::ManifestState::fromJson((*stored)->value);
    co_return state ? QSet<QString>(state->revoked) : QSet<QString>{};
}

QCoro::Task<std::optional<std::vector<history::SeedContact>>> FacadeSeeds::cachedWebSeeds() {
    if (webSeeds_) {
        // Accepted in this run: a wallet opened since takes its routes too.
        if (onions_ && onions_->adoptedRoutes()) applyOnions(c_.session_);
        co_return std::optional<std::vector<history::SeedContact>>(webSeeds_);
    }
    auto settings = settings::hostSettings();
    if (!keyring_ || !settings) co_return std::nullopt;
    auto reading = c_.store_.readJson(kTesselKey);
    auto stored = co_await reading;
    if (!stored || !*stored || !(*stored)->value.is_object()) co_return std::nullopt;
    const nlohmann::json copy = (*stored)->value;
    const auto envelope = copy.find("envelope");
    const auto state = copy.contains("state") ? platform::ManifestState::fromJson(copy["state"]) : std::nullopt;
    if (envelope == copy.end() || !envelope->is_string() || !state) co_return std::nullopt;
    auto revoking = updateRevoked();
    const QSet<QString> revoked = co_await revoking;
    const auto manifest = platform::loadCachedTesselPublic(QString::fromStdString(envelope->get<std::string>()),
                                                           revoked, *keyring_, *state, settings->config());
    if (!manifest) co_return std::nullopt;
    adoptManifest(*manifest);
    co_return seedContactsFrom(*manifest, [this](const QString& t) { return receiving_.isMuraboxAddress(t); });
}

QCoro::Task<std::optional<QString>> FacadeSeeds::fetchSeeds(QUrl uri) {
    if (seedFetch) {
        auto fetching = seedFetch(uri);
        co_return co_await fetching;
    }
    auto getting = net::httpGet(uri, {}, std::chrono::seconds(5), kMaxBytes);
    auto answer = co_await getting;
    if (!answer) {
        // Not reachable is no news; a download that ran out of time is.
        if (answer.error().kind == net::NetError::Kind::timeout) notRead(QStringLiteral("NetError (timeout)"));
        co_return std::nullopt;
    }
    if (answer->status != 200) co_return std::nullopt;
    co_return QString(answer->body);
}

QCoro::Task<void> FacadeSeeds::refreshWebSeeds() {
    const std::weak_ptr<int> life = life_;
    auto reading = c_.store_.readJson(kTesselKey);
    auto read = co_await reading;
    if (life.expired()) co_return;
    // A stored copy that cannot be read is never written over.
    if (!read) {
        notRead(QStringLiteral("SecretStoreError"));
        co_return;
    }
    nlohmann::ordered_json stored = nlohmann::ordered_json::object();
    if (*read && (*read)->value.is_object()) stored = nlohmann::ordered_json::parse((*read)->value.dump());
    const qint64 now = c_.in_.clock->now().toMSecsSinceEpoch();
    if (recent(stored, "at", now, kFreshForMs) || recent(stored, "tried", now, kTryAgainAfterMs)) co_return;
    stored["tried"] = now;
    auto marking = c_.store_.writeJson(kTesselKey, stored);
    auto marked = co_await marking;
    if (life.expired()) co_return;
    if (!marked) {
        notRead(QStringLiteral("SecretStoreError"));
        co_return;
    }
    auto settings = settings::hostSettings();
    if (!settings) {
        notRead(QStringLiteral("SettingsStateError"));
        co_return;
    }
    const auto address = settings->config().optionalText(QStringLiteral("support.signed_file"));
    if (!address || address->trimmed().isEmpty()) co_return;
    // Without the maker's keys nothing could be accepted: no request is made.
    if (!keyring_) {
        platform::logInfo(kTag, QStringLiteral("tessel.json not used: ") +
                                    platform::rejectReasonName(platform::RejectReason::unknownKey));
        co_return;
    }
    auto fetching = fetchSeeds(QUrl(address->trimmed()));
    const auto body = co_await fetching;
    if (life.expired() || !body) co_return;
    const auto state = stored.contains("state") ? platform::ManifestState::fromJson(stored["state"]) : std::nullopt;
    auto revoking = updateRevoked();
    const QSet<QString> revoked = co_await revoking;
    if (life.expired()) co_return;
    auto verified =
        platform::verifyTesselPublic(*body, revoked, *keyring_, c_.in_.clock->now().toUTC(), state, settings->config());
    if (const auto* reason = std::get_if<platform::RejectReason>(&verified)) {
        platform::logInfo(kTag, QStringLiteral("tessel.json not used: ") + platform::rejectReasonName(*reason));
        co_return;
    }
    const auto& accepted = std::get<platform::Accepted<platform::TesselPublic>>(verified);
    nlohmann::ordered_json kept = {
        {"at", now}, {"tried", now}, {"envelope", body->toStdString()}, {"state", accepted.state.toJson()}};
    auto keeping = c_.store_.writeJson(kTesselKey, kept);
    auto written = co_await keeping;
    if (life.expired()) co_return;
    if (!written) {
        notRead(QStringLiteral("SecretStoreError"));
        co_return;
    }
    adoptManifest(accepted.payload);
    webSeeds_ = seedContactsFrom(accepted.payload, [this](const QString& t) { return receiving_.isMuraboxAddress(t); });
    auto seeds = bundledSeedContacts();
    seeds.insert(seeds.end(), webSeeds_->begin(), webSeeds_->end());
    auto applying = applySeeds(std::move(seeds));
    co_await applying;
}

}  // namespace korvo::app::desk::facade

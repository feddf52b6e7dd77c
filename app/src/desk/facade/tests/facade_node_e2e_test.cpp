// Node choice and the maker's public manifest through the facade over the
// real core and the node stand-in: the built-in node's fallback decisions,
// applied once the wallet is idle and only the newest, and the signed public
// manifest downloaded, kept, checked again at the next run and refused when
// signed by an unknown key. Also, over a service without a core: the status
// site's nodes in the node list, and a failed start of the built-in node at
// start-up shown until the node moves on.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "qt_print.hpp"

#include "built_in_node.hpp"
#include "desk_clock.hpp"
#include "desk_store.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"
#include "manifest_test_support.hpp"
#include "memory_secret_store.hpp"
#include "net_gate.hpp"
#include "no_core_service.hpp"
#include "node_settings.hpp"
#include "status_directory.hpp"

#include "facade_node_suite.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;
using korvo::app::desk::facade::test_support::NoCore;

namespace {

using app_test::asset;
using app_test::wait;
using test::kPassword;
using test::why;

class NodeChoice : public test::FacadeNodeSuite {};

QStringList logLines() {
    QStringList out;
    auto& sink = dynamic_cast<platform::MemoryLogSink&>(platform::AppLog::sink());
    for (const auto& rec : sink.records()) out << rec.message;
    return out;
}

/// Spins the event loop until `done` holds (at most about 4 s).
bool settles(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QString nodeOf(KorvoDeskWallet& w) {
    auto s = wait(w.status());
    return s ? s->node.url : QString();
}

/// Unlocks with the suite's password; false (and a failure) when it does not open.
bool opens(KorvoDeskWallet& w) {
    auto r = wait(w.unlock(kPassword, false));
    EXPECT_TRUE(r) << why(r);
    return r && *r;
}

DeskTask<void> heldUntil(std::shared_ptr<Gate> gate) {
    co_await Gate::wait(gate);
    co_return DeskResult<void>{};
}

}  // namespace

TEST_F(NodeChoice, FallbackDecisionsMoveTheWalletOnlyWhileTheBuiltInNodeIsOnAndOnlyTheNewestWhenIdle) {
    // The stand-in serves as the built-in node at 127.0.0.1 and as a public node at "localhost".
    const int port = QUrl(nodeUrl()).port();
    const QString builtInUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString publicUrl = QStringLiteral("http://localhost:%1").arg(port);
    ASSERT_EQ(nodeUrl(), builtInUrl);
    QTemporaryDir root;
    node::BuiltInNode builtIn(QStringLiteral(KORVO_MURA_BIN), net::Chain::mainnet, root.path());
    builtIn.ports = [port]() -> std::expected<node::NodePorts, settings::SettingsStateError> {
        return node::NodePorts{port, port + 1};
    };
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/fallback");
    KorvoDeskWallet w(DeskWalletInputs{std::make_shared<core::KorvoWalletService>(secrets), folder, secrets,
                                       [folder] { return folder + QStringLiteral("/Downloads"); }, systemDeskClock(),
                                       [&builtIn] { return &builtIn; }});
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Fallback"), kPassword)));
    ASSERT_TRUE(opens(w));
    ASSERT_EQ(nodeOf(w), builtInUrl);
    platform::AppLog::reset();

    // Another node chosen: a decision moves nothing.
    ASSERT_TRUE(wait(secrets->write(node::builtInNodeSettingKey, QStringLiteral("false"))));
    ASSERT_TRUE(wait(w.applyNodeFallback(publicUrl, true)));
    EXPECT_EQ(nodeOf(w), builtInUrl);

    // The built-in node chosen: a public node while it syncs, then back to it.
    ASSERT_TRUE(wait(secrets->write(node::builtInNodeSettingKey, QStringLiteral("true"))));
    ASSERT_TRUE(wait(w.applyNodeFallback(publicUrl, true)));
    EXPECT_EQ(nodeOf(w), publicUrl);
    EXPECT_TRUE(logLines().contains(QStringLiteral("node fallback on"))) << logLines().join('\n').toStdString();

    // While an operation runs decisions wait; of two, only the newest is applied.
    auto gate = std::make_shared<Gate>();
    const std::function<DeskTask<void>()> work = [gate] { return heldUntil(gate); };
    auto running = w.counted<void>(work);
    auto older = w.applyNodeFallback(std::nullopt, false);
    auto newer = w.applyNodeFallback(publicUrl, true);
    const qint64 opens = w.sessionRevision();
    gate->open();
    ASSERT_TRUE(wait(std::move(running)));
    ASSERT_TRUE(wait(std::move(older)));
    ASSERT_TRUE(wait(std::move(newer)));
    EXPECT_EQ(nodeOf(w), publicUrl);
    EXPECT_EQ(w.sessionRevision(), opens) << "the older decision never reopened the wallet";
    EXPECT_FALSE(logLines().contains(QStringLiteral("node fallback off")));

    // Following the built-in node keeps the decision in force; a decision to wait moves the wallet home.
    ASSERT_TRUE(wait(w.followBuiltInNode()));
    EXPECT_EQ(nodeOf(w), publicUrl);
    ASSERT_TRUE(wait(w.applyNodeFallback(std::nullopt, false)));
    EXPECT_EQ(nodeOf(w), builtInUrl);
    EXPECT_TRUE(logLines().contains(QStringLiteral("node fallback off")));

    // While the built-in node is on, the failover watch moves nothing.
    const qint64 before = w.sessionRevision();
    ASSERT_TRUE(wait(w.useNodeForSession(publicUrl)));
    EXPECT_EQ(w.sessionRevision(), before);
    ASSERT_TRUE(wait(w.lock()));
}

namespace {

// Onion v3 addresses with their checksum: the core refuses any other.
const std::string kRouteA = "rdkdorfqz55kvimcpkg5gm3j2asvogzxtuzfvekka34mkko6newjppid.onion";
const std::string kRouteB = "aeaqcaibaeaqcaibaeaqcaibaeaqcaibaeaqcaibaeaqcaibaea37ead.onion";
const QString kBrought = QStringLiteral("es1111111111111111111111111111111111AAAA@relay.example");

/// The shipped configuration with a donation address, the public file's
/// address and a configured route of the maker's Tor-only relay host.
QString directoryConfig() {
    QString text = asset("app-config.toml");
    text.replace(QStringLiteral("donation = \"\""), QStringLiteral("donation = \"%1\"").arg(kBrought));
    text.replace(QStringLiteral("signed_file = \"\""), QStringLiteral("signed_file = \"https://maker.murarazo.example/tessel.json\""));
    text.replace(QStringLiteral("onion_only_domains = []"), QStringLiteral("onion_only_domains = [\"murarazo.example\"]"));
    text.replace(QStringLiteral("onions = []"),
                 QStringLiteral("onions = [{ host = \"relay.murarazo.example\", port = 443, onion = \"%1\", onion_port = 443, "
                                "tls = true }]")
                     .arg(QString::fromStdString(kRouteA)));
    return text;
}

std::optional<QString> onionOfRelay(KorvoDeskWallet& w) {
    const auto r = w.onionDirectory().onionFor(QStringLiteral("relay.murarazo.example"), 443);
    return r ? std::optional<QString>(r->onion) : std::nullopt;
}

/// The one contact's relay address; "none" when there is no contact, "several" when there are more.
QString seedAddress(KorvoDeskWallet& w) {
    auto book = wait(w.contacts());
    if (!book) return QStringLiteral("not read: ") + book.error().message;
    if (book->size() != 1) return book->empty() ? QStringLiteral("none") : QStringLiteral("several");
    return book->front().murabox.value_or(QStringLiteral("no relay address"));
}

}  // namespace

TEST_F(NodeChoice, ThePublicManifestIsDownloadedOnceKeptCheckedAgainAndRefusedFromAnUnknownKey) {
    struct Restore {
        ~Restore() {
            useConfig(asset("app-config.toml"));
            KorvoDeskWallet::seedFetch = nullptr;
            net::TorNet::onionOf = nullptr;
        }
    } restore;
    platform::SigningKey key, stranger;
    const platform::Keyring ring = platform::keyringOf({{&key, 1}});
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/directory");
    DeskStore store(secrets);
    auto stored = [&] {
        auto r = wait(store.readJson(QStringLiteral("desk.tesselPublic")));
        return r && *r ? nlohmann::json((*r)->value) : nlohmann::json();
    };

    // A first run without the public file's address gives the wallet's own relay address.
    QString relayAddress;
    {
        auto w = facadeIn(folder, secrets);
        ASSERT_TRUE(wait(w->createWallet(QStringLiteral("Directory"), kPassword)));
        ASSERT_TRUE(opens(*w));
        auto a = wait(w->muraboxAddress());
        ASSERT_TRUE(a) << why(a);
        relayAddress = *a;
        ASSERT_TRUE(wait(w->lock()));
        ASSERT_TRUE(wait(store.remove(QStringLiteral("desk.tesselPublic"))));
    }

    nlohmann::json payload = platform::publicPayload();
    const auto stamp = [](const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString(); };
    payload["issued_at"] = stamp(QDateTime::currentDateTimeUtc().addDays(-1));
    payload["expires_at"] = stamp(QDateTime::currentDateTimeUtc().addDays(30));
    payload["donations"] = nlohmann::json::array({{{"id", "tessel"}, {"coin", "mura"}, {"network", "mainnet"},
                                                   {"method", "murabox"}, {"address", relayAddress.toStdString()},
                                                   {"name", "Tessel"}, {"note", "n"}}});
    payload["infrastructure"]["onions"] = nlohmann::json::array({platform::onionEntry("relay.murarazo.example", 443, kRouteB)});
    QString envelope = platform::signedEnvelope(payload.dump(), {&key}, platform::kTesselPublicType);
    int fetches = 0;
    KorvoDeskWallet::seedFetch = [&](QUrl url) -> QCoro::Task<std::optional<QString>> {
        ++fetches;
        EXPECT_EQ(url.toString(), QStringLiteral("https://maker.murarazo.example/tessel.json"));
        co_return std::optional<QString>(envelope);
    };
    useConfig(directoryConfig());

    // Accepted: the manifest's route replaces the configured one, its address the brought seed's.
    {
        auto w = facadeIn(folder, secrets);
        w->setKeyring(ring);
        EXPECT_EQ(onionOfRelay(*w), QString::fromStdString(kRouteA)) << "the configured route before any manifest";
        ASSERT_TRUE(opens(*w));
        ASSERT_TRUE(settles([&] { return seedAddress(*w) == relayAddress; })) << seedAddress(*w).toStdString() << "\n" << logLines().join('\n').toStdString();
        EXPECT_EQ(fetches, 1);
        EXPECT_EQ(onionOfRelay(*w), QString::fromStdString(kRouteB));
        ASSERT_TRUE(net::TorNet::onionOf);
        const auto appRoute = net::TorNet::onionOf(QStringLiteral("Relay.Murarazo.Example"), 443);
        ASSERT_TRUE(appRoute) << "the application's Tor connections take the manifest's route";
        EXPECT_EQ(appRoute->onion, QString::fromStdString(kRouteB));
        const auto kept = stored();
        EXPECT_EQ(kept.value("envelope", ""), envelope.toStdString());
        EXPECT_EQ(kept.value("at", 0LL), kept.value("tried", 1LL));
        EXPECT_TRUE(platform::ManifestState::fromJson(kept["state"]));
        ASSERT_TRUE(wait(w->lock()));
    }

    // The next run downloads nothing (the copy is fresh) and takes the stored copy's routes.
    {
        auto w = facadeIn(folder, secrets);
        w->setKeyring(ring);
        ASSERT_TRUE(opens(*w));
        EXPECT_EQ(onionOfRelay(*w), QString::fromStdString(kRouteB));
        EXPECT_EQ(seedAddress(*w), relayAddress);
        ASSERT_TRUE(wait(w->lock()));
        EXPECT_EQ(fetches, 1);
    }

    // A stored copy from the future counts as no copy; one signed by an unknown key is refused and the stored copy stays.
    auto aged = stored();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    aged["at"] = now + 86'400'000LL;
    aged["tried"] = now - 2 * 86'400'000LL;
    ASSERT_TRUE(wait(store.writeJson(QStringLiteral("desk.tesselPublic"), nlohmann::ordered_json::parse(aged.dump()))));
    envelope = platform::signedEnvelope(payload.dump(), {&stranger}, platform::kTesselPublicType);
    platform::AppLog::reset();
    {
        auto w = facadeIn(folder, secrets);
        w->setKeyring(ring);
        ASSERT_TRUE(opens(*w));
        ASSERT_TRUE(settles([] { return logLines().contains(QStringLiteral("tessel.json not used: unknownKey")); }))
            << logLines().join('\n').toStdString();
        EXPECT_EQ(fetches, 2);
        EXPECT_EQ(stored().value("envelope", ""), aged.value("envelope", "")) << "the stored copy stays";
        EXPECT_GE(stored().value("tried", 0LL), now) << "the attempt is recorded";
        EXPECT_EQ(onionOfRelay(*w), QString::fromStdString(kRouteB)) << "the stored copy still passes its check";
        ASSERT_TRUE(wait(w->lock()));
    }
}

TEST_F(NodeChoice, WhileTheBuiltInNodeSyncsTheWalletUsesThePublicNodeUntilADecisionSendsItHome) {
    QTemporaryDir root;
    node::BuiltInNode builtIn(QStringLiteral(KORVO_MURA_BIN), net::Chain::mainnet, root.path());
    const int api = freePort(), p2p = freePort();
    builtIn.ports = [api, p2p]() -> std::expected<node::NodePorts, settings::SettingsStateError> {
        return node::NodePorts{api, p2p};
    };
    builtIn.freeBytes = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return std::int64_t{1} << 40; };
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/syncing");
    KorvoDeskWallet w(DeskWalletInputs{std::make_shared<core::KorvoWalletService>(secrets), folder, secrets,
                                       [folder] { return folder + QStringLiteral("/Downloads"); }, systemDeskClock(),
                                       [&builtIn] { return &builtIn; }});
    const QString publicUrl = QStringLiteral("http://localhost:%1").arg(QUrl(nodeUrl()).port());
    w.setNodeWhileSyncing([publicUrl]() -> QCoro::Task<std::optional<QString>> { co_return publicUrl; });
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Syncing"), kPassword)));
    ASSERT_TRUE(opens(w));

    auto used = wait(w.useBuiltInNode(true));
    ASSERT_TRUE(used) << why(used);
    EXPECT_EQ(nodeOf(w), publicUrl) << "the public node while the built-in one syncs";
    ASSERT_TRUE(wait(w.applyNodeFallback(std::nullopt, false)));
    EXPECT_EQ(nodeOf(w), builtIn.url()) << "synced: the built-in node";
    ASSERT_TRUE(wait(w.lock()));
    app_test::wait(builtIn.stop());
}

namespace {


/// The status site as the directory reads it: every request gets `answer`,
/// once `hold` opens when one is set.
struct FakeSite {
    int requests{0};
    std::expected<net::HttpReply, net::NetError> answer;
    std::shared_ptr<Gate> hold;
};

QCoro::Task<std::expected<net::HttpReply, net::NetError>> siteAnswer(std::shared_ptr<FakeSite> site) {
    ++site->requests;
    if (auto hold = site->hold) {
        auto held = Gate::wait(hold);
        co_await held;
    }
    std::expected<net::HttpReply, net::NetError> r = site->answer;
    co_return r;
}

/// A directory over the fake site whose own cache never holds a document,
/// so every read of the facade reaches the site.
std::shared_ptr<node::HttpRelayDirectory> directoryOver(std::shared_ptr<FakeSite> site) {
    auto directory = std::make_shared<node::HttpRelayDirectory>();
    directory->get = [site](QUrl, std::chrono::milliseconds) { return siteAnswer(site); };
    directory->clock = [n = 0]() mutable { return std::chrono::steady_clock::time_point(std::chrono::hours(++n)); };
    return directory;
}

net::HttpReply statusDocument(const std::string& endpoint, const std::string& operatorName) {
    const nlohmann::json doc = {{"nodes", {{{"endpoint", endpoint}, {"state", "healthy"}, {"operator", operatorName}}}}};
    return net::HttpReply{200, QString::fromStdString(doc.dump())};
}

std::optional<NodeServer> entryOf(const std::vector<NodeServer>& list, const QString& url) {
    for (const auto& n : list)
        if (n.url == url) return n;
    return std::nullopt;
}

}  // namespace

TEST_F(NodeChoice, TheStatusSitesNodesJoinTheListAtMostEveryFiveMinutesAndFailedReadsKeepThem) {
    struct Restore {
        ~Restore() {
            useConfig(asset("app-config.toml"));
            node::StatusSiteSwitch::instance().setOn(true);
        }
    } restore;
    QString config = asset("app-config.toml");
    const QString noSite = QStringLiteral("[status]\ndirectory = \"\"");
    ASSERT_TRUE(config.contains(noSite));
    config.replace(noSite, QStringLiteral("[status]\ndirectory = \"https://status.maker.example/v1/status.json\""));
    useConfig(config);
    const auto limit = settings::hostSettings()->config().seconds(QStringLiteral("node.check_timeout_s"));
    ASSERT_GT(limit.count(), 0);

    const QString other = QStringLiteral("https://node.other.example");
    auto site = std::make_shared<FakeSite>();
    site->answer = statusDocument("https://node.other.example:443/", "Other Nodes");
    auto clock = std::make_shared<ManualDeskClock>();
    auto secrets = std::make_shared<MemorySecretStore>();
    KorvoDeskWallet w(DeskWalletInputs{std::make_shared<NoCore>(), data->path() + QStringLiteral("/statuses"), secrets, {},
                                       clock, {}, directoryOver(site)});
    int changes = 0;
    QObject::connect(&w, &DeskWalletApi::changes, [&] { ++changes; });
    const auto listed = [&] {
        auto list = wait(w.nodes());
        EXPECT_TRUE(list) << why(list);
        return list ? *list : std::vector<NodeServer>{};
    };
    platform::AppLog::reset();

    // The first list reads the site; its node follows the settings' own, named after its operator.
    (void)listed();
    ASSERT_TRUE(settles([&] { return changes > 0; }));
    auto list = listed();
    const auto found = entryOf(list, other);
    ASSERT_TRUE(found) << "the status site's node is listed";
    EXPECT_EQ(found->name, QStringLiteral("Other Nodes"));
    EXPECT_EQ(found->operatorName, QStringLiteral("Other Nodes"));
    EXPECT_FALSE(found->own);
    EXPECT_EQ(list.front().url, nodeUrl()) << "the settings' public node first";
    EXPECT_EQ(site->requests, 1);

    // Within five minutes no list reads it again.
    clock->advance(std::chrono::seconds(299));
    (void)listed();
    EXPECT_EQ(site->requests, 1);

    // A read that fails keeps the statuses read before and says what failed.
    struct Failure {
        const char* name;
        std::expected<net::HttpReply, net::NetError> answer;
        QString line;
    };
    const std::vector<Failure> failures{
        {"no connection", std::unexpected(net::NetError::io(QStringLiteral("connection refused"))), QStringLiteral("node directory: NetError")},
        {"an answer other than 200", net::HttpReply{503, {}}, QStringLiteral("node directory: NetError")},
        {"a document without nodes", net::HttpReply{200, QStringLiteral("{}")}, QStringLiteral("node directory: StatusDocError")},
    };
    for (const auto& f : failures) {
        clock->advance(std::chrono::seconds(300));
        platform::AppLog::reset();
        site->answer = f.answer;
        const int before = site->requests;
        list = listed();
        EXPECT_TRUE(settles([&] { return logLines().contains(f.line); })) << f.name << ": " << logLines().join('\n').toStdString();
        EXPECT_EQ(site->requests, before + 1) << f.name;
        EXPECT_TRUE(entryOf(listed(), other)) << f.name << ": the old statuses stay";
    }

    // A read that outlasts node.check_timeout_s ends there; meanwhile no second one starts, and its late answer is dropped.
    clock->advance(std::chrono::seconds(300));
    platform::AppLog::reset();
    site->hold = std::make_shared<Gate>();
    site->answer = statusDocument("https://late.example", "Late");
    const int before = site->requests;
    (void)listed();
    (void)listed();
    EXPECT_EQ(site->requests, before + 1) << "one read at a time";
    clock->advance(std::chrono::milliseconds(limit) - std::chrono::milliseconds(1));
    EXPECT_FALSE(logLines().contains(QStringLiteral("node directory: TimeoutException")));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(logLines().contains(QStringLiteral("node directory: TimeoutException"))) << logLines().join('\n').toStdString();
    site->hold->open();
    QCoreApplication::processEvents();
    list = listed();
    EXPECT_FALSE(entryOf(list, QStringLiteral("https://late.example"))) << "an answer after the limit is dropped";
    EXPECT_TRUE(entryOf(list, other));
    EXPECT_EQ(site->requests, before + 1);

    // Switched off, the site's nodes go at once; switched on again, the next list reads it without waiting.
    site->hold.reset();
    site->answer = statusDocument("https://node.other.example", "Other Nodes");
    node::StatusSiteSwitch::instance().setOn(false);
    EXPECT_FALSE(entryOf(listed(), other));
    EXPECT_EQ(site->requests, before + 1) << "nothing is read while it is off";
    node::StatusSiteSwitch::instance().setOn(true);
    (void)listed();
    EXPECT_EQ(site->requests, before + 2);
    EXPECT_TRUE(settles([&] { return entryOf(listed(), other).has_value(); }));
}

TEST_F(NodeChoice, AFailedStartAtStartUpIsTheStartNoticeUntilTheNodeMovesOn) {
    QTemporaryDir root;
    node::BuiltInNode builtIn(QStringLiteral(KORVO_MURA_BIN), net::Chain::mainnet, root.path());
    // The stand-in holds the first API port, so the first start fails.
    int api = QUrl(nodeUrl()).port();
    const int p2p = freePort();
    builtIn.ports = [&api, p2p]() -> std::expected<node::NodePorts, settings::SettingsStateError> {
        return node::NodePorts{api, p2p};
    };
    builtIn.freeBytes = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return std::int64_t{1} << 40; };
    auto secrets = std::make_shared<MemorySecretStore>();
    KorvoDeskWallet w(DeskWalletInputs{std::make_shared<NoCore>(), data->path() + QStringLiteral("/notice"), secrets, {},
                                       systemDeskClock(), [&builtIn] { return &builtIn; }});
    int changes = 0;
    QObject::connect(&w, &DeskWalletApi::changes, [&] { ++changes; });
    EXPECT_FALSE(w.startNotice());
    platform::AppLog::reset();

    auto started = wait(builtIn.start());
    ASSERT_FALSE(started);
    ASSERT_EQ(started.error().failure, node::NodeFailure::portInUse);
    w.builtInNodeNotStarted(started.error());
    EXPECT_EQ(w.startNotice(), QStringLiteral("Local node not started: port %1 is used by another program").arg(api));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(logLines().contains(QStringLiteral("built-in node did not start: NodeFailure.portInUse")))
        << logLines().join('\n').toStdString();
    EXPECT_EQ(builtIn.state().kind, node::NodeStatusKind::failed);

    // The node moves on (started on a free port): the notice goes, announced once.
    api = freePort();
    started = wait(builtIn.start());
    ASSERT_TRUE(started) << started.error().message.toStdString();
    EXPECT_FALSE(w.startNotice());
    EXPECT_EQ(changes, 2);
    app_test::wait(builtIn.stop());
}

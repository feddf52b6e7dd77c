// Node choice and the maker's public manifest through the facade over the
// real core and the node stand-in: the built-in node's fallback decisions,
// applied once the wallet is idle and only the newest, and the signed public
// manifest downloaded, kept, checked again at the next run and refused when
// signed by an unknown key; the owed restore scan that the core still wants
// after it ended. Also, over a service without a core: the status site's
// nodes in the node list, the built-in node's start with the application
// and on leaving the offline mode, and a failed start shown until the node
// moves on.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "qt_print.hpp"

#include "built_in_node.hpp"
#include "desk_clock.hpp"
#include "desk_store.hpp"
#include "korvo_desk_wallet.hpp"
#include "l10n/locale_format.h"
#include "log/app_log.hpp"
#include "manifest_test_support.hpp"
#include "net_gate.hpp"
#include "no_core_service.hpp"
#include "node_settings.hpp"
#include "real_desk_start.hpp"
#include "secrets/memory_secret_store.hpp"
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

/// A facade whose sync refreshes through `refreshes` and `failing`: while `failing` is above
/// zero a refresh fails with `error` (the first of them as three blocks come in, when
/// `mineNext`), or with `unreached` answers from what the wallet holds as when the node is not
/// reached; else the session refreshes.
struct FailingRefreshes {
    int refreshes = 0;
    int failing = 0;
    bool mineNext = false;
    bool unreached = false;
    core::WalletError error{core::WalletErrorKind::implausibleNodeData, QStringLiteral("the chain moved")};

    DeskWalletInputs::Refresh hook(std::function<bool(int)> mine) {
        return [this, mine](
                   core::SessionPtr session,
                   std::function<void(const core::RefreshProgress&)> progress) -> QCoro::Task<core::AppResult<void>> {
            ++refreshes;
            if (failing > 0) {
                --failing;
                if (std::exchange(mineNext, false)) {
                    EXPECT_TRUE(mine(3));
                }
                if (unreached) {
                    auto reading = session->summary();
                    auto stored = co_await reading;
                    if (!stored) co_return std::unexpected(stored.error());
                    stored->refreshed = false;
                    progress(core::RefreshProgress{100, QStringLiteral("Could not reach the node"), *stored});
                    co_return core::AppResult<void>{};
                }
                co_return std::unexpected(core::AppError::of(error));
            }
            auto refreshing = session->refresh(std::move(progress));
            co_return co_await refreshing;
        };
    }
};

class NodeChoice : public test::FacadeNodeSuite {
  protected:
    /// A new wallet in the data folder's `name` whose syncs refresh through `r` (and read the
    /// node's tip through `tip`, when given), open and synced once.
    static std::unique_ptr<KorvoDeskWallet> syncedThrough(
        FailingRefreshes& r, const QString& name,
        std::function<QCoro::Task<core::AppResult<core::NodeTip>>(FacadeService, core::WalletConfig)> tip = {});
    /// A built-in node on two free ports of its own, with room enough on disk.
    static void onFreePorts(node::BuiltInNode& builtIn) {
        const auto ports = freePorts<2>();
        const int api = ports[0], p2p = ports[1];
        builtIn.ports = [api, p2p]() -> std::expected<node::NodePorts, settings::SettingsStateError> {
            return node::NodePorts{api, p2p};
        };
        builtIn.freeBytes = [](QString) -> QCoro::Task<std::optional<std::int64_t>> {
            co_return std::int64_t{1} << 40;
        };
    }
    /// The shipped settings with the maker's status site given and switched
    /// on, for as long as it lives; the shipped settings come back after.
    struct StatusSiteOn {
        StatusSiteOn() {
            QString config = app_test::asset("app-config.toml");
            const QString noSite = QStringLiteral("[status]\ndirectory = \"\"");
            EXPECT_TRUE(config.contains(noSite));
            config.replace(noSite,
                           QStringLiteral("[status]\ndirectory = \"https://status.maker.example/v1/status.json\""));
            useConfig(config);
            node::StatusSiteSwitch::instance().setOn(true);
        }
        ~StatusSiteOn() {
            useConfig(app_test::asset("app-config.toml"));
            node::StatusSiteSwitch::instance().setOn(true);
        }
    };
};

QStringList logLines() {
    QStringList out;
    auto& sink = dynamic_cast<platform::MemoryLogSink&>(platform::AppLog::sink());
    for (const auto& rec : sink.records()) out << rec.message;
    return out;
}

/// Runs the event loop until `done` holds, for at most 10 s of real time:
/// file writes on the thread pool (the address book's) take their time.
bool settles(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

QString nodeOf(KorvoDeskWallet& w) {
    auto s = wait(w.nodes().status());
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
    node::BuiltInNode builtIn(QString::fromUtf8(KORVO_MURA_BIN), net::Chain::mainnet, root.path());
    builtIn.ports = [port]() -> std::expected<node::NodePorts, settings::SettingsStateError> {
        return node::NodePorts{port, port + 1};
    };
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/fallback");
    KorvoDeskWallet w(DeskWalletInputs{test::serviceIn(folder, secrets), folder, secrets,
                                       [folder] { return folder + QStringLiteral("/Downloads"); }, systemDeskClock(),
                                       [&builtIn] { return &builtIn; }});
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Fallback"), kPassword)));
    ASSERT_TRUE(opens(w));
    ASSERT_EQ(nodeOf(w), builtInUrl);
    platform::AppLog::reset();

    // Another node chosen: a decision moves nothing.
    ASSERT_TRUE(wait(secrets->write(node::builtInNodeSettingKey, QStringLiteral("false"))));
    ASSERT_TRUE(wait(w.nodes().applyNodeFallback(publicUrl, true)));
    EXPECT_EQ(nodeOf(w), builtInUrl);

    // The built-in node chosen: a public node while it syncs, then back to it.
    ASSERT_TRUE(wait(secrets->write(node::builtInNodeSettingKey, QStringLiteral("true"))));
    ASSERT_TRUE(wait(w.nodes().applyNodeFallback(publicUrl, true)));
    EXPECT_EQ(nodeOf(w), publicUrl);
    EXPECT_TRUE(logLines().contains(QStringLiteral("node fallback on"))) << logLines().join('\n').toStdString();

    // While an operation runs decisions wait; of two, only the newest is applied.
    auto gate = std::make_shared<Gate>();
    const std::function<DeskTask<void>()> work = [gate] { return heldUntil(gate); };
    auto running = w.counted<void>(work);
    auto older = w.nodes().applyNodeFallback(std::nullopt, false);
    auto newer = w.nodes().applyNodeFallback(publicUrl, true);
    const qint64 opens = w.sessionRevision();
    gate->open();
    ASSERT_TRUE(wait(std::move(running)));
    ASSERT_TRUE(wait(std::move(older)));
    ASSERT_TRUE(wait(std::move(newer)));
    EXPECT_EQ(nodeOf(w), publicUrl);
    EXPECT_EQ(w.sessionRevision(), opens) << "the older decision never reopened the wallet";
    EXPECT_FALSE(logLines().contains(QStringLiteral("node fallback off")));

    // Following the built-in node keeps the decision in force; a decision to wait moves the wallet home.
    ASSERT_TRUE(wait(w.nodes().followBuiltInNode()));
    EXPECT_EQ(nodeOf(w), publicUrl);
    ASSERT_TRUE(wait(w.nodes().applyNodeFallback(std::nullopt, false)));
    EXPECT_EQ(nodeOf(w), builtInUrl);
    EXPECT_TRUE(logLines().contains(QStringLiteral("node fallback off")));

    // While the built-in node is on, the failover watch moves nothing.
    const qint64 before = w.sessionRevision();
    ASSERT_TRUE(wait(w.nodes().useNodeForSession(publicUrl)));
    EXPECT_EQ(w.sessionRevision(), before);
    ASSERT_TRUE(wait(w.lock()));

    // With no wallet open a decision is kept for the next open, which reads the public node, not the syncing one.
    ASSERT_TRUE(wait(w.nodes().applyNodeFallback(publicUrl, true)));
    EXPECT_EQ(nodeOf(w), publicUrl);
    auto reopened = wait(w.unlock(kPassword, false));
    ASSERT_TRUE(reopened && *reopened) << why(reopened);
    EXPECT_EQ(nodeOf(w), publicUrl);
    ASSERT_TRUE(wait(w.lock()));
    ASSERT_TRUE(wait(w.nodes().applyNodeFallback(std::nullopt, false)));
    EXPECT_EQ(nodeOf(w), builtInUrl);
}

TEST_F(NodeChoice, ASwitchSavesItsNodeAndRelayFirstEvenWithNoWalletOpenAndASessionOnlySwitchSavesNothing) {
    // The stand-in answers as 127.0.0.1 and as "localhost": two nodes for the settings' list.
    const QString other = QStringLiteral("http://localhost:%1").arg(QUrl(nodeUrl()).port());
    const QString relay = QStringLiteral("127.0.0.1:4455");
    const auto shipped = settings::hostSettings();
    ASSERT_TRUE(shipped);
    struct Restore {
        settings::HostSettings s;
        ~Restore() { settings::setHostSettings(s); }
    } restore{*shipped};
    const auto firstNode = [] {
        const auto s = settings::hostSettings();
        return s && !s->nodeServers().empty() ? s->nodeServers().front().url : QString();
    };
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/saved-servers");
    KorvoDeskWallet w(DeskWalletInputs{test::serviceIn(folder, secrets),
                                       folder,
                                       secrets,
                                       [folder] { return folder + QStringLiteral("/Downloads"); },
                                       systemDeskClock(),
                                       {}});

    // No wallet open (the first setup): the choice is saved, and the next open uses it.
    ASSERT_TRUE(wait(w.receiving().useMurabox(relay)));
    ASSERT_TRUE(wait(w.nodes().useNode(other)));
    EXPECT_EQ(settings::hostSettings()->muraboxUse(), relay);
    EXPECT_EQ(firstNode(), other);
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Saved"), kPassword)));
    ASSERT_TRUE(opens(w));
    auto s = wait(w.nodes().status());
    ASSERT_TRUE(s) << why(s);
    EXPECT_EQ(s->node.url, other);
    EXPECT_EQ(s->relay.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s->relay.port, 4455);

    // The failover of one session moves the open wallet only.
    ASSERT_TRUE(wait(w.nodes().useNodeForSession(nodeUrl())));
    EXPECT_EQ(nodeOf(w), nodeUrl());
    EXPECT_EQ(firstNode(), other);

    // A switch of the open wallet is saved once it holds.
    ASSERT_TRUE(wait(w.nodes().useNode(other)));
    ASSERT_TRUE(wait(w.nodes().useNode(nodeUrl())));
    EXPECT_EQ(nodeOf(w), nodeUrl());
    EXPECT_EQ(firstNode(), nodeUrl());
    ASSERT_TRUE(wait(w.lock()));
}

namespace {

// Onion v3 addresses with their checksum: the core refuses any other.
const std::string kRouteA = "rdkdorfqz55kvimcpkg5gm3j2asvogzxtuzfvekka34mkko6newjppid.onion";
const std::string kRouteB = "aeaqcaibaeaqcaibaeaqcaibaeaqcaibaeaqcaibaeaqcaibaea37ead.onion";
const QString kBrought = QStringLiteral("es1111111111111111111111111111111111AAAA@relay.example");

/// The shipped configuration with a donation address, the public file's
/// address and configured routes of the maker's Tor-only relay and node hosts.
QString directoryConfig() {
    QString text = asset("app-config.toml");
    text.replace(QStringLiteral("donation = \"\""), QStringLiteral("donation = \"%1\"").arg(kBrought));
    text.replace(QStringLiteral("signed_file = \"\""),
                 QStringLiteral("signed_file = \"https://maker.murarazo.example/tessel.json\""));
    text.replace(QStringLiteral("onion_only_domains = []"),
                 QStringLiteral("onion_only_domains = [\"murarazo.example\"]"));
    text.replace(
        QStringLiteral("onions = []"),
        QStringLiteral("onions = [{ host = \"relay.murarazo.example\", port = 443, onion = \"%1\", onion_port = 443, "
                       "tls = true }, { host = \"node.murarazo.example\", port = 443, onion = \"%1\", "
                       "onion_port = 443, tls = true }]")
            .arg(QString::fromStdString(kRouteA)));
    return text;
}

std::optional<QString> onionOfRelay(KorvoDeskWallet& w) {
    const auto r = w.seeds().onionDirectory().onionFor(QStringLiteral("relay.murarazo.example"), 443);
    return r ? std::optional<QString>(r->onion) : std::nullopt;
}

/// The one contact's relay address; "none" when there is no contact, "several" when there are more.
QString seedAddress(KorvoDeskWallet& w) {
    auto book = wait(w.contactBook().contacts());
    if (!book) return QStringLiteral("not read: ") + book.error().logText();
    if (book->size() != 1) return book->empty() ? QStringLiteral("none") : QStringLiteral("several");
    return book->front().murabox.value_or(QStringLiteral("no relay address"));
}

}  // namespace

TEST_F(NodeChoice, ThePublicManifestIsDownloadedOnceKeptCheckedAgainAndRefusedFromAnUnknownKey) {
    struct Restore {
        ~Restore() {
            useConfig(asset("app-config.toml"));
            FacadeSeeds::seedFetch = nullptr;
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
        auto a = wait(w->receiving().muraboxAddress());
        ASSERT_TRUE(a) << why(a);
        relayAddress = *a;
        ASSERT_TRUE(wait(w->lock()));
        ASSERT_TRUE(wait(store.remove(QStringLiteral("desk.tesselPublic"))));
    }

    nlohmann::json payload = platform::publicPayload();
    const auto stamp = [](const QDateTime& t) {
        return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
    };
    payload["issued_at"] = stamp(QDateTime::currentDateTimeUtc().addDays(-1));
    payload["expires_at"] = stamp(QDateTime::currentDateTimeUtc().addDays(30));
    payload["donations"] = nlohmann::json::array({{{"id", "tessel"},
                                                   {"coin", "mura"},
                                                   {"network", "mainnet"},
                                                   {"method", "murabox"},
                                                   {"address", relayAddress.toStdString()},
                                                   {"name", "Tessel"},
                                                   {"note", "n"}}});
    payload["infrastructure"]["onions"] =
        nlohmann::json::array({platform::onionEntry("relay.murarazo.example", 443, kRouteB)});
    QString envelope = platform::signedEnvelope(payload.dump(), {&key}, platform::kTesselPublicType);
    int fetches = 0;
    FacadeSeeds::seedFetch = [&](QUrl url) -> QCoro::Task<std::optional<QString>> {
        ++fetches;
        EXPECT_EQ(url.toString(), QStringLiteral("https://maker.murarazo.example/tessel.json"));
        co_return std::optional<QString>(envelope);
    };
    useConfig(directoryConfig());

    // Accepted: the manifest's route replaces the configured one, its address the brought seed's.
    {
        auto w = facadeIn(folder, secrets);
        w->seeds().setKeyring(ring);
        EXPECT_EQ(onionOfRelay(*w), QString::fromStdString(kRouteA)) << "the configured route before any manifest";
        ASSERT_TRUE(opens(*w));
        ASSERT_TRUE(settles([&] { return seedAddress(*w) == relayAddress; })) << seedAddress(*w).toStdString() << "\n"
                                                                              << logLines().join('\n').toStdString();
        EXPECT_EQ(fetches, 1);
        EXPECT_EQ(onionOfRelay(*w), QString::fromStdString(kRouteB));
        ASSERT_TRUE(net::TorNet::onionOf);
        const auto appRoute = net::TorNet::onionOf(QStringLiteral("Relay.Murarazo.Example"), 443);
        ASSERT_TRUE(appRoute) << "the application's Tor connections take the manifest's route";
        EXPECT_EQ(appRoute->onion, QString::fromStdString(kRouteB));
        const auto unlisted = net::TorNet::onionOf(QStringLiteral("node.murarazo.example"), 443);
        ASSERT_TRUE(unlisted) << "a Tor-only host the manifest leaves out keeps its configured route";
        EXPECT_EQ(unlisted->onion, QString::fromStdString(kRouteA));
        const auto kept = stored();
        EXPECT_EQ(kept.value("envelope", ""), envelope.toStdString());
        EXPECT_EQ(kept.value("at", 0LL), kept.value("tried", 1LL));
        EXPECT_TRUE(platform::ManifestState::fromJson(kept["state"]));
        ASSERT_TRUE(wait(w->lock()));
    }

    // The next run downloads nothing (the copy is fresh) and takes the stored copy's routes.
    {
        auto w = facadeIn(folder, secrets);
        w->seeds().setKeyring(ring);
        ASSERT_TRUE(opens(*w));
        EXPECT_EQ(onionOfRelay(*w), QString::fromStdString(kRouteB));
        EXPECT_EQ(seedAddress(*w), relayAddress);
        ASSERT_TRUE(wait(w->lock()));
        EXPECT_EQ(fetches, 1);
    }

    // A stored copy from the future counts as no copy; one signed by an unknown key is refused and the stored copy
    // stays.
    auto aged = stored();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    aged["at"] = now + 86'400'000LL;
    aged["tried"] = now - 2 * 86'400'000LL;
    ASSERT_TRUE(wait(store.writeJson(QStringLiteral("desk.tesselPublic"), nlohmann::ordered_json::parse(aged.dump()))));
    envelope = platform::signedEnvelope(payload.dump(), {&stranger}, platform::kTesselPublicType);
    platform::AppLog::reset();
    {
        auto w = facadeIn(folder, secrets);
        w->seeds().setKeyring(ring);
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

// The run's facade checks the maker's public manifest against the keyring
// the configuration names, the one the update manifests are checked with.
TEST_F(NodeChoice, TheRunsFacadeTakesTheConfiguredKeyringForThePublicManifest) {
    struct Restore {
        ~Restore() { useConfig(asset("app-config.toml")); }
    } restore;
    platform::SigningKey key;
    QTemporaryDir dir;
    const QString ringPath = dir.filePath(QStringLiteral("maker-keys.json"));
    {
        const nlohmann::json ring = {{"keys",
                                      {{{"keyid", key.keyid.toStdString()},
                                        {"rank", 1},
                                        {"public_key", key.pub.toBase64().toStdString()},
                                        {"label", "maker-2026-a"}}}}};
        QFile f(ringPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(ring.dump()));
    }
    QString config = asset("app-config.toml");
    ASSERT_TRUE(config.contains(QStringLiteral("\nkeyring = \"\"")));
    config.replace(QStringLiteral("\nkeyring = \"\""), QStringLiteral("\nkeyring = \"%1\"").arg(ringPath));
    useConfig(config);

    RealDeskSetup setup;
    setup.dataFolder = data->path() + QStringLiteral("/keyring");
    setup.secrets = std::make_shared<MemorySecretStore>();
    auto started = wait(realDeskProviders(setup));
    ASSERT_TRUE(started.result) << started.result.error().toStdString();
    ASSERT_NE(started.facade, nullptr);
    const auto& ring = started.facade->seeds().keyring();
    ASSERT_TRUE(ring) << "without the maker's keys no public manifest is ever taken";
    ASSERT_EQ(ring->keys().size(), 1u);
    EXPECT_EQ(ring->keys().front().keyid, key.keyid);
}

TEST_F(NodeChoice, TheBuiltInNodeChosenWithNoWalletOpenIsTheNodeTheWalletOpensOn) {
    const auto shipped = settings::hostSettings();
    ASSERT_TRUE(shipped);
    struct Restore {
        settings::HostSettings s;
        ~Restore() { settings::setHostSettings(s); }
    } restore{*shipped};
    QTemporaryDir root;
    node::BuiltInNode builtIn(QString::fromUtf8(KORVO_MURA_BIN), net::Chain::mainnet, root.path());
    onFreePorts(builtIn);
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/builtin-first");
    KorvoDeskWallet w(DeskWalletInputs{test::serviceIn(folder, secrets), folder, secrets,
                                       [folder] { return folder + QStringLiteral("/Downloads"); }, systemDeskClock(),
                                       [&builtIn] { return &builtIn; }});
    // The first setup: the built-in node is chosen before any wallet is open (the settings name the stand-in).
    ASSERT_NE(settings::hostSettings()->nodeServers().front().url, builtIn.url());
    auto used = wait(w.nodes().useBuiltInNode(true));
    ASSERT_TRUE(used) << why(used);
    EXPECT_EQ(settings::hostSettings()->nodeServers().front().url, builtIn.url());
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Built-in"), kPassword)));
    ASSERT_TRUE(opens(w));
    EXPECT_EQ(nodeOf(w), builtIn.url()) << "the wallet opens on the node the setup chose";
    ASSERT_TRUE(wait(w.lock()));
    app_test::wait(builtIn.stop());
}

TEST_F(NodeChoice, WhileTheBuiltInNodeSyncsTheWalletUsesThePublicNodeUntilADecisionSendsItHome) {
    QTemporaryDir root;
    node::BuiltInNode builtIn(QString::fromUtf8(KORVO_MURA_BIN), net::Chain::mainnet, root.path());
    onFreePorts(builtIn);
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/syncing");
    KorvoDeskWallet w(DeskWalletInputs{test::serviceIn(folder, secrets), folder, secrets,
                                       [folder] { return folder + QStringLiteral("/Downloads"); }, systemDeskClock(),
                                       [&builtIn] { return &builtIn; }});
    const QString publicUrl = QStringLiteral("http://localhost:%1").arg(QUrl(nodeUrl()).port());
    w.nodes().setNodeWhileSyncing([publicUrl]() -> QCoro::Task<std::optional<QString>> { co_return publicUrl; });
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Syncing"), kPassword)));
    ASSERT_TRUE(opens(w));

    auto used = wait(w.nodes().useBuiltInNode(true));
    ASSERT_TRUE(used) << why(used);
    EXPECT_EQ(nodeOf(w), publicUrl) << "the public node while the built-in one syncs";
    ASSERT_TRUE(wait(w.nodes().applyNodeFallback(std::nullopt, false)));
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
    const nlohmann::json icon = {{"hash", "b7e1"},
                                 {"urls", {{"32", "https://status.maker.example/icons/b7e1-32.png"}}}};
    const nlohmann::json doc = {
        {"nodes", {{{"endpoint", endpoint}, {"state", "healthy"}, {"operator", operatorName}, {"icon", icon}}}}};
    return net::HttpReply{200, QString::fromStdString(doc.dump())};
}

std::optional<NodeServer> entryOf(const std::vector<NodeServer>& list, const QString& url) {
    for (const auto& n : list)
        if (n.url == url) return n;
    return std::nullopt;
}

}  // namespace

TEST_F(NodeChoice, TheStatusSitesNodesJoinTheListAtMostEveryFiveMinutesAndFailedReadsKeepThem) {
    const StatusSiteOn siteOn;
    const auto limit = settings::hostSettings()->config().seconds(QStringLiteral("node.check_timeout_s"));
    ASSERT_GT(limit.count(), 0);

    const QString other = QStringLiteral("https://node.other.example");
    auto site = std::make_shared<FakeSite>();
    site->answer = statusDocument("https://node.other.example:443/", "Other Nodes");
    auto clock = std::make_shared<ManualDeskClock>();
    auto secrets = std::make_shared<MemorySecretStore>();
    KorvoDeskWallet w(DeskWalletInputs{FacadeService::standIn(std::make_shared<NoCore>()),
                                       data->path() + QStringLiteral("/statuses"),
                                       secrets,
                                       {},
                                       clock,
                                       {},
                                       directoryOver(site)});
    int changes = 0;
    QObject::connect(&w, &DeskEvents::changes, [&] { ++changes; });
    const auto listed = [&] {
        auto list = wait(w.nodes().nodes());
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
    EXPECT_EQ(found->siteOperator, QStringLiteral("Other Nodes")) << "the operator the status site names";
    ASSERT_TRUE(found->icon) << "the status site's picture of the node";
    EXPECT_EQ(found->icon->hash, QStringLiteral("b7e1"));
    EXPECT_FALSE(found->own);
    // A check keeps what the list knows of the node.
    auto checked = wait(w.nodes().checkNode(other));
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->siteOperator, QStringLiteral("Other Nodes"));
    EXPECT_TRUE(checked->icon);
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
        {"no connection", std::unexpected(net::NetError::io(QStringLiteral("connection refused"))),
         QStringLiteral("node directory: NetError")},
        {"an answer other than 200", net::HttpReply{503, {}}, QStringLiteral("node directory: NetError")},
        {"a document without nodes", net::HttpReply{200, QStringLiteral("{}")},
         QStringLiteral("node directory: StatusDocError")},
    };
    for (const auto& f : failures) {
        clock->advance(std::chrono::seconds(300));
        platform::AppLog::reset();
        site->answer = f.answer;
        const int before = site->requests;
        list = listed();
        EXPECT_TRUE(settles([&] { return logLines().contains(f.line); }))
            << f.name << ": " << logLines().join('\n').toStdString();
        EXPECT_EQ(site->requests, before + 1) << f.name;
        EXPECT_TRUE(entryOf(listed(), other)) << f.name << ": the old statuses stay";
    }

    // A read that outlasts node.check_timeout_s ends there; meanwhile no second one starts, and its late answer is
    // dropped.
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
    EXPECT_TRUE(logLines().contains(QStringLiteral("node directory: TimeoutException")))
        << logLines().join('\n').toStdString();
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

namespace {

net::HttpReply relayDocument(const std::vector<nlohmann::json>& relays) {
    return net::HttpReply{200, QString::fromStdString(nlohmann::json{{"murabox", relays}}.dump())};
}

std::optional<MuraboxServer> relayOf(const std::vector<MuraboxServer>& list, const QString& host) {
    for (const auto& r : list)
        if (r.host == host) return r;
    return std::nullopt;
}

}  // namespace

TEST_F(NodeChoice, TheRelayListTakesTheStatusSitesHealthAtMostEveryFiveMinutesAndFallsBackToTheSettings) {
    const StatusSiteOn siteOn;

    const auto builtIn = deskMuraboxes();
    ASSERT_FALSE(builtIn.empty());
    const QString own = builtIn.front().host;
    EXPECT_EQ(builtIn.front().health, ServiceHealth::checking);
    EXPECT_FALSE(builtIn.front().operatorName);
    const QString other = QStringLiteral("relay.other.example");
    const nlohmann::json icon = {{"hash", "c4d2"},
                                 {"urls", {{"32", "https://status.maker.example/icons/c4d2-32.png"}}}};
    const nlohmann::json ownHealthy = {{"endpoint", "wss://" + own.toStdString()},
                                       {"state", "healthy"},
                                       {"operator", "Maker Relays"},
                                       {"latency_ms", 42},
                                       {"icon", icon}};
    const nlohmann::json otherDown = {
        {"endpoint", "wss://relay.other.example:8443"}, {"state", "down"}, {"operator", "Other"}};

    auto site = std::make_shared<FakeSite>();
    site->answer = relayDocument({ownHealthy, otherDown});
    auto clock = std::make_shared<ManualDeskClock>();
    KorvoDeskWallet w(DeskWalletInputs{FacadeService::standIn(std::make_shared<NoCore>()),
                                       data->path() + QStringLiteral("/relays"),
                                       std::make_shared<MemorySecretStore>(),
                                       {},
                                       clock,
                                       {},
                                       directoryOver(site)});
    const auto listed = [&] {
        auto list = wait(w.receiving().muraboxes());
        EXPECT_TRUE(list) << why(list);
        return list ? *list : std::vector<MuraboxServer>{};
    };
    platform::AppLog::reset();

    // The settings' relays first, with the site's health, latency, picture and operator; then the site's own.
    auto list = listed();
    ASSERT_EQ(list.size(), builtIn.size() + 1);
    EXPECT_EQ(list.front().host, own);
    EXPECT_EQ(list.front().label, builtIn.front().label);
    EXPECT_EQ(list.front().health, ServiceHealth::ok);
    EXPECT_EQ(list.front().latencyMs, std::optional<int>(42));
    ASSERT_TRUE(list.front().icon);
    EXPECT_EQ(list.front().icon->hash, QStringLiteral("c4d2"));
    EXPECT_EQ(list.front().operatorName, QStringLiteral("Maker Relays"));
    const auto down = relayOf(list, other);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->port, 8443);
    EXPECT_EQ(down->health, ServiceHealth::down);
    EXPECT_EQ(site->requests, 1);
    auto status = wait(w.nodes().status());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->relay.health, ServiceHealth::ok) << "the status shows the kept entry";
    EXPECT_EQ(site->requests, 1) << "the status never asks the site";

    // Within five minutes the kept list answers; at five minutes the site is asked again.
    clock->advance(std::chrono::seconds(299));
    EXPECT_EQ(listed(), list);
    EXPECT_EQ(site->requests, 1);
    site->answer = relayDocument({otherDown});
    clock->advance(std::chrono::seconds(1));
    list = listed();
    EXPECT_EQ(site->requests, 2);
    ASSERT_TRUE(relayOf(list, own));
    EXPECT_EQ(relayOf(list, own)->health, ServiceHealth::checking) << "a relay the site does not know";
    EXPECT_FALSE(relayOf(list, own)->operatorName);

    // A failed read keeps the list read before and says what failed.
    clock->advance(std::chrono::seconds(300));
    site->answer = net::HttpReply{503, {}};
    EXPECT_EQ(listed(), list);
    EXPECT_TRUE(logLines().contains(QStringLiteral("murabox status: NetError"))) << logLines().join('\n').toStdString();
    EXPECT_EQ(site->requests, 3);

    // While Tor is wanted and not connected nothing is asked: the kept list answers.
    clock->advance(std::chrono::seconds(300));
    net::NetGate::set(net::NetworkMode::torOnly);
    net::TorNet::reset();
    EXPECT_EQ(net::TorNet::mode(), net::TorNetMode::waiting);
    EXPECT_EQ(listed(), list);
    EXPECT_EQ(site->requests, 3);
    net::NetGate::set(net::NetworkMode::standard);
    net::TorNet::reset();

    // Switched off, the settings' relays alone, and nothing is asked.
    node::StatusSiteSwitch::instance().setOn(false);
    EXPECT_EQ(listed(), builtIn);
    EXPECT_EQ(site->requests, 3);
}

namespace {

/// Runs the event loop until `done` holds, at most `limit` of real time.
bool within(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return app_test::until(done, limit);
}

/// A built-in node in its own folder whose API port is `api`. While that port is
/// taken (the stand-in's) nothing is launched: a start fails at once.
struct TestNode {
    QTemporaryDir root;
    node::BuiltInNode n{QString::fromUtf8(KORVO_MURA_BIN), net::Chain::mainnet, root.path()};
    int api;
    TestNode(int apiPort, int p2p) : api(apiPort) {
        n.ports = [this, p2p]() -> std::expected<node::NodePorts, settings::SettingsStateError> {
            return node::NodePorts{api, p2p};
        };
        n.freeBytes = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return std::int64_t{1} << 40; };
    }
};

}  // namespace

TEST_F(NodeChoice, TheBuiltInNodeStartsWithTheApplicationOnlyWhenChosenAndLeftToStartSo) {
    const int standIn = QUrl(nodeUrl()).port();
    struct Case {
        const char* what;
        std::optional<QString> chosen;        // under "node.builtin.mainnet"; none: never written
        std::optional<QString> startWithApp;  // under "node.mainnet.startWithApp"; none: never written
        bool ownAddress;                      // the built-in node answers at the wallets' node address
        bool starts;
    };
    const Case cases[] = {
        {"chosen", QStringLiteral("true"), std::nullopt, true, true},
        {"chosen, start with the app on", QStringLiteral("true"), QStringLiteral("true"), true, true},
        {"chosen, not with the app", QStringLiteral("true"), QStringLiteral("false"), true, false},
        {"another node chosen", QStringLiteral("false"), std::nullopt, true, false},
        {"damaged choice", QStringLiteral("yes"), std::nullopt, true, false},
        {"never chosen, the wallets' node is its address", std::nullopt, std::nullopt, true, true},
        {"never chosen, not with the app", std::nullopt, QStringLiteral("false"), true, false},
        {"never chosen, another node in use", std::nullopt, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ports = freePorts<2>();
        TestNode builtIn(c.ownAddress ? standIn : ports[0], ports[1]);
        auto secrets = std::make_shared<MemorySecretStore>();
        if (c.chosen) {
            ASSERT_TRUE(wait(secrets->write(node::builtInNodeSettingKey, *c.chosen)));
        }
        if (c.startWithApp) {
            ASSERT_TRUE(wait(secrets->write(QStringLiteral("node.mainnet.startWithApp"), *c.startWithApp)));
        }
        KorvoDeskWallet w(DeskWalletInputs{FacadeService::standIn(std::make_shared<NoCore>()),
                                           data->path() + QStringLiteral("/resume"),
                                           secrets,
                                           {},
                                           systemDeskClock(),
                                           [&builtIn] { return &builtIn.n; }});
        wait(w.nodes().resumeBuiltInNode());
        EXPECT_EQ(builtIn.n.wanted(), c.starts);
        EXPECT_EQ(builtIn.n.state().kind != node::NodeStatusKind::off, c.starts);
        app_test::wait(builtIn.n.stop());
    }
}

TEST_F(NodeChoice, ANodePickedAtTheBuiltInNodesOwnAddressIsNotTakenForItAfterwards) {
    // Another program's node answers at the built-in node's address ("a node
    // already running here"): once picked, the choice is stored, so the next
    // start neither starts the built-in node nor tells its state for it.
    const auto shipped = settings::hostSettings();
    ASSERT_TRUE(shipped);
    struct Restore {
        settings::HostSettings s;
        ~Restore() { settings::setHostSettings(s); }
    } restore{*shipped};
    TestNode builtIn(QUrl(nodeUrl()).port(), freePort());
    auto secrets = std::make_shared<MemorySecretStore>();
    KorvoDeskWallet w(DeskWalletInputs{FacadeService::standIn(std::make_shared<NoCore>()),
                                       data->path() + QStringLiteral("/picked-here"),
                                       secrets,
                                       {},
                                       systemDeskClock(),
                                       [&builtIn] { return &builtIn.n; }});
    ASSERT_TRUE(wait(w.nodes().useNode(nodeUrl())));
    const auto stored = wait(secrets->read(node::builtInNodeSettingKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, std::optional<QString>(QStringLiteral("false")));
    EXPECT_FALSE(wait(w.nodes().builtInOn()));
    wait(w.nodes().resumeBuiltInNode());
    EXPECT_FALSE(builtIn.n.wanted());
    EXPECT_EQ(builtIn.n.state().kind, node::NodeStatusKind::off);
}

TEST_F(NodeChoice, LeavingTheOfflineModeStartsTheChosenBuiltInNodeAgain) {
    TestNode builtIn(QUrl(nodeUrl()).port(), freePort());
    auto secrets = std::make_shared<MemorySecretStore>();
    ASSERT_TRUE(wait(secrets->write(node::builtInNodeSettingKey, QStringLiteral("true"))));
    KorvoDeskWallet w(DeskWalletInputs{FacadeService::standIn(std::make_shared<NoCore>()),
                                       data->path() + QStringLiteral("/offline"),
                                       secrets,
                                       {},
                                       systemDeskClock(),
                                       [&builtIn] { return &builtIn.n; }});
    auto s = wait(w.settings().settings());
    ASSERT_TRUE(s) << why(s);
    DeskSettings offline = *s;
    offline.advanced = s->advanced.withMode(net::NetworkMode::offline);
    ASSERT_TRUE(wait(w.settings().saveSettings(offline)));
    ASSERT_TRUE(net::NetGate::offline());
    EXPECT_FALSE(builtIn.n.wanted()) << "going offline starts nothing";

    DeskSettings standard = offline;
    standard.advanced = s->advanced.withMode(net::NetworkMode::standard);
    ASSERT_TRUE(wait(w.settings().saveSettings(standard)));
    EXPECT_FALSE(net::NetGate::offline());
    // Nobody waits for the start: it shows when it ends (here: the port is taken).
    EXPECT_TRUE(within([&] { return w.nodes().startNotice().has_value(); }));
    EXPECT_TRUE(builtIn.n.wanted());
    ASSERT_TRUE(w.nodes().startNotice());
    EXPECT_EQ(w.nodes().startNotice()->logText(),
              QStringLiteral("Local node not started: port %1 is used by another program").arg(builtIn.api));
    app_test::wait(builtIn.n.stop());
}

TEST_F(NodeChoice, AFailedStartAtStartUpIsTheStartNoticeUntilTheNodeMovesOn) {
    QTemporaryDir root;
    node::BuiltInNode builtIn(QString::fromUtf8(KORVO_MURA_BIN), net::Chain::mainnet, root.path());
    // The stand-in holds the first API port, so the first start fails.
    int api = QUrl(nodeUrl()).port();
    const int p2p = freePort();
    builtIn.ports = [&api, p2p]() -> std::expected<node::NodePorts, settings::SettingsStateError> {
        return node::NodePorts{api, p2p};
    };
    builtIn.freeBytes = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return std::int64_t{1} << 40; };
    auto secrets = std::make_shared<MemorySecretStore>();
    KorvoDeskWallet w(DeskWalletInputs{FacadeService::standIn(std::make_shared<NoCore>()),
                                       data->path() + QStringLiteral("/notice"),
                                       secrets,
                                       {},
                                       systemDeskClock(),
                                       [&builtIn] { return &builtIn; }});
    int changes = 0;
    QObject::connect(&w, &DeskEvents::changes, [&] { ++changes; });
    EXPECT_FALSE(w.nodes().startNotice());
    platform::AppLog::reset();

    ASSERT_TRUE(wait(secrets->write(node::builtInNodeSettingKey, QStringLiteral("true"))));
    wait(w.nodes().resumeBuiltInNode());
    ASSERT_EQ(builtIn.state().kind, node::NodeStatusKind::failed);
    ASSERT_TRUE(w.nodes().startNotice());
    EXPECT_EQ(w.nodes().startNotice()->logText(),
              QStringLiteral("Local node not started: port %1 is used by another program").arg(api));
    // The window tells it in its own language, never the English.
    auto german = AppLocalizations::lookup(QStringLiteral("de"));
    ASSERT_TRUE(german);
    EXPECT_EQ(w.nodes().startNotice()->in(**german),
              (*german)->deskErrLocalNodeNotStarted((*german)->deskNodeFailPort(QString::number(api))))
        << w.nodes().startNotice()->in(**german).toStdString();
    EXPECT_EQ(wait(w.nodes().status())->startNotice, w.nodes().startNotice()) << "the screens read it with the status";
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(logLines().contains(QStringLiteral("built-in node did not start: NodeFailure.portInUse")))
        << logLines().join('\n').toStdString();
    EXPECT_EQ(builtIn.state().kind, node::NodeStatusKind::failed);

    // The node moves on (started on a free port): the notice goes, announced once.
    do api = freePort();
    while (api == p2p);
    auto started = wait(builtIn.start());
    ASSERT_TRUE(started) << started.error().message.toStdString();
    EXPECT_FALSE(w.nodes().startNotice());
    EXPECT_FALSE(wait(w.nodes().status())->startNotice);
    EXPECT_EQ(changes, 2);
    app_test::wait(builtIn.stop());
}

TEST_F(NodeChoice, ARestoreScanTheCoreStillWantsTriesTheWholeChainOnceThenWaitsForTheUsersRetry) {
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/owed");
    // The core's restore flag as the test scripts it: `wants` answers each question.
    std::function<bool()> wants = [] { return false; };
    int asked = 0;
    DeskWalletInputs inputs{test::serviceIn(folder, secrets),
                            folder,
                            secrets,
                            [folder] { return folder + QStringLiteral("/Downloads"); },
                            systemDeskClock(),
                            {}};
    inputs.restoreFlag = [&](core::SessionPtr) -> QCoro::Task<core::AppResult<bool>> {
        ++asked;
        co_return wants();
    };
    KorvoDeskWallet w(std::move(inputs));
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Owed"), kPassword)));
    ASSERT_TRUE(opens(w));
    // The open's tip check and syncs are over before the scans are counted.
    ASSERT_TRUE(within([&] { return w.tipHeight() > 0; }));
    synced(w);
    synced(w);

    auto listed = wait(w.wallets());
    ASSERT_TRUE(listed && !listed->empty());
    const QString id = listed->front().id;
    const QString key = id == KorvoDeskWallet::kLegacyId ? DeskStore::walletKey(QStringLiteral("mainnet"))
                                                         : DeskStore::walletMetaKey(QStringLiteral("mainnet"), id);
    DeskStore store(secrets);
    auto record = [&] {
        auto r = wait(store.readJson(key));
        return r && *r ? nlohmann::ordered_json((*r)->value) : nlohmann::ordered_json::object();
    };
    auto owe = [&](int from) {
        auto m = record();
        m["scanPending"] = true;
        m["scanFrom"] = from;
        return wait(store.writeJson(key, m)).has_value();
    };
    auto warned = [] { return logLines().count(QStringLiteral("restore scan finished, the core still wants one")); };
    auto scanState = [&]() -> std::optional<RestoreScan> {
        auto s = wait(w.nodes().status());
        return s ? s->restoreScan : std::nullopt;
    };

    // Owed from height 2, and the core still wants a scan after each one.
    ASSERT_TRUE(owe(2));
    wants = [] { return true; };
    asked = 0;
    platform::AppLog::reset();
    synced(w);
    EXPECT_EQ(asked, 3) << "at the start, after the scan from height 2, after the scan of the whole chain";
    EXPECT_EQ(warned(), 1) << logLines().join('\n').toStdString();
    EXPECT_EQ(record()["scanPending"], false);
    EXPECT_TRUE(record()["scanFrom"].is_null());
    ASSERT_TRUE(scanState());
    EXPECT_EQ(scanState()->state, RestoreScanState::failed);
    EXPECT_EQ(scanState()->from, std::optional<std::int64_t>(2)) << "the start last tried from a height";

    // Failed: the next sync does not scan again by itself...
    synced(w);
    EXPECT_EQ(asked, 4) << "only the question at the start";
    EXPECT_EQ(warned(), 1);
    // ... the user's retry does: the whole chain, since nothing stored names a height any more.
    auto retried = wait(w.nodes().syncNow());
    ASSERT_TRUE(retried) << why(retried);
    EXPECT_EQ(asked, 6);
    EXPECT_EQ(warned(), 2);
    EXPECT_EQ(scanState()->state, RestoreScanState::failed);

    // The core is content after the scan from the stored height: no second scan, nothing owed.
    ASSERT_TRUE(owe(3));
    int question = 0;
    wants = [&question] { return question++ == 0; };
    asked = 0;
    retried = wait(w.nodes().syncNow());
    ASSERT_TRUE(retried) << why(retried);
    EXPECT_EQ(asked, 2) << "at the start and after the one scan";
    EXPECT_EQ(warned(), 2);
    EXPECT_FALSE(scanState()) << "no restore scan is owed";

    // A scan the node does not answer ends the sync with its error; the scan stays owed and waits for the node.
    ASSERT_TRUE(owe(3));
    wants = [] { return true; };
    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
    ASSERT_TRUE(wait(w.nodes().useNodeForSession(dead)));
    ASSERT_EQ(nodeOf(w), dead);
    platform::AppLog::reset();
    auto failed = wait(w.nodes().syncNow());
    EXPECT_FALSE(failed) << "the retry reports the failed scan";
    EXPECT_EQ(warned(), 0);
    const QStringList lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("sync: "));
    })) << lines.join('\n').toStdString();
    ASSERT_TRUE(scanState());
    EXPECT_NE(scanState()->state, RestoreScanState::running);
    EXPECT_EQ(record()["scanPending"], true) << "still owed";
    ASSERT_TRUE(wait(w.lock()));
}

namespace {

/// One caller of `sync`: notes, when its sync is over, how many syncs had asked the core's restore flag.
QCoro::Task<void> syncAndNote(KorvoDeskWallet& w, const int& asked, std::vector<int>& seen) {
    auto syncing = w.sync();
    auto r = co_await syncing;
    EXPECT_TRUE(r) << why(r);
    seen.push_back(asked);
}

}  // namespace

// Each sync asks the core's restore flag first; the test holds that question to keep a sync running.
TEST_F(NodeChoice, SyncsAskedForWhileOneRunsMakeOneFollowUpThatEveryOneOfThemWaitsFor) {
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/again");
    int asked = 0;
    std::shared_ptr<Gate> hold;
    DeskWalletInputs inputs{test::serviceIn(folder, secrets),
                            folder,
                            secrets,
                            [folder] { return folder + QStringLiteral("/Downloads"); },
                            systemDeskClock(),
                            {}};
    inputs.restoreFlag = [&](core::SessionPtr) -> QCoro::Task<core::AppResult<bool>> {
        ++asked;
        if (auto h = std::exchange(hold, nullptr)) co_await Gate::wait(h);
        co_return false;
    };
    KorvoDeskWallet w(std::move(inputs));
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Again"), kPassword)));
    ASSERT_TRUE(opens(w));
    ASSERT_TRUE(within([&] { return w.tipHeight() > 0; }));
    synced(w);

    auto first = std::make_shared<Gate>();
    hold = first;
    asked = 0;
    std::vector<int> seenFirst, seenLater;
    auto running = syncAndNote(w, asked, seenFirst);
    ASSERT_EQ(asked, 1);
    std::vector<QCoro::Task<void>> later;
    for (int i = 0; i < 3; ++i) later.push_back(syncAndNote(w, asked, seenLater));
    EXPECT_EQ(asked, 1) << "nothing more starts while the sync runs";

    // The first sync ends; the one follow-up starts and is held in its turn.
    auto second = std::make_shared<Gate>();
    hold = second;
    first->open();
    ASSERT_TRUE(within([&] { return seenFirst.size() == 1; }));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(seenLater.empty()) << "those who asked meanwhile wait for the follow-up";

    second->open();
    ASSERT_TRUE(within([&] { return seenLater.size() == 3; }));
    EXPECT_EQ(seenLater, (std::vector<int>{2, 2, 2}));
    EXPECT_FALSE(wait(w.nodes().status())->syncing);
    // However many asked, one follow-up ran, and nothing runs after it.
    EXPECT_FALSE(within([&] { return asked > 2; }, std::chrono::milliseconds(500)));
    ASSERT_TRUE(wait(w.lock()));
}

// Blocks that come after the refresh took its tip and before the sync reads the tip at its end
// are in no later tip check's rise: one more sync takes them in, and a sync that ends at the tip
// starts none.
TEST_F(NodeChoice, BlocksMinedAsASyncEndsAreTakenInByOneMoreSync) {
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/late-blocks");
    auto service = test::serviceIn(folder, secrets);
    int syncs = 0;
    bool mineAtTheEnd = false, armed = false;
    DeskWalletInputs inputs{
        service, folder, secrets, [folder] { return folder + QStringLiteral("/Downloads"); }, systemDeskClock(), {}};
    // Asked as each sync starts, before its refresh.
    inputs.restoreFlag = [&](core::SessionPtr) -> QCoro::Task<core::AppResult<bool>> {
        ++syncs;
        mineAtTheEnd = std::exchange(armed, false);
        co_return false;
    };
    // The next tip asked for is the sync's own, after its refresh: the blocks come just before it.
    inputs.nodeTip = [&, service](core::WalletConfig c) -> QCoro::Task<core::AppResult<core::NodeTip>> {
        if (std::exchange(mineAtTheEnd, false)) {
            EXPECT_TRUE(mine(3));
        }
        auto asking = service->nodeTip(std::move(c));
        co_return co_await asking;
    };
    KorvoDeskWallet w(std::move(inputs));
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Late"), kPassword)));
    ASSERT_TRUE(opens(w));
    ASSERT_TRUE(within([&] { return w.tipHeight() > 0; }));
    synced(w);
    ASSERT_TRUE(within([&] { return !wait(w.nodes().status())->syncing; }));

    syncs = 0;
    const auto before = w.tipHeight();
    armed = true;
    synced(w);
    EXPECT_EQ(w.tipHeight(), before + 3);
    EXPECT_TRUE(within([&] { return syncs == 2; })) << "no sync took in the blocks mined as the first ended";
    ASSERT_TRUE(within([&] { return !wait(w.nodes().status())->syncing; }));
    EXPECT_FALSE(within([&] { return syncs > 2; }, std::chrono::milliseconds(800)))
        << "the follow-up reached the tip and started no other";

    // Nothing came meanwhile: the sync starts no other.
    syncs = 0;
    synced(w);
    EXPECT_FALSE(within([&] { return syncs > 1; }, std::chrono::milliseconds(800)));
    ASSERT_TRUE(wait(w.lock()));
}

std::unique_ptr<KorvoDeskWallet> NodeChoice::syncedThrough(
    FailingRefreshes& r, const QString& name,
    std::function<QCoro::Task<core::AppResult<core::NodeTip>>(FacadeService, core::WalletConfig)> tip) {
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QLatin1Char('/') + name;
    DeskWalletInputs inputs{test::serviceIn(folder, secrets),
                            folder,
                            secrets,
                            [folder] { return folder + QStringLiteral("/Downloads"); },
                            systemDeskClock(),
                            {}};
    inputs.refresh = r.hook(mine);
    if (tip)
        inputs.nodeTip = [tip, service = inputs.service](core::WalletConfig c) { return tip(service, std::move(c)); };
    auto w = std::make_unique<KorvoDeskWallet>(std::move(inputs));
    EXPECT_TRUE(wait(w->createWallet(name, kPassword)));
    if (!opens(*w) || !within([&] { return w->tipHeight() > 0; })) return nullptr;
    synced(*w);
    if (!within([&] { return !wait(w->nodes().status())->syncing; })) return nullptr;
    return w;
}

// A sync whose refresh failed while blocks came in (the store busy with a payment being posted,
// the node's answers changing under it) still read the tip at its end: no tip check sees that tip
// rise again, so one more sync takes the blocks in at once.
TEST_F(NodeChoice, ASyncWhoseRefreshFailedAsBlocksCameIsFollowedByOneMoreSync) {
    FailingRefreshes r;
    auto made = syncedThrough(r, QStringLiteral("Cut short"));
    ASSERT_TRUE(made);
    KorvoDeskWallet& w = *made;

    r.refreshes = 0;
    r.failing = 1;
    r.mineNext = true;
    const auto before = w.tipHeight();
    synced(w);
    EXPECT_EQ(w.tipHeight(), before + 3) << "the failed sync read the tip at its end";
    EXPECT_TRUE(within([&] { return r.refreshes == 2 && !wait(w.nodes().status())->syncing; }))
        << "no sync followed the failed one";
    ASSERT_TRUE(wait(w.lock()));
}

// A refresh that keeps failing below the node's tip is tried again at every tip check, not only
// when another block comes, and no longer once one reached the tip.
TEST_F(NodeChoice, ARefreshThatKeepsFailingBelowTheTipIsTriedAgainAtEveryTipCheck) {
    struct QuickWatch {
        QuickWatch() {
            QString config = app_test::asset("app-config.toml");
            const QString poll = QStringLiteral("\npoll_s = 30\n");
            EXPECT_TRUE(config.contains(poll));
            config.replace(poll, QStringLiteral("\npoll_s = 1\n"));
            useConfig(config);
        }
        ~QuickWatch() { useConfig(app_test::asset("app-config.toml")); }
    } quick;
    // A refresh that fails, and one that answers from what the wallet holds (the node not reached).
    for (const bool unreached : {false, true}) {
        SCOPED_TRACE(unreached ? "the node not reached" : "the refresh failed");
        FailingRefreshes r;
        r.unreached = unreached;
        auto made = syncedThrough(r, unreached ? QStringLiteral("Unreached") : QStringLiteral("Keeps failing"));
        ASSERT_TRUE(made);
        KorvoDeskWallet& w = *made;

        // The sync as the blocks come and its follow-up fail; the third, asked by a tip check that
        // saw no rise, refreshes.
        r.refreshes = 0;
        r.failing = 2;
        r.mineNext = true;
        synced(w);
        ASSERT_TRUE(
            within([&] { return r.refreshes == 3 && !wait(w.nodes().status())->syncing; }, std::chrono::seconds(20)))
            << "no tip check tried the failed refresh again: " << r.refreshes << " refreshes";
        EXPECT_FALSE(within([&] { return r.refreshes > 3; }, std::chrono::milliseconds(2500)))
            << "the tip checks went on syncing after a refresh reached the tip";
        ASSERT_TRUE(wait(w.lock()));
    }
}

// A refresh the core refused for what the node answered (a chain that cannot
// be right yet) says nothing of whether the node answers: while the sync then
// reads the tip, and after it, the node is up and the refusal is the warning.
// Only a refresh that did not reach the node marks it down.
TEST_F(NodeChoice, ARefreshRefusedForTheNodesAnswersLeavesTheNodeUpAndOneThatDidNotReachItMarksItDown) {
    struct Case {
        const char* name;
        core::WalletErrorKind kind;
        ServiceHealth whileTheTipIsRead;
    };
    const Case cases[] = {
        {"refused for the node's answers", core::WalletErrorKind::implausibleNodeData, ServiceHealth::ok},
        {"the node not reached", core::WalletErrorKind::nodeUnreachable, ServiceHealth::down},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto secrets = std::make_shared<MemorySecretStore>();
        const QString folder = data->path() + QStringLiteral("/refused-") + QString::number(int(c.kind));
        auto service = test::serviceIn(folder, secrets);
        bool refuse = false;
        KorvoDeskWallet* facade = nullptr;
        std::optional<ServiceHealth> seen;
        DeskWalletInputs inputs{service,           folder,
                                secrets,           [folder] { return folder + QStringLiteral("/Downloads"); },
                                systemDeskClock(), {}};
        inputs.refresh =
            [&](core::SessionPtr session,
                std::function<void(const core::RefreshProgress&)> progress) -> QCoro::Task<core::AppResult<void>> {
            if (std::exchange(refuse, false)) {
                seen.reset();
                co_return std::unexpected(core::AppError::of(core::WalletError{c.kind, QStringLiteral("refused")}));
            }
            auto refreshing = session->refresh(std::move(progress));
            co_return co_await refreshing;
        };
        // The tip the sync reads after its refresh: what the window is told meanwhile.
        inputs.nodeTip = [&, service](core::WalletConfig config) -> QCoro::Task<core::AppResult<core::NodeTip>> {
            if (facade && !seen) seen = wait(facade->nodes().status())->nodeHealth;
            auto asking = service->nodeTip(std::move(config));
            co_return co_await asking;
        };
        KorvoDeskWallet w(std::move(inputs));
        ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Refused"), kPassword)));
        ASSERT_TRUE(opens(w));
        ASSERT_TRUE(within([&] { return w.tipHeight() > 0; }));
        synced(w);
        ASSERT_TRUE(within([&] { return !wait(w.nodes().status())->syncing; }));
        ASSERT_EQ(wait(w.nodes().status())->nodeHealth, ServiceHealth::ok);

        facade = &w;
        seen = ServiceHealth::checking;  // set again by the refused refresh
        refuse = true;
        auto retried = wait(w.nodes().syncNow());
        ASSERT_FALSE(retried);
        ASSERT_TRUE(seen);
        EXPECT_EQ(*seen, c.whileTheTipIsRead);
        // The node answered the tip: it is up, and the refusal is the sync's problem.
        const auto after = wait(w.nodes().status());
        EXPECT_EQ(after->nodeHealth, ServiceHealth::ok);
        EXPECT_TRUE(after->nodeProblem);
        facade = nullptr;
        ASSERT_TRUE(wait(w.lock()));
    }
}

// A tip the node client refused as far above the one it saw before was told
// by a node that answered. Whether the refresh reports that refusal or answers
// from what the wallet held (as the session does for any node failure), with
// the tip reads refused alike, the node is not down and the warning names
// the height the wallet stays at.
TEST_F(NodeChoice, ATipRefusedAsAJumpLeavesTheNodeUpAndNamesTheHeightTheWalletStaysAt) {
    const core::WalletError jump{
        core::WalletErrorKind::nodeUnreachable,
        QStringLiteral("node request failed: node reported tip 99999, implausibly far above tip 1450 seen before")};
    const struct {
        const char* name;
        bool unreached;
    } cases[] = {{"the refresh reports the refusal", false}, {"the refresh answers from what the wallet held", true}};
    const auto& english = AppLocalizations::english();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingRefreshes r;
        r.unreached = c.unreached;
        r.error = jump;
        auto jumped = std::make_shared<bool>(false);
        auto made =
            syncedThrough(r, QStringLiteral("Jump ") + QString::number(int(c.unreached)),
                          [jumped, jump](FacadeService service,
                                         core::WalletConfig config) -> QCoro::Task<core::AppResult<core::NodeTip>> {
                              if (*jumped) co_return std::unexpected(core::AppError::of(jump));
                              auto asking = service.korvo->nodeTip(std::move(config));
                              co_return co_await asking;
                          });
        ASSERT_TRUE(made);
        KorvoDeskWallet& w = *made;
        const std::int64_t held = w.tipHeight();

        r.failing = 1;
        *jumped = true;
        auto retried = wait(w.nodes().syncNow());
        const QString told = english.deskErrNodeImplausibleHeld(korvo::l10n::localInt(english, held));
        ASSERT_FALSE(retried);
        EXPECT_EQ(retried.error().text(english), told);
        const auto status = wait(w.nodes().status());
        EXPECT_EQ(status->nodeHealth, ServiceHealth::ok) << "a node that answered is marked down";
        ASSERT_TRUE(status->nodeProblem);
        EXPECT_EQ(status->nodeProblem->in(english), told);
        ASSERT_TRUE(wait(w.lock()));
    }
}

// What the facade announces last as a sync ends is what the window shows
// until something else changes ("Updating", "Scanning the chain"): after a
// failed refresh, whatever failed, it tells no sync running.
TEST_F(NodeChoice, TheLastStatusAFailedSyncAnnouncesTellsNoSyncRunning) {
    using K = core::WalletErrorKind;
    const struct {
        const char* name;
        core::WalletError error;
    } cases[] = {
        {"the chain refused by the core",
         {K::implausibleNodeData,
          QStringLiteral("node tip 3025 is above the highest plausible height 2990; the wallet stays at height 1645")}},
        {"the tip refused by the node client",
         {K::nodeUnreachable,
          QStringLiteral("node request failed: node reported tip 3085, implausibly far above tip 1445 seen before")}},
        {"the node not reached", {K::nodeUnreachable, QStringLiteral("node request failed: connection refused")}},
        {"the wallet's own failure", {K::other, QStringLiteral("refresh failed")}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingRefreshes r;
        r.error = c.error;
        auto made = syncedThrough(r, QStringLiteral("Announced ") + QString::number(n++));
        ASSERT_TRUE(made);
        KorvoDeskWallet& w = *made;

        std::optional<bool> announced;
        const auto told = QObject::connect(&w, &KorvoDeskWallet::changes, [&] {
            if (auto s = wait(w.nodes().status())) announced = s->syncing;
        });
        r.failing = 1;
        ASSERT_TRUE(wait(w.sync()));
        QObject::disconnect(told);
        ASSERT_TRUE(announced) << "the failed sync announced nothing";
        EXPECT_FALSE(*announced) << "the last status announced tells a sync running";
        ASSERT_TRUE(wait(w.lock()));
    }
}

TEST_F(NodeChoice, OfflineWithANodeElsewhereASyncReadsTheWalletAloneAndAsksNoNode) {
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/offline");
    int flags = 0;
    int tips = 0;
    DeskWalletInputs inputs{test::serviceIn(folder, secrets),
                            folder,
                            secrets,
                            [folder] { return folder + QStringLiteral("/Downloads"); },
                            systemDeskClock(),
                            {}};
    inputs.restoreFlag = [&](core::SessionPtr) -> QCoro::Task<core::AppResult<bool>> {
        ++flags;
        co_return false;
    };
    inputs.nodeTip = [&](core::WalletConfig) -> QCoro::Task<core::AppResult<core::NodeTip>> {
        ++tips;
        co_return std::unexpected(core::AppError::of(core::WalletError{core::WalletErrorKind::nodeUnreachable, {}}));
    };
    KorvoDeskWallet w(std::move(inputs));
    ASSERT_TRUE(wait(w.createWallet(QStringLiteral("Away"), kPassword)));
    ASSERT_TRUE(wait(w.lock()));

    // The wallet's node lies elsewhere, and the network mode is offline.
    const auto shipped = settings::hostSettings();
    ASSERT_TRUE(shipped);
    struct Restore {
        settings::HostSettings s;
        ~Restore() {
            net::NetGate::set(net::NetworkMode::standard);
            settings::resetHostSettings();
            settings::setHostSettings(s);
        }
    } restore{*shipped};
    {
        auto config = settings::AppConfig::fromText(asset("app-config.toml"));
        ASSERT_TRUE(config);
        QString text = asset("settings.default.toml");
        text.replace(QStringLiteral("\"http://127.0.0.1:7413\""), QStringLiteral("\"https://node.example.org\""));
        auto host = settings::HostSettings::fromText(text, *config);
        ASSERT_TRUE(host);
        settings::resetHostSettings();
        settings::setHostSettings(*host);
    }
    net::NetGate::set(net::NetworkMode::offline);
    ASSERT_TRUE(opens(w));
    ASSERT_EQ(QUrl(nodeOf(w)).host(), QStringLiteral("node.example.org"));

    flags = tips = 0;
    int changes = 0;
    QObject::connect(&w, &KorvoDeskWallet::changes, [&] { ++changes; });
    auto r = wait(w.sync());
    ASSERT_TRUE(r) << why(r);
    EXPECT_EQ(flags, 0) << "the sync asked the core for its restore flag";
    EXPECT_EQ(tips, 0) << "the sync asked the node for its tip";
    EXPECT_GE(changes, 1) << "what the wallet holds was read again";
    const auto status = wait(w.nodes().status());
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->syncing);
    EXPECT_FALSE(status->syncProgress);
    ASSERT_TRUE(wait(w.lock()));
}

TEST_F(NodeChoice, AFacadeClosedWhileARestoreScanEndsLeavesTheScansBookkeepingAlone) {
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString folder = data->path() + QStringLiteral("/gone");
    int asked = 0;
    bool holdNext = false;
    auto held = std::make_shared<Gate>();
    DeskWalletInputs inputs{test::serviceIn(folder, secrets),
                            folder,
                            secrets,
                            [folder] { return folder + QStringLiteral("/Downloads"); },
                            systemDeskClock(),
                            {}};
    inputs.restoreFlag = [&asked, &holdNext, held](core::SessionPtr) -> QCoro::Task<core::AppResult<bool>> {
        ++asked;
        if (std::exchange(holdNext, false)) co_await Gate::wait(held);
        co_return false;
    };
    auto w = std::make_unique<KorvoDeskWallet>(std::move(inputs));
    ASSERT_TRUE(wait(w->createWallet(QStringLiteral("Gone"), kPassword)));
    ASSERT_TRUE(opens(*w));
    ASSERT_TRUE(within([&] { return w->tipHeight() > 0; }));
    synced(*w);

    // A restore scan owed from height 2: after it ends the core is asked again, and that question is held.
    auto listed = wait(w->wallets());
    ASSERT_TRUE(listed && !listed->empty());
    const QString id = listed->front().id;
    const QString key = id == KorvoDeskWallet::kLegacyId ? DeskStore::walletKey(QStringLiteral("mainnet"))
                                                         : DeskStore::walletMetaKey(QStringLiteral("mainnet"), id);
    DeskStore store(secrets);
    auto m = wait(store.readJson(key));
    nlohmann::ordered_json record = m && *m ? nlohmann::ordered_json((*m)->value) : nlohmann::ordered_json::object();
    record["scanPending"] = true;
    record["scanFrom"] = 2;
    ASSERT_TRUE(wait(store.writeJson(key, record)));
    asked = 0;
    std::vector<int> seen;
    auto syncing = syncAndNote(*w, asked, seen);
    holdNext = asked == 1;  // the question at the sync's start is answered; the next one waits
    ASSERT_TRUE(holdNext);
    ASSERT_TRUE(within([&] { return asked == 2; }, std::chrono::seconds(60)));

    // The facade goes while the sync waits; the answer that comes after touches nothing of it.
    w.reset();
    held->open();
    EXPECT_FALSE(within([&] { return !seen.empty(); }, std::chrono::milliseconds(500)))
        << "the sync of a facade that is gone never ends as if it were still there";
}

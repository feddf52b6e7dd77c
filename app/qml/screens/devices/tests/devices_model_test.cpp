// The linked-devices page's model over the device service of a stand-in
// wallet: the rows of a stored book (a device being removed, the linked
// one with its seen line, held coins newest first, hidden amounts), the
// link dialog's texts, nothing shown without a service, the live status
// and the sync diagram's frames, the summary line of the settings row and
// the release of held coins from the outputs screen, the link servers' status
// line and a change of them proposed by either device; the relay question
// offering only a relay that answers, asked of the relay stand-in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "devices_fakes.hpp"
#include "devices_model.hpp"
#include "outputs_model.hpp"
#include "relay_stand_in.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

using namespace korvo::app::desk::testing;

namespace {

constexpr devices::Millis kNow = kPageNow;

struct Page {
    PageRun run;
    DevicesModel model;

    explicit Page(std::optional<devices::DeviceBook> stored) : run(std::move(stored)) {
        model.setClock([] { return kNow; });
        model.setDefaultServers([] {
            return QStringList{QStringLiteral("relay.example"), QStringLiteral("two.example")};
        });
        model.setRun(run.run.get());
    }
    void open() { run.open(); }
};

}  // namespace

TEST(DevicesPage, WithoutAServiceNothingIsShown) {
    Page p(std::nullopt);
    EXPECT_FALSE(p.model.ready());
    EXPECT_TRUE(p.model.devices().isEmpty());
    EXPECT_FALSE(p.model.canLink());
    EXPECT_EQ(p.model.linkPhase(), QString());
    // Actions without a service do nothing.
    p.model.showCode();
    EXPECT_FALSE(p.model.pasteCode(QStringLiteral("hello")));
}

TEST(DevicesPage, TheRowsOfAStoredBook) {
    Page p(pageBook());
    p.open();
    ASSERT_TRUE(p.model.ready());
    EXPECT_EQ(p.model.thisName(), QStringLiteral("Office"));
    EXPECT_FALSE(p.model.canLink());
    EXPECT_EQ(p.model.removedBy(), QStringLiteral("Phone"));
    const auto rows = p.model.devices();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("name")], QStringLiteral("Tablet"));
    EXPECT_TRUE(rows[0].toMap()[QStringLiteral("removing")].toBool());
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("line")], QStringLiteral("seen 59 min ago"));
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("servers")], QStringLiteral("relay.example · two.example"));
    EXPECT_EQ(p.model.serversText(), QStringLiteral("relay.example, two.example"));
    // Open holds only, newest first; a device no longer linked goes by the name kept in its hold.
    const auto held = p.model.held();
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held[0].toMap()[QStringLiteral("slateId")], QStringLiteral("s3"));
    EXPECT_EQ(held[0].toMap()[QStringLiteral("by")], QStringLiteral("Held by Old laptop’s payment"));
    EXPECT_EQ(held[1].toMap()[QStringLiteral("amount")], QStringLiteral("1.2345 MURA"));
    EXPECT_EQ(held[1].toMap()[QStringLiteral("by")], QStringLiteral("Held by Laptop’s payment"));
}

namespace {

/// Runs the event loop until `done` holds, for at most a generous while.
template <class F>
bool settle(F done) {
    for (int i = 0; i < 500 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace

TEST(DevicesPage, ServerProposalRows) {
    auto nobody = pageProposal(false);
    nobody.accepted.clear();
    const struct {
        const char* name;
        std::optional<devices::ServerProposal> proposal;
        QString kind;
        QString title;
    } cases[] = {
        {"no proposal", std::nullopt, QString(), QString()},
        {"made here", pageProposal(true), QStringLiteral("here"),
         QStringLiteral("Waiting for Laptop to accept the new servers.")},
        {"from the other", pageProposal(false), QStringLiteral("other"),
         QStringLiteral("Laptop proposes these servers: three.example, four.example:8443.")},
        // A proposal that names nobody still reads as a sentence.
        {"from nobody named", nobody, QStringLiteral("other"),
         QStringLiteral("The other device proposes these servers: three.example, four.example:8443.")},
    };
    for (const auto& c : cases) {
        auto book = pageBook();
        book.serversVersion = 3;
        book.proposal = c.proposal;
        Page p(book);
        p.open();
        EXPECT_EQ(p.model.proposalKind(), c.kind) << c.name;
        EXPECT_EQ(p.model.proposalTitle(), c.title) << c.name;
        EXPECT_EQ(p.model.proposalServers(),
                  c.proposal ? QStringLiteral("three.example, four.example:8443") : QString())
            << c.name;
        // The servers in use stay shown until the change is accepted.
        EXPECT_EQ(p.model.serversText(), QStringLiteral("relay.example, two.example")) << c.name;
    }
}

TEST(DevicesPage, ProposalAnswersReachTheService) {
    const QStringList old{QStringLiteral("relay.example"), QStringLiteral("two.example")};
    const QStringList proposed{QStringLiteral("three.example"), QStringLiteral("four.example:8443")};
    const struct {
        const char* name;
        bool here;
        void (DevicesModel::*answer)();
        QStringList servers;
        std::int64_t version;
    } cases[] = {
        {"accept the other's", false, &DevicesModel::acceptProposal, proposed, 4},
        {"not now", false, &DevicesModel::declineProposal, old, 3},
        // A withdrawn proposal's version stays used.
        {"cancel our own", true, &DevicesModel::cancelProposal, old, 4},
    };
    for (const auto& c : cases) {
        Page p(pageBookProposing(c.here));
        p.open();
        ASSERT_FALSE(p.model.proposalKind().isEmpty()) << c.name;
        (p.model.*c.answer)();
        const auto* service = p.run.run->service().get();
        EXPECT_TRUE(settle([&] { return !service->book().proposal; })) << c.name;
        EXPECT_EQ(service->book().servers, c.servers) << c.name;
        EXPECT_EQ(service->book().serversVersion, c.version) << c.name;
        EXPECT_EQ(p.model.proposalKind(), QString()) << c.name;
        EXPECT_EQ(p.model.proposalTitle(), QString()) << c.name;
    }
}

TEST(DevicesPage, ServersStatusLine) {
    auto relay = [](const char* host, int port, ServiceHealth health) {
        MuraboxServer m;
        m.host = QString::fromUtf8(host);
        m.port = port;
        m.health = health;
        return m;
    };
    const std::vector<MuraboxServer> relays{
        relay("up.example", 443, ServiceHealth::ok), relay("down.example", 443, ServiceHealth::down),
        relay("gone.example", 8443, ServiceHealth::down), relay("wait.example", 443, ServiceHealth::checking)};
    const struct {
        QStringList shown;
        QString text;
        QString tone;
    } cases[] = {
        {{QStringLiteral("up.example"), QStringLiteral("wait.example")}, QString(), QString()},
        {{QStringLiteral("up.example"), QStringLiteral("unwatched.example")}, QString(), QString()},
        {{QStringLiteral("up.example"), QStringLiteral("down.example")},
         QStringLiteral("1 of 2 not responding. Updates go through the other."),
         QStringLiteral("warn")},
        // Down only on the port it was watched on.
        {{QStringLiteral("gone.example"), QStringLiteral("up.example")}, QString(), QString()},
        {{QStringLiteral("gone.example:8443"), QStringLiteral("DOWN.example:443")},
         QStringLiteral("No server answers. Updates wait and go when one is back."),
         QStringLiteral("risk")},
        {{QStringLiteral("down.example")},
         QStringLiteral("No server answers. Updates wait and go when one is back."),
         QStringLiteral("risk")},
        {{}, QString(), QString()},
    };
    const auto& l = AppLocalizations::english();
    for (const auto& c : cases) {
        const auto line = serversLineOf(l, c.shown, relays);
        EXPECT_EQ(line.text, c.text) << c.shown.join(u',').toStdString();
        EXPECT_EQ(line.tone, c.tone) << c.shown.join(u',').toStdString();
    }
}

TEST(DevicesPage, SeenLines) {
    const auto& l = AppLocalizations::english();
    const std::vector<std::pair<std::optional<devices::Millis>, QString>> cases{
        {std::nullopt, QStringLiteral("not seen yet")},
        {kNow + kMinute, QStringLiteral("seen just now")},
        {kNow - 59 * kMinute, QStringLiteral("seen 59 min ago")},
        {kNow - 60 * kMinute, QStringLiteral("seen 1 h ago")},
        {kNow - (23 * 60 + 59) * kMinute, QStringLiteral("seen 23 h ago")},
        {kNow - 24 * 60 * kMinute, QStringLiteral("seen 1 d ago")},
    };
    for (const auto& [seen, line] : cases) EXPECT_EQ(deviceSeenLine(l, seen, kNow), line);
    EXPECT_EQ(linkMinutesLeft(kNow + 3'600'000, kNow), 60);
    EXPECT_EQ(linkMinutesLeft(kNow + 61'000, kNow), 2);
    EXPECT_EQ(linkMinutesLeft(kNow - 5'000, kNow), 1);
}

TEST(DevicesPage, ARefusedPasteNeverReachesTheService) {
    Page p(std::nullopt);
    p.open();
    EXPECT_FALSE(p.model.pasteCode(QStringLiteral("  not a code ")));
    EXPECT_EQ(p.model.linkPhase(), QString());
    EXPECT_EQ(deskLinkFailureText(AppLocalizations::english(), devices::LinkFailure::notFound),
              QStringLiteral("This code was used already or was cancelled."));
    EXPECT_EQ(deskLinkFailureText(AppLocalizations::english(), std::nullopt),
              AppLocalizations::english().linkFailCancelled());
}

TEST(DevicesPage, StateLines) {
    // The summary of the Linked devices row: the most recently heard of
    // device decides the seen part, whichever comes first in the book.
    const auto& l = AppLocalizations::english();
    auto device = [](const char* name, std::optional<devices::Millis> seen, devices::Millis linked) {
        devices::LinkedDevice d;
        d.name = QString::fromUtf8(name);
        d.lastSeen = seen;
        d.linkedAt = linked;
        return d;
    };
    const struct {
        const char* name;
        std::vector<devices::LinkedDevice> devices;
        QString line;
    } cases[] = {
        {"none linked", {}, QStringLiteral("No device linked")},
        {"one never seen", {device("Laptop", std::nullopt, kNow - kMinute)}, QStringLiteral("Laptop, not seen yet")},
        {"one seen",
         {device("Laptop", kNow - 5 * kMinute, kNow - 90 * kMinute)},
         QStringLiteral("Laptop, seen 5 min ago")},
        {"the later of two",
         {device("Laptop", kNow - 180 * kMinute, kNow - 900 * kMinute), device("Phone", kNow - 2 * kMinute, 0)},
         QStringLiteral("2 devices, seen 2 min ago")},
        {"linked after the other was seen",
         {device("Laptop", kNow - 180 * kMinute, 0), device("Phone", std::nullopt, kNow - 10 * kMinute)},
         QStringLiteral("2 devices, not seen yet")},
    };
    for (const auto& c : cases) EXPECT_EQ(devicesStateLine(l, c.devices, kNow), c.line) << c.name;
}

TEST(DevicesPage, HoldOfFindsOnlyAnOpenHold) {
    const QString coin(66, QLatin1Char('c'));
    devices::DeviceBook book;
    book.holds = {pageHold(QStringLiteral("d1"), QStringLiteral("s1"), devices::HoldState::released, 1),
                  pageHold(QStringLiteral("d1"), QStringLiteral("s2"), devices::HoldState::posted, 2),
                  pageHold(QStringLiteral("d1"), QStringLiteral("s3"), devices::HoldState::held, 3)};
    const auto hold = holdOf(book, coin);
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->slateId, QStringLiteral("s2"));
    book.holds.erase(book.holds.begin() + 1, book.holds.end());
    EXPECT_FALSE(holdOf(book, coin));
    EXPECT_FALSE(holdOf(pageBook(), QString(66, QLatin1Char('d'))));
}

TEST(SyncStatus, ServerLabelsAndStates) {
    auto relay = [](const char* host, int port, ServiceHealth health) {
        MuraboxServer m;
        m.host = QString::fromUtf8(host);
        m.port = port;
        m.health = health;
        return m;
    };
    const std::vector<MuraboxServer> relays{
        relay("up.example", 443, ServiceHealth::ok),         relay("slow.example", 443, ServiceHealth::slow),
        relay("down.example", 8443, ServiceHealth::down),    relay("down.example", 443, ServiceHealth::ok),
        relay("wait.example", 443, ServiceHealth::checking), relay("off.example", 443, ServiceHealth::off)};
    using S = SyncServerState;
    const struct {
        const char* server;
        QString label;
        S state;
    } cases[] = {
        {"up.example", QStringLiteral("up.example"), S::answering},
        {"UP.example:443", QStringLiteral("up.example"), S::answering},
        {"slow.example", QStringLiteral("slow.example"), S::answering},
        {"down.example:8443", QStringLiteral("down.example:8443"), S::notAnswering},
        {"wait.example", QStringLiteral("wait.example"), S::unknown},
        {"off.example", QStringLiteral("off.example"), S::unknown},
        {"elsewhere.example", QStringLiteral("elsewhere.example"), S::unknown},
        {"not a relay", QStringLiteral("not a relay"), S::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(syncServerLabel(QString::fromUtf8(c.server)), c.label) << c.server;
        EXPECT_EQ(syncServerStateOf(QString::fromUtf8(c.server), relays), c.state) << c.server;
    }

    // Not answering is the risk colour only when no server of the link answers.
    const auto& l = AppLocalizations::english();
    auto tones = [&](QStringList servers) {
        QStringList out;
        for (const auto& row : syncServerRows(l, servers, relays))
            out << row.toMap()[QStringLiteral("tone")].toString() + u'/' +
                       row.toMap()[QStringLiteral("word")].toString() +
                       (row.toMap()[QStringLiteral("filled")].toBool() ? QStringLiteral("/filled") : QString());
        return out;
    };
    EXPECT_EQ(tones({QStringLiteral("down.example:8443"), QStringLiteral("down.example:8443")}),
              (QStringList{QStringLiteral("risk/Not answering"), QStringLiteral("risk/Not answering")}));
    EXPECT_EQ(tones({QStringLiteral("down.example:8443"), QStringLiteral("up.example")}),
              (QStringList{QStringLiteral("warn/Not answering"), QStringLiteral("ok/Answering/filled")}));
    EXPECT_EQ(tones({QStringLiteral("elsewhere.example")}), QStringList{QStringLiteral("faint/Not checked")});
    EXPECT_TRUE(tones({}).isEmpty());
}

TEST(SyncStatus, TheRowsOfTheBook) {
    Page p(pageBook());
    p.open();
    ASSERT_TRUE(p.model.linked());
    const auto rows = p.model.syncDevices();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("title")], QStringLiteral("Office"));
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("trailing")], QStringLiteral("This device"));
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("title")], QStringLiteral("Laptop"));
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("trailing")], QStringLiteral("seen 59 min ago"));
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("tone")], QStringLiteral("dim"));
    // No relay watched here: both servers are not checked.
    const auto servers = p.model.syncServers();
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[1].toMap()[QStringLiteral("word")], QStringLiteral("Not checked"));

    // A device never heard of is faint; a book with nothing linked has no rows at all.
    auto book = pageBook();
    book.devices.front().lastSeen.reset();
    Page never(book);
    never.open();
    EXPECT_EQ(never.model.syncDevices()[1].toMap()[QStringLiteral("tone")], QStringLiteral("faint"));
    book.devices.clear();
    book.paused = true;
    Page none(book);
    none.open();
    EXPECT_FALSE(none.model.linked());
    EXPECT_TRUE(none.model.syncDevices().isEmpty());
    EXPECT_TRUE(none.model.syncServers().isEmpty());
    EXPECT_TRUE(none.model.paused());
}

TEST(SyncDiagram, ServersDrawn) {
    const struct {
        QStringList servers;
        int drawn;
    } cases[] = {
        {{}, 2},
        {{QStringLiteral("one.example")}, 1},
        {{QStringLiteral("one.example"), QStringLiteral("two.example"), QStringLiteral("three.example")}, 2},
    };
    for (const auto& c : cases) {
        auto book = pageBook();
        book.servers = c.servers;
        Page p(book);
        p.open();
        EXPECT_EQ(p.model.diagramServers(), c.drawn) << c.servers.join(u',').toStdString();
    }
    Page none(std::nullopt);
    EXPECT_EQ(none.model.diagramServers(), 2);
}

TEST(SyncDiagram, Frames) {
    constexpr double thisX = 320.0 / 6;
    // The start of step 2: the notice still at this device, not locked yet, one per server.
    auto f = syncFrameAt(0.25, 2);
    EXPECT_EQ(f.step, 1);
    ASSERT_EQ(f.envelopes.size(), 2u);
    for (const auto& e : f.envelopes) {
        EXPECT_NEAR(e.x, thisX, 1e-9);
        EXPECT_NEAR(e.y, 42, 1e-9);
        EXPECT_EQ(e.lock, 0);
    }
    // Step 2's second half: with one server there is never a fading copy.
    for (double t : {0.38, 0.42, 0.46, 0.4999}) EXPECT_EQ(syncFrameAt(t, 1).envelopes.size(), 1u) << t;
    // With two, the later copy is there mid-way and gone (melted in) at the end.
    EXPECT_EQ(syncFrameAt(0.4375, 2).envelopes.size(), 2u);
    EXPECT_EQ(syncFrameAt(0.4999, 2).envelopes.size(), 1u);
    // The new block is confirmed from t = 0.8333 on; before step 4 it is pending.
    EXPECT_EQ(syncFrameAt(0.74, 2).chain, 0);
    for (double t : {0.8334, 0.9, 1.0}) EXPECT_NEAR(syncFrameAt(t, 2).chain, 1, 1e-6) << t;
    // The step never passes the fourth.
    EXPECT_EQ(syncFrameAt(1.0, 2).step, 3);
    // More servers than two draw two; none draws one.
    EXPECT_EQ(syncFrameAt(0.3, 5).envelopes.size(), 2u);
    EXPECT_EQ(syncFrameAt(0.3, 0).envelopes.size(), 1u);

    // The still picture is the end: confirmed, spent, one locked notice on the first link.
    const auto still = syncFrameAt(std::nullopt, 2);
    EXPECT_EQ(still.chain, 1);
    EXPECT_EQ(still.spent, 1);
    EXPECT_EQ(still.haloThis + still.haloOther + still.list, 0);
    ASSERT_EQ(still.envelopes.size(), 1u);
    EXPECT_EQ(still.envelopes[0].lock, 1);
    EXPECT_EQ(still.envelopes[0].scale, 1);
}

TEST(HeldOutputs, TheOutputsScreenReleasesTheHoldThatCoversACoin) {
    // Three holds cover the same coin: a held one, a released one and a
    // posted one of a device no longer linked. The screen asks about the
    // first open one; once released by hand, the next open one covers it.
    Page p(pageBook());
    p.open();
    const QString coin(66, QLatin1Char('c'));
    wallet::OutputsModel outputs;
    EXPECT_TRUE(outputs.holdOf(coin).isEmpty()) << "no run installed: nothing to release";
    DeskDeviceRun::install(p.run.run.get());
    auto hold = outputs.holdOf(coin);
    EXPECT_EQ(hold[QStringLiteral("slateId")], QStringLiteral("s1"));
    EXPECT_EQ(hold[QStringLiteral("name")], QStringLiteral("Laptop"));
    EXPECT_TRUE(outputs.holdOf(QString(66, QLatin1Char('d'))).isEmpty());

    outputs.releaseHeld(hold[QStringLiteral("deviceId")].toString(), QStringLiteral("s1"));
    const auto& holds = p.run.run->service()->book().holds;
    for (int i = 0; i < 500 && holds.front().state != devices::HoldState::byHand; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(holds.front().state, devices::HoldState::byHand);
    hold = outputs.holdOf(coin);
    EXPECT_EQ(hold[QStringLiteral("slateId")], QStringLiteral("s3"));
    EXPECT_EQ(hold[QStringLiteral("name")], QStringLiteral("Old laptop"));
    DeskDeviceRun::install(nullptr);
}

namespace {

QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

settings::HostSettings shipped() {
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    EXPECT_TRUE(config.has_value());
    auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
    EXPECT_TRUE(host.has_value());
    return *host;
}

/// The settings' relays for the length of a test.
struct Relays {
    std::optional<settings::HostSettings> before;
    explicit Relays(const QStringList& relays) {
        if (auto host = settings::hostSettings()) before = *host;
        settings::SettingsList list;
        for (const QString& r : relays) list.emplace_back(r);
        auto listed = shipped().withValues({{QStringLiteral("murabox.servers"), settings::SettingsValue(list)}});
        EXPECT_TRUE(listed.has_value());
        if (listed) settings::setHostSettings(*listed);
    }
    ~Relays() {
        if (before)
            settings::setHostSettings(*before);
        else
            settings::resetHostSettings();
    }
};

/// Runs the events until the model has asked the relays of its question.
bool asked(const DevicesModel& model) {
    QDeadlineTimer deadline(60'000);
    while (model.relayAsking() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return !model.relayAsking();
}

}  // namespace

// Both copies fetch the wallet's mailbox from one relay ("relay.example"):
// of the other relays of the settings file, the first that answers is
// offered (nothing listens on port 1); with none answering, no move is.
TEST(DevicesPage, TheRelayQuestionOffersOnlyARelayThatAnswers) {
    QTemporaryDir dir;
    app_test::RelayStandIn standIn(dir.path());
    ASSERT_NE(standIn.port(), 0);
    const QString dead = QStringLiteral("127.0.0.1:1");
    const QString live = QStringLiteral("127.0.0.1:%1").arg(standIn.port());
    Relays relays({QStringLiteral("relay.example"), dead, live});
    {
        Page p(pageBook());
        p.open();
        ASSERT_EQ(p.model.relayAsk(), QStringLiteral("relay.example"));
        ASSERT_TRUE(asked(p.model));
        EXPECT_EQ(p.model.relayMoveTo(), live);
        EXPECT_TRUE(p.model.relayClash());
    }
    standIn.stop();
    Page p(pageBook());
    p.open();
    ASSERT_TRUE(asked(p.model));
    EXPECT_EQ(p.model.relayMoveTo(), QString());
    EXPECT_FALSE(p.model.relayClash());
}

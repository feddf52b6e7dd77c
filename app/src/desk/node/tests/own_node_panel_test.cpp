// A node of the user's own over the port's fake node: its five facts, the
// owner access row (offered only where the secret may travel, Tor, refusals),
// the status block once a secret is kept, the samples' pace, and the owner
// access dialog (the secret handed over as typed and kept nowhere else, the
// plain-http warning acknowledged once, the secret file read on this computer).
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "fake_node.hpp"
#include "fallback_question.hpp"
#include "onb_parts.hpp"
#include "own_node_panel.hpp"
#include "owner_access.hpp"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
namespace node = korvo::app::node;

namespace {

const AppLocalizations& en() { return AppLocalizations::english(); }
// A private address over plain http. It is the case between the extremes: the secret may be sent
// there, but with a warning. It is also the exact key under which the fake keeps a secret, so a
// model that changed the address before asking would find none.
const QString kLan = QStringLiteral("http://192.168.1.20:3413");

/// Keeps secrets as the node access would (one per address) and answers as told.
class OwnNode : public fakes::FakeDeskNode {
    Q_OBJECT
  public:
    // Secrets by address, as the node access would hold them. Tests fill it directly to start with
    // a secret already kept.
    QMap<QString, QString> kept;
    // Each secret exactly as the dialog passed it, including refused ones, so a test can tell what
    // was handed over from what was kept.
    QStringList handed;
    OwnerCheck answer{OwnerCheck::ok};
    node::NodeInfo info;
    // While this is empty and no refusal is set, ownerStatus fails with a plain "unreachable"
    // error, which stands for a node that does not answer.
    std::optional<OwnNodeStatus> status;
    std::optional<OwnerUnavailable> refusal;

    // Returns the prepared information under the address that was asked for, so one prepared value
    // serves any address. The flag in the second parameter is ignored.
    QCoro::Task<node::NodeInfo> nodeInfo(QString address, bool) override {
        node::NodeInfo i = info;
        i.url = address;
        // Where the address lives, as the node information service says.
        i.nodeClass = korvo::app::net::nodeClassOf(address).value_or(korvo::app::net::NodeClass::publicNode);
        co_return i;
    }
    QCoro::Task<bool> hasOwnerSecret(QString address) override { co_return kept.contains(address); }
    // Records the secret first, then keeps it unless the answer is refused. A noAnswer therefore
    // still keeps it, which the dialog's "the secret was kept" message relies on.
    NodeTask<OwnerCheck> addOwnerSecret(QString address, QString secret) override {
        handed << secret;
        if (answer != OwnerCheck::refused) kept[address] = ownerSecretOf(secret);
        co_return answer;
    }
    NodeTask<void> removeOwnerSecret(QString address) override {
        kept.remove(address);
        co_return {};
    }
    // A refusal is checked before the status, so a test that sets both gets the refusal. Only that
    // error carries the OwnerUnavailable details; the panel needs them to tell a refusal from any
    // other failure.
    NodeTask<OwnNodeStatus> ownerStatus(QString, std::optional<std::int64_t>) override {
        if (refusal) co_return std::unexpected(DeskNodeError{refusal->text(), refusal});
        if (!status) co_return std::unexpected(DeskNodeError{QStringLiteral("unreachable")});
        co_return *status;
    }
    int peerReads{0};
    int builtInWatches{0};
    // Counts only the requests to start watching. Switching the watch off leaves the count alone,
    // so zero means that nobody ever asked for it.
    void watchPeers(bool on) override { builtInWatches += on ? 1 : 0; }
    // Each read returns one more connected peer than the last, so the number in the tab's summary
    // shows which read it came from: "2 connected" can only follow a second read.
    NodeTask<node::PeerSnapshot> ownPeers(QString) override {
        ++peerReads;
        node::PeerSnapshot s;
        s.connected.resize(std::size_t(peerReads));
        co_return s;
    }
};

// A healthy node that answers, with only its distance from the tip left open. Tests for other
// conditions change single fields of the result.
node::NodeInfo answering(std::optional<std::int64_t> behind) {
    node::NodeInfo i;
    i.source = node::NodeInfoSource::directory;
    i.state = node::NodeHealthState::healthy;
    i.height = 3'764'975;
    i.behind = behind;
    i.version = QStringLiteral("4.1.1");
    i.latencyMs = 6;
    i.readyForTxs = true;
    i.poolSize = 0;
    i.head = node::NodeHead::synced;
    return i;
}

QString factNote(const std::vector<NodeCardFact>& facts, int at) { return facts.at(std::size_t(at)).note; }

}  // namespace

class OwnNodePanelTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test and not once, because the fallback question test replaces the host
    // settings and the tests after it must not see that change.
    void init() { useShippedSettings(); }

    // Qt Test calls the function of the same name without the _data ending once per row. The rows
    // at 10 and 11 fix the limit: up to ten blocks behind still counts as at the tip.
    void theHeightFactTellsHowFarBehind_data() {
        QTest::addColumn<std::optional<qint64>>("behind");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("tone");
        QTest::addRow("eleven behind") << std::optional<qint64>(11) << "11 behind" << int(NodeTone::warn);
        QTest::addRow("ten behind is at the tip") << std::optional<qint64>(10) << "at tip" << int(NodeTone::ok);
        QTest::addRow("at the tip") << std::optional<qint64>(0) << "at tip" << int(NodeTone::ok);
    }
    void theHeightFactTellsHowFarBehind() {
        QFETCH(std::optional<qint64>, behind);
        QFETCH(QString, note);
        QFETCH(int, tone);
        const auto facts = ownNodeFacts(en(), answering(behind), QDateTime::currentDateTime());
        QCOMPARE(facts.size(), std::size_t(5));
        QCOMPARE(facts.at(0).value, QStringLiteral("3,764,975"));
        QCOMPARE(factNote(facts, 0), note);
        // The tone is optional and is compared as an int, which lets a failing row print both
        // values.
        QCOMPARE(int(*facts.at(0).tone), tone);
        QCOMPARE(facts.at(3).value, QStringLiteral("Yes"));
        QCOMPARE(facts.at(4).value, QStringLiteral("empty"));
    }

    void aNodeThatDoesNotAnswerShowsDashes() {
        node::NodeInfo down = answering(0);
        // Height and latency are still filled in from answering(0). The dashes below prove that a
        // head of down outweighs old figures instead of showing them as current.
        down.head = node::NodeHead::down;
        down.readyForTxs = false;
        const auto facts = ownNodeFacts(en(), down, QDateTime::currentDateTime());
        QCOMPARE(facts.at(0).value, QStringLiteral("–"));
        QCOMPARE(facts.at(0).note, QStringLiteral("no answer"));
        QCOMPARE(int(*facts.at(0).tone), int(NodeTone::risk));
        QCOMPARE(facts.at(2).value, QStringLiteral("–"));
        // "Not yet" is not told of a node that does not answer at all.
        QCOMPARE(facts.at(3).value, QStringLiteral("–"));
        QVERIFY(!facts.at(3).tone);
        QCOMPARE(poolText(en(), 1), QStringLiteral("1 waiting"));
        QCOMPARE(poolText(en(), 12), QStringLiteral("12 waiting"));
    }

    void withoutASecretOnlyTheFactsAndTheAddButtonShow() {
        OwnNode n;
        n.info = answering(0);
        OwnNodePanelModel p;
        p.setTorOn([] { return false; });
        p.setAddress(kLan);
        // The first refresh runs before a node service is set and must simply finish. The second
        // one, with the service in place, brings the facts.
        QCoro::waitFor(p.refreshNow());
        p.setNode(&n);
        QCoro::waitFor(p.refreshNow());
        QVERIFY(!p.hasSecret());
        QVERIFY(!p.hasStatus());
        QVERIFY(p.tiles().isEmpty());
        QVERIFY(p.offerAdd());
        QCOMPARE(p.accessText(), QStringLiteral("Not set up"));
        QCOMPARE(p.shownAddress(), QStringLiteral("192.168.1.20:3413"));
    }

    // The rows cover the two things that decide the offer: the route and Tor. Plain http is
    // accepted for the home address but not for the public one. Tor takes the offer away from the
    // https server but not from the home address.
    void addIsOfferedOnlyWhereTheSecretMayTravel_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("torOn");
        QTest::addColumn<bool>("offer");
        QTest::addColumn<QString>("text");
        QTest::addRow("plain http at home") << kLan << false << true << "Not set up";
        QTest::addRow("plain http to a public address") << "http://203.0.113.7:3413" << false << false << "Not set up";
        QTest::addRow("https to the own server, Tor off")
            << "https://node.example.com" << false << true << "Not set up";
        // Only this row changes the text as well: the access is held back by Tor, so the panel
        // gives that reason instead of "Not set up".
        QTest::addRow("https to the own server, Tor on")
            << "https://node.example.com" << true << false << "Not used while Tor is on";
        QTest::addRow("plain http at home, Tor on") << kLan << true << true << "Not set up";
    }
    void addIsOfferedOnlyWhereTheSecretMayTravel() {
        QFETCH(QString, address);
        QFETCH(bool, torOn);
        QFETCH(bool, offer);
        QFETCH(QString, text);
        SettingsPrefsController prefs(nullptr);
        SettingsPrefs mine;
        // Marks the address as the user's own node before the panel looks at it. No node service
        // is set in this test, so the offer and its text come from the address, the preferences
        // and the Tor callback alone.
        mine.mineNodes.insert(address);
        prefs.set(mine);
        OwnNodePanelModel p;
        p.setPrefs(&prefs);
        p.setTorOn([torOn] { return torOn; });
        p.setAddress(address);
        QCOMPARE(p.offerAdd(), offer);
        QCOMPARE(p.accessText(), text);
    }

    void aKeptSecretShowsTheNodesOwnStatus() {
        OwnNode n;
        n.info = answering(0);
        n.kept[kLan] = QStringLiteral("s3cret");
        n.status = OwnNodeStatus{QStringLiteral("no_sync"), std::nullopt, 9};
        OwnNodePanelModel p;
        p.setTorOn([] { return false; });
        p.setNode(&n);
        p.setAddress(kLan);
        // Nothing here calls refreshNow: setting the address with a node in place starts the ask
        // by itself, so the test has to let the event loop run until the status arrives.
        QTRY_VERIFY(p.hasStatus());
        const QVariantList tiles = p.tiles();
        QCOMPARE(tiles.size(), 3);
        QCOMPARE(tiles.at(0).toMap().value("value").toString(), QStringLiteral("9"));
        // With the status "no_sync" there is no sync left to measure, so the tile reads 100 % and
        // the progress display stays hidden.
        QCOMPARE(tiles.at(1).toMap().value("value").toString(), QStringLiteral("100 %"));
        QVERIFY(!p.showProgress());
        QCOMPARE(p.accessText(),
                 QStringLiteral("Added · goes to the node unencrypted (plain http), readable on that network"));
        QVERIFY(!p.offerAdd());
        // A refusal keeps the secret, tells since when, and offers an update.
        n.status.reset();
        // The time travels as milliseconds since the epoch. It is built from local time and shown
        // in local time, so "14:02" holds in any time zone.
        n.refusal =
            OwnerUnavailable{OwnerOff::refused, QDateTime(QDate(2026, 10, 22), QTime(14, 2)).toMSecsSinceEpoch()};
        QCoro::waitFor(p.refreshNow());
        QVERIFY(!p.hasStatus());
        QVERIFY(p.refused());
        QVERIFY(p.offerUpdate());
        QCOMPARE(p.accessText(), QStringLiteral("Refused since 14:02"));
        // Another failure is no refusal: the facts stay, nothing is offered anew.
        n.refusal.reset();
        QCoro::waitFor(p.refreshNow());
        QVERIFY(!p.refused());
        QCOMPARE(p.facts().size(), 5);
    }

    void theShownPeersTabIsReadAgainWithEachAskOfAKeptSecret() {
        OwnNode n;
        n.info = answering(0);
        n.status = OwnNodeStatus{QStringLiteral("no_sync"), std::nullopt, 9};
        OwnNodePanelModel p;
        p.setTorOn([] { return false; });
        // The interval is set before the tab is shown, and the tab's "Refreshed every 30 s" text
        // is made from it.
        p.setAskEvery(std::chrono::seconds(30));
        p.setNode(&n);
        p.setAddress(kLan);
        // Showing the tab reads the peers once even without a secret, hence one connected peer.
        // Later reads depend on the panel's asks.
        p.peers()->setShown(true);
        QTRY_COMPARE(p.peers()->summary(), QStringLiteral("1 connected · 0 in · 0 out"));
        QCOMPARE(p.peers()->refreshed(), QStringLiteral("Refreshed every 30 s"));
        // Without a secret the asks read no peers; with one each ask reads them again.
        QCoro::waitFor(p.refreshNow());
        QCOMPARE(n.peerReads, 1);
        // From here the address has a secret, so the next ask also reads the peers and the count
        // goes from 1 to 2.
        n.kept[kLan] = QStringLiteral("s3cret");
        QCoro::waitFor(p.refreshNow());
        QTRY_COMPARE(p.peers()->summary(), QStringLiteral("2 connected · 0 in · 0 out"));
        // The page naming no node leaves the tab an own node's: the built-in node's peers are never watched.
        p.setAddress(QString());
        QVERIFY(p.peers()->own());
        QCOMPARE(n.builtInWatches, 0);
    }

    void theFailoverViewTellsWhatTheWalletUses_data() {
        QTest::addColumn<bool>("failover");
        QTest::addColumn<bool>("failoverSyncing");
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<int>("answered");  // -1 not answered, 0 no, 1 yes
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QStringList>("actions");
        // The own node is down and not syncing, so the user can try it again or keep the
        // replacement, and the text tells since when.
        QTest::addRow("down, a public node meanwhile")
            << true << false << false << -1 << "using pub.example meanwhile · since 14:02"
            << "risk" << QStringList{"tryBack", "keep"};
        // Here the replacement is used with the user's consent while the own node syncs. The only
        // action left is to wait for it instead.
        QTest::addRow("syncing, a public node until it is synced")
            << true << true << true << 1 << "using pub.example until it is synced"
            << "info" << QStringList{"wait"};
        // The question whether to use the other node or wait appears only while the node syncs and
        // no answer is stored. The next row has a stored "no", and both the notice and its actions
        // are gone.
        QTest::addRow("syncing, not asked yet") << false << false << true << -1 << ""
                                                << "neutral" << QStringList{"use", "wait"};
        QTest::addRow("syncing, answered") << false << false << true << 0 << ""
                                           << "" << QStringList{};
        QTest::addRow("synced") << false << false << false << -1 << ""
                                << "" << QStringList{};
    }
    void theFailoverViewTellsWhatTheWalletUses() {
        QFETCH(bool, failover);
        QFETCH(bool, failoverSyncing);
        QFETCH(bool, syncing);
        QFETCH(int, answered);
        QFETCH(QString, extra);
        QFETCH(QString, tone);
        QFETCH(QStringList, actions);
        std::optional<node::NodeFailover> f;
        if (failover)
            f = node::NodeFailover{kLan, QStringLiteral("https://pub.example"),
                                   QDateTime(QDate(2026, 10, 22), QTime(14, 2)), failoverSyncing};
        // The -1 of the table becomes an empty optional, so "not asked yet" stays distinct from a
        // stored "no".
        const auto v =
            ownFailoverView(en(), f, syncing, answered < 0 ? std::nullopt : std::optional<bool>(answered == 1),
                            QStringLiteral("pub.example"));
        QCOMPARE(v.extra, extra);
        QCOMPARE(v.tone, tone);
        QCOMPARE(v.actions, actions);
    }

    // With no other node to stand in (the built-in node never stands in for
    // itself), a syncing own node asks nothing.
    void withNoOtherNodeASyncingNodeAsksNothing() {
        const auto v = ownFailoverView(en(), std::nullopt, true, std::nullopt, QString());
        QCOMPARE(v.actions, QStringList{});
        QCOMPARE(v.title, QString());
    }

    void aFailoverDescribesTheOwnNodeAndWaitingIsStored() {
        OwnNode n;
        n.info = answering(0);
        SettingsPrefsController prefs(nullptr);
        OwnNodePanelModel p;
        p.setPrefs(&prefs);
        p.setTorOn([] { return false; });
        p.setNode(&n);
        // The page names a public node that is not among the user's own, so at first the panel
        // does not treat it as an own node.
        p.setPageAddress(QStringLiteral("https://pub.example"));
        QVERIFY(!p.isOwn());
        // While a fail-over lasts the panel turns to the node that was replaced, not the one in
        // use: address() becomes the LAN address although the page still names pub.example.
        p.setFailover(
            node::NodeFailover{kLan, QStringLiteral("https://pub.example"), QDateTime::currentDateTime(), true});
        QCOMPARE(p.address(), kLan);
        QVERIFY(p.isOwn());
        QCOMPARE(p.notice().value("tone").toString(), QStringLiteral("info"));
        p.act(QStringLiteral("wait"));
        // The default given here is true, so the comparison fails if nothing was stored. The
        // answer is kept under the own node's address and not under the replacement's.
        QCOMPARE(prefs.prefs().ownFallback.value(kLan, true), false);
        // Once the fail-over ends the page's own node is described again.
        p.setFailover(std::nullopt);
        QCOMPARE(p.address(), QStringLiteral("https://pub.example"));
    }

    // Samples are spaced by the ask interval with some tolerance: at 15 s, a push 5 s after the
    // first is not among the values, while one after 14 s is, so a timer that fires slightly early
    // loses no sample.
    void samplesFollowTheAskIntervalAndKeepTheNewest() {
        OwnSeries s;
        const QDateTime t0(QDate(2026, 1, 1), QTime(0, 0));
        s.push(t0, 0.1, std::chrono::seconds(15));
        s.push(t0.addSecs(5), 0.2, std::chrono::seconds(15));
        s.push(t0.addSecs(14), 0.3, std::chrono::seconds(15));
        QCOMPARE(s.values(), (std::vector<double>{0.1, 0.3}));
        // No value arrives here, only 6 s after the last kept sample, and the series stays at two.
        s.push(t0.addSecs(20), std::nullopt, std::chrono::seconds(15));
        QCOMPARE(s.samples.size(), std::size_t(2));
        // Pushes 130 samples 15 s apart on top of the two already there. The series must stop at
        // kSamples and drop the oldest, so the last value is still 129. A kSamples above 132 would
        // need more pushes here.
        for (int i = 0; i < 130; ++i) s.push(t0.addSecs(100 + 15 * i), double(i), std::chrono::seconds(15));
        QCOMPARE(s.samples.size(), OwnSeries::kSamples);
        QCOMPARE(s.values().back(), 129.0);
    }

    void theSecretIsHandedOverAsTypedAndKeptOnlyByTheNodeAccess() {
        OwnNode n;
        SettingsPrefsController prefs(nullptr);
        OwnerAccessModel m;
        m.setNode(&n);
        m.setPrefs(&prefs);
        QSignalSpy finished(&m, &OwnerAccessModel::finished);
        m.open(kLan);
        QCOMPARE(m.title(), QStringLiteral("Owner access to 192.168.1.20:3413"));
        // A secret of blanks alone never reaches the node service, so nothing is recorded and the
        // dialog stays open.
        QCoro::waitFor(m.addNow(QStringLiteral("   ")));
        QVERIFY(n.handed.isEmpty());
        QCoro::waitFor(m.addNow(QStringLiteral("s3cret\nsecond line\n")));
        // The dialog passes on the whole text, second line and line breaks included. Cutting it
        // down to "s3cret" happens behind the node service, in ownerSecretOf, so the dialog needs
        // no rule of its own.
        QCOMPARE(n.handed, QStringList{"s3cret\nsecond line\n"});
        QCOMPARE(n.kept.value(kLan), QStringLiteral("s3cret"));
        QCOMPARE(finished.count(), 1);
        QVERIFY(finished.at(0).at(0).toBool());
        // Nothing of it went into the preferences.
        QVERIFY(!QString::fromUtf8(prefs.prefs().toJson().dump()).contains(QStringLiteral("s3cret")));
    }

    void aRefusedSecretKeepsTheDialogAndAnUnansweredOneIsKept() {
        OwnNode n;
        n.answer = OwnerCheck::refused;
        OwnerAccessModel m;
        m.setNode(&n);
        QSignalSpy finished(&m, &OwnerAccessModel::finished);
        QSignalSpy toasts(&m, &OwnerAccessModel::toast);
        m.open(kLan);
        // After a refusal the dialog must be usable again: it shows the error, is no longer busy
        // and does not report finished, so the user can correct the secret in place.
        QCoro::waitFor(m.addNow(QStringLiteral("wrong")));
        QCOMPARE(m.errorText(), QStringLiteral("The node refused this secret"));
        QVERIFY(!m.busy());
        QCOMPARE(finished.count(), 0);
        QVERIFY(n.kept.isEmpty());
        m.edited();
        QCOMPARE(m.errorText(), QString());
        // No answer is not a refusal: the secret is kept, the dialog finishes, and a warning toast
        // carries the news because the dialog is no longer there to show it.
        n.answer = OwnerCheck::noAnswer;
        QCoro::waitFor(m.addNow(QStringLiteral("right")));
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("warn"));
        QCOMPARE(toasts.at(0).at(1).toString(), QStringLiteral("The node did not answer; the secret was kept"));
        QCOMPARE(finished.count(), 1);
    }

    void thePlainHttpWarningIsAcknowledgedOnceEvenWhenRefused() {
        OwnNode n;
        n.answer = OwnerCheck::refused;
        SettingsPrefsController prefs(nullptr);
        OwnerAccessModel m;
        m.setNode(&n);
        m.setPrefs(&prefs);
        m.open(kLan);
        QVERIFY(m.plainWarning());
        // Ticking the box comes before adding, since the add stores the choice. The secret is
        // refused here on purpose: the acknowledgement concerns the address, not whether the
        // secret was right.
        m.setDontWarnAgain(true);
        QCoro::waitFor(m.addNow(QStringLiteral("wrong")));
        QVERIFY(prefs.prefs().plainHttpSeen.contains(kLan));
        // Opening the same address again looks the acknowledgement up in the preferences, so the
        // warning stays away.
        m.open(kLan);
        QVERIFY(!m.plainWarning());
        // Https and this computer get no warning at all.
        m.open(QStringLiteral("https://node.example.com"));
        QVERIFY(!m.plainWarning());
        m.open(QStringLiteral("http://127.0.0.1:3413"));
        QVERIFY(!m.plainWarning());
    }

    void theSecretFileIsOfferedOnThisComputerAndReadByItsFirstLine() {
        OwnerAccessModel m;
        m.open(kLan);
        // The file picker reads from this computer's disk, so it is not offered for a node on
        // another machine, even one on the same network.
        QVERIFY(!m.offerPick());
        m.open(QStringLiteral("http://localhost:3413"));
        QVERIFY(m.offerPick());
        m.open(QStringLiteral("http://127.0.0.1:3413"));
        QVERIFY(m.offerPick());
        QTemporaryDir dir;
        const QString full = dir.filePath(QStringLiteral(".api_secret"));
        QFile f(full);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("  from-the-file  \nnext\n");
        // Closing writes the buffered text to disk. Without it picked could read an empty file.
        f.close();
        QSignalSpy fill(&m, &OwnerAccessModel::fill);
        m.picked(full);
        QCOMPARE(fill.count(), 1);
        // Only the first line is taken, without the blanks around it: "  from-the-file  " fills
        // the field as "from-the-file" and "next" is ignored.
        QCOMPARE(fill.at(0).at(0).toString(), QStringLiteral("from-the-file"));
        QCOMPARE(m.fileName(), QStringLiteral(".api_secret"));
        const QString empty = dir.filePath(QStringLiteral("empty"));
        QFile e(empty);
        QVERIFY(e.open(QIODevice::WriteOnly));
        e.close();
        m.picked(empty);
        // The count stays at 1: an empty file sends no fill, so text already in the field is not
        // wiped. The file name shown from the earlier pick is cleared.
        QCOMPARE(fill.count(), 1);
        QCOMPARE(m.errorText(), QStringLiteral("That file holds no secret"));
        QCOMPARE(m.fileName(), QString());
        m.picked(dir.filePath(QStringLiteral("missing")));
        QCOMPARE(m.errorText(), QStringLiteral("That file holds no secret"));
    }

    void theFallbackQuestionIsAskedOncePerRun() {
        // A public node after the built-in one: the node the question offers.
        using namespace korvo::app::settings;
        // The list needs a public node after the local one, or the question would have no host to
        // name. The result is checked before use because withValues can fail.
        auto listed = hostSettings()->withValues(
            {{"node.servers", SettingsValue{SettingsList{SettingsValue{"http://127.0.0.1:7413"},
                                                         SettingsValue{"https://pub.example"}}}}});
        QVERIFY(listed);
        setHostSettings(*listed);
        // Whether the question was asked is kept for the whole process, not per model, so it is
        // cleared before the test and again at its end.
        FallbackQuestionModel::forgetAsked();
        fakes::FakeDeskNode n;
        LocalNodeState stopped;
        stopped.phase = node::LocalNodePhase::stopped;
        // Sets the state before the model sees the node; later changes go through show, which also
        // tells the model.
        n.shown = stopped;
        FallbackQuestionModel q;
        QSignalSpy asked(&q, &FallbackQuestionModel::ask);
        q.setNode(&n);
        // Not while the node is stopped.
        QCOMPARE(asked.count(), 0);
        QVERIFY(!FallbackQuestionModel::askedThisRun());
        LocalNodeState syncing;
        syncing.phase = node::LocalNodePhase::syncing;
        n.show(syncing);
        QCOMPARE(asked.count(), 1);
        QVERIFY(FallbackQuestionModel::askedThisRun());
        QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("pub.example"));
        // Dismissed: nothing stored, and it does not come back in this run.
        n.show(syncing);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(n.choice.consent, node::FallbackConsent::unasked);
        // An answer stores the consent for the node it named.
        QCoro::waitFor(q.answerNow(true));
        QCOMPARE(n.choice.consent, node::FallbackConsent::accepted);
        QCOMPARE(n.choice.storedNodeUrl, std::optional<QString>(QStringLiteral("https://pub.example")));
        // Answered in the first setup of this run: never asked.
        FallbackQuestionModel::forgetAsked();
        fakes::FakeDeskNode other;
        other.shown = syncing;
        FallbackQuestionModel later;
        QSignalSpy laterAsked(&later, &FallbackQuestionModel::ask);
        // The first setup shares one session object across the process. Its flag alone must keep
        // the question away here, as the asked flag has just been cleared and the node is syncing.
        korvo::app::desk::onboarding::OnbSession::shared().fallbackAnswered = true;
        later.setNode(&other);
        other.show(syncing);
        QCOMPARE(laterAsked.count(), 0);
        FallbackQuestionModel::forgetAsked();
    }

    void theFileChooserStartsInTheNodesDataFolder() {
        // HOME belongs to the whole process, so the value is saved here and put back on the last
        // line.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/home/someone");
        // The folder name is not the chain name: "zevadev" maps to "zeva" and "mainnet" to "main".
        QCOMPARE(muraDataFolder(QStringLiteral("zevadev")), std::optional<QString>("/home/someone/.mura/zeva"));
        QCOMPARE(muraDataFolder(QStringLiteral("mainnet")), std::optional<QString>("/home/someone/.mura/main"));
        // The dialog starts in the folder of the chain its node service serves.
        fakes::FakeDeskNode node;
        OwnerAccessModel access;
        access.setNode(&node);
        QCOMPARE(access.startFolder(), QStringLiteral("/home/someone/.mura/main"));
        // The chain changes after setNode, and the next call already follows it, so the start
        // folder is worked out at each call and not remembered.
        node.chainName = QStringLiteral("zevadev");
        QCOMPARE(access.startFolder(), QStringLiteral("/home/someone/.mura/zeva"));
        // Without HOME there is no folder to build: muraDataFolder returns nothing and the dialog
        // gets an empty start folder, not a path beginning at the root.
        qunsetenv("HOME");
        QCOMPARE(muraDataFolder(QStringLiteral("mainnet")), std::nullopt);
        QCOMPARE(access.startFolder(), QString());
        qputenv("HOME", home);
    }
};

// Runs the tests with a core application and no window system, so they also work on a machine
// without a display. The models used here must therefore not need GUI classes.
QTEST_GUILESS_MAIN(OwnNodePanelTest)
#include "own_node_panel_test.moc"

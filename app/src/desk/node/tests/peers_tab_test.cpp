// The peers tab over the port's fake node: the summary, the rows behind the
// "more" link, the banned list's details, ban and unban (the list read again
// at once, the outcome told), and the peer settings' checks: a preferred
// peer must be ip:port and new, a max value 8 to 500 and different from the
// last one sent.
#include <QSignalSpy>
#include <QTest>

#include "fake_node.hpp"
#include "peers_tab.hpp"

using namespace korvo::app::desk;
namespace node = korvo::app::node;

namespace {

// Expected texts in the tests below are the English ones, so views and labels are built with these
// localizations.
const AppLocalizations& en() { return AppLocalizations::english(); }

node::PeerView peer(int n, node::PeerDirection d, const QString& agent = QStringLiteral("MW/Mura 5.3.1")) {
    node::ConnectedPeer p;
    p.addr = QStringLiteral("10.0.0.%1:3414").arg(n);
    p.direction = d;
    p.userAgent = agent;
    p.height = 1'200'000 + n;
    return {p, QDateTime(QDate(2026, 3, 1), QTime(9, n))};
}

node::PeerSnapshot peers(int count) {
    node::PeerSnapshot s;
    for (int i = 0; i < count; ++i)
        s.connected.push_back(peer(i, i % 3 == 0 ? node::PeerDirection::inbound : node::PeerDirection::outbound));
    return s;
}

/// Records what the tab asks of the node; a refusal when set.
class PeersNode : public fakes::FakeDeskNode {
  public:
    // One ordered log of watching, bans, unbans and own-node requests. Reading or writing options
    // leaves no entry here; option changes are kept in sent instead.
    QStringList calls;
    // Holds each change asked for, refused ones included, because it is filled before the refusal
    // is looked at.
    std::vector<PeerOptionsChange> sent;
    // What options() answers and what an accepted change is written to, so a test can preset it
    // and later read the result from it.
    node::NodeTomlOptions stored;
    // Affects setPeerOptions, ban and ownPeers. The two unbans, ownBan and options() succeed
    // whatever is set here.
    std::optional<QString> refusal;
    // Counts only the switches to on, so it tells how often the list was asked for afresh without
    // picking through the log.
    int watchedOn{0};
    void watchPeers(bool on) override {
        calls << (on ? QStringLiteral("watch") : QStringLiteral("unwatch"));
        if (on) ++watchedOn;
    }
    QCoro::Task<node::NodeTomlOptions> options() override { co_return stored; }
    // Each part of the change is optional, and an empty part leaves the stored value alone. The
    // max values are doubly optional: the outer level says whether the value changes at all, the
    // inner one is the value to store.
    NodeTask<void> setPeerOptions(PeerOptionsChange change) override {
        sent.push_back(change);
        // Refusing comes before the writes below, so a refused change leaves stored as it was.
        if (refusal) co_return std::unexpected(DeskNodeError{*refusal});
        if (change.preferred) stored.preferredPeers = *change.preferred;
        if (change.maxInbound) stored.maxInbound = *change.maxInbound;
        if (change.maxOutbound) stored.maxOutbound = *change.maxOutbound;
        co_return {};
    }
    // The call is logged before the refusal is checked, so a refused ban still shows in the log as
    // an attempt.
    NodeTask<void> ban(QString address) override {
        calls << QStringLiteral("ban ") + address;
        if (refusal) co_return std::unexpected(DeskNodeError{*refusal});
        co_return {};
    }
    NodeTask<void> unban(QString address) override {
        calls << QStringLiteral("unban ") + address;
        co_return {};
    }
    // A node of the user's own: its owner API's list, bans and unbans.
    node::PeerSnapshot own;
    // A refused read is logged too, which lets a test wait for the attempt itself when the rows
    // are expected not to change.
    NodeTask<node::PeerSnapshot> ownPeers(QString address) override {
        calls << QStringLiteral("own peers ") + address;
        if (refusal) co_return std::unexpected(DeskNodeError{*refusal});
        // A copy: the member itself must stay as the test set it.
        node::PeerSnapshot answer = own;
        co_return answer;
    }
    NodeTask<void> ownBan(QString address, QString peer) override {
        calls << QStringLiteral("own ban ") + address + QLatin1Char(' ') + peer;
        co_return {};
    }
    NodeTask<void> ownUnban(QString address, QString peer) override {
        calls << QStringLiteral("own unban ") + address + QLatin1Char(' ') + peer;
        co_return {};
    }
};

// Carries the scheme and port because the fake logs the address exactly as it receives it, and the
// expected log entries are built from this same constant.
const QString kOwn = QStringLiteral("http://192.168.1.20:3413");

}  // namespace

class PeersTabTest : public QObject {
    Q_OBJECT
  private slots:
    // Only the exact, case-sensitive "MW/Mura" agent is cut down to its version: outer spaces,
    // repeated spaces and a leading v go, while a suffix such as -beta stays. Another agent, or
    // the same name in lower case, comes back whole.
    void agentsAndReasonsRead_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("version");
        QTest::addRow("v prefix") << "MW/Mura v3.6.0"
                                  << "3.6.0";
        QTest::addRow("plain") << "MW/Mura 3.6.0"
                               << "3.6.0";
        QTest::addRow("padded") << "  MW/Mura  v5.0.0-beta "
                                << "5.0.0-beta";
        QTest::addRow("other agent") << "MW/Other 1.0"
                                     << "MW/Other 1.0";
        QTest::addRow("lower case") << "mw/mura 3.6.0"
                                    << "mw/mura 3.6.0";
        QTest::addRow("empty") << ""
                               << "";
    }
    void agentsAndReasonsRead() {
        QFETCH(QString, agent);
        QFETCH(QString, version);
        QCOMPARE(peerVersion(agent), version);
    }

    // A reason in joined capitalised words is split at the capitals and lowered, so BadBlockHeader
    // becomes "bad block header". Text already in lower-case words passes through unchanged.
    void banReasonsRead() {
        QCOMPARE(banReasonText(QStringLiteral("ManualBan")), QStringLiteral("manual ban"));
        QCOMPARE(banReasonText(QStringLiteral("BadBlockHeader")), QStringLiteral("bad block header"));
        QCOMPARE(banReasonText(QStringLiteral("fraud height")), QStringLiteral("fraud height"));
        QCOMPARE(banReasonText(QStringLiteral("None")), QStringLiteral("none"));
    }

    // No snapshot at all differs from a snapshot with no peers: hasSnapshot stays false and the
    // summary says the list is still being read. The last argument is the interval in seconds,
    // shown even before anything has arrived.
    void beforeTheFirstSnapshotItReadsAndShowsNoRows() {
        const PeersView v = peersView(en(), std::nullopt, false, 10);
        QCOMPARE(v.summary, QStringLiteral("Reading the peers…"));
        QCOMPARE(v.refreshed, QStringLiteral("Refreshed every 10 s"));
        QVERIFY(!v.hasSnapshot);
        QVERIFY(v.rows.empty());
    }

    // Checks follow each emit directly, with no wait, so the tab must take a snapshot within the
    // signal call itself. With 9 peers the limit of 8 leaves 9 - 8 = 1 hidden; after showAll() the
    // limit is gone and 12 peers give 12 rows.
    void ninePeersShowEightUntilAllAreAskedFor() {
        PeersNode n;
        PeersTabModel tab;
        tab.setNode(&n);
        tab.setShown(true);
        emit n.peersChanged(peers(9));
        QCOMPARE(tab.summary(), QStringLiteral("9 connected · 3 in · 6 out"));
        QCOMPARE(tab.shownRows(), 8);
        QCOMPARE(tab.hidden(), 1);
        QCOMPARE(en().deskSetPeersMore(tab.hidden()), QStringLiteral("1 more"));
        tab.showAll();
        QCOMPARE(tab.shownRows(), 9);
        QCOMPARE(tab.hidden(), 0);
        // For the rest of the tab's life, also over later snapshots.
        emit n.peersChanged(peers(12));
        QCOMPARE(tab.shownRows(), 12);
        QCOMPARE(tab.hidden(), 0);
    }

    // Covers the gaps a real list can have: an unknown direction, a missing time, and a ban
    // without time or reason.
    void rowsAndBannedPeersReadAsTheTableShowsThem() {
        node::PeerSnapshot s;
        s.connected.push_back(peer(1, node::PeerDirection::inbound, QStringLiteral("MW/Mura v3.6.0")));
        s.connected.push_back(peer(2, node::PeerDirection::unknown, QStringLiteral("MW/Other")));
        // A default QDateTime is invalid, which the first-seen column must show as a dash rather
        // than as an empty or made-up time.
        s.connected.back().since = {};
        node::StoredPeer timed;
        timed.addr = QStringLiteral("203.0.113.9:3414");
        timed.banReason = QStringLiteral("ManualBan");
        timed.lastBanned = QDateTime(QDate(2026, 3, 1), QTime(13, 52));
        // Neither a ban time nor a reason is set here, so the details must come out empty, without
        // a stray separator or the word "banned".
        node::StoredPeer bare;
        bare.addr = QStringLiteral("[2001:db8::1]:3414");
        bare.banReason = QString();
        s.banned = {timed, bare};
        const PeersView v = peersView(en(), s, false, 10);
        // The peer of unknown direction counts as connected but as neither in nor out, so 1 in and
        // 0 out need not add up to 2. The banned part appears here because the list has entries; a
        // snapshot without any leaves it out.
        QCOMPARE(v.summary, QStringLiteral("2 connected · 1 in · 0 out · 2 banned"));
        QCOMPARE(v.rows[0], (PeerRowView{QStringLiteral("10.0.0.1:3414"), QStringLiteral("in"), QStringLiteral("3.6.0"),
                                         QStringLiteral("1,200,001"), QStringLiteral("09:01")}));
        QCOMPARE(v.rows[1].direction, QStringLiteral("–"));
        QCOMPARE(v.rows[1].version, QStringLiteral("MW/Other"));
        QCOMPARE(v.rows[1].firstSeen, QStringLiteral("–"));
        QCOMPARE(v.banned[0].details, QStringLiteral("banned 13:52 · manual ban"));
        QCOMPARE(v.banned[1].details, QString());
    }

    // Ban and unban finish asynchronously, so each outcome is awaited through the notify signal
    // before the next step. The unban starts only once the ban has been told, which keeps the
    // order of the log fixed.
    void banAndUnbanReadTheListAgainAndTellIt() {
        PeersNode n;
        PeersTabModel tab;
        tab.setNode(&n);
        tab.setShown(true);
        // The spy has to exist before the first ban, or an outcome told early would be missed.
        QSignalSpy told(&tab, &PeersTabModel::notify);
        const QString addr = QStringLiteral("10.0.0.4:3414");
        tab.ban(addr);
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told[0], (QVariantList{QStringLiteral("ok"), QStringLiteral("Peer banned"), addr}));
        tab.unban(addr);
        QTRY_COMPARE(told.size(), 2);
        QCOMPARE(told[1], (QVariantList{QStringLiteral("ok"), QStringLiteral("Peer unbanned"), addr}));
        // Each outcome reads the list again at once: watching stops and starts.
        QCOMPARE(n.calls,
                 (QStringList{QStringLiteral("watch"), QStringLiteral("ban ") + addr, QStringLiteral("unwatch"),
                              QStringLiteral("watch"), QStringLiteral("unban ") + addr, QStringLiteral("unwatch"),
                              QStringLiteral("watch")}));
        // The peer being worked on must be released after the outcome, on success here and on
        // refusal in the next test.
        QVERIFY(tab.busyPeer().isEmpty());
    }

    void aRefusedBanIsToldAndReadsNothingAgain() {
        PeersNode n;
        n.refusal = QStringLiteral("node refused");
        PeersTabModel tab;
        tab.setNode(&n);
        tab.setShown(true);
        QSignalSpy told(&tab, &PeersTabModel::notify);
        tab.ban(QStringLiteral("10.0.0.4:3414"));
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told[0].at(0).toString(), QStringLiteral("risk"));
        // The user sees the general text, not the node's own "node refused".
        QCOMPARE(told[0].at(2).toString(), QStringLiteral("Something went wrong"));
        // The single watch is the one from setShown(true); a refused ban changed nothing, so there
        // is no reason to restart it.
        QCOMPARE(n.watchedOn, 1);
        QVERIFY(tab.busyPeer().isEmpty());
    }

    // The own node is set before the tab is shown, so the very first read already goes to its
    // address and the log holds no "watch" at all.
    void anOwnNodesTabReadsAndBansThroughItsOwnerApiOnly() {
        PeersNode n;
        n.own = peers(2);
        PeersTabModel tab;
        tab.setNode(&n);
        tab.setOwnNode(kOwn, std::chrono::seconds(15));
        QSignalSpy told(&tab, &PeersTabModel::notify);
        tab.setShown(true);
        QTRY_COMPARE(tab.summary(), QStringLiteral("2 connected · 1 in · 1 out"));
        QCOMPARE(tab.refreshed(), QStringLiteral("Refreshed every 15 s"));
        QVERIFY(tab.own());
        // The built-in node's stream is not this node's list, and its options are never read.
        emit n.peersChanged(peers(9));
        // The 9 peers just emitted must not replace the 2 read from the own node.
        QCOMPARE(tab.view().rows.size(), std::size_t(2));
        QVERIFY(!tab.optionsLoaded());
        const QString addr = QStringLiteral("10.0.0.1:3414");
        n.own.connected.pop_back();
        tab.ban(addr);
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told[0], (QVariantList{QStringLiteral("ok"), QStringLiteral("Peer banned"), addr}));
        // The list is read again at once after the ban.
        QTRY_COMPARE(tab.view().rows.size(), std::size_t(1));
        tab.unban(addr);
        QTRY_COMPARE(told.size(), 2);
        QCOMPARE(n.calls, (QStringList{QStringLiteral("own peers ") + kOwn,
                                       QStringLiteral("own ban ") + kOwn + QStringLiteral(" ") + addr,
                                       QStringLiteral("own peers ") + kOwn,
                                       QStringLiteral("own unban ") + kOwn + QStringLiteral(" ") + addr,
                                       QStringLiteral("own peers ") + kOwn}));
        // Hidden, it reads nothing when asked to read again.
        tab.setShown(false);
        tab.reload();
        // Five entries are the three reads, one ban and one unban from above; a sixth would mean a
        // hidden tab still reached the node.
        QCOMPARE(n.calls.size(), 5);
    }

    // A read that fails must not be taken for an empty list; only a change of node clears the
    // rows.
    void aFailedReadOfAnOwnNodeKeepsTheListShown() {
        PeersNode n;
        n.own = peers(3);
        PeersTabModel tab;
        tab.setNode(&n);
        tab.setOwnNode(kOwn, std::chrono::seconds(15));
        tab.setShown(true);
        QTRY_COMPARE(tab.view().rows.size(), std::size_t(3));
        n.refusal = QStringLiteral("unreachable");
        tab.reload();
        // Waiting for the second logged read matters: the rows are expected to stay at 3, so
        // checking them alone would also pass if no read had been made.
        QTRY_COMPARE(n.calls.size(), 2);
        QCOMPARE(tab.view().rows.size(), std::size_t(3));
        // Another own node starts with no list of the last one.
        n.refusal.reset();
        n.own = peers(1);
        // The tab is still shown, so changing the address is enough to start a read; no reload()
        // is needed.
        tab.setOwnNode(QStringLiteral("http://10.8.0.2:3413"), std::chrono::seconds(15));
        QTRY_COMPARE(tab.view().rows.size(), std::size_t(1));
    }

    void leavingTheTabStopsWatching() {
        PeersNode n;
        {
            // The tab lives in an inner block and is destroyed while still shown, and that must
            // produce the last "unwatch". The node is declared outside because the tab still calls
            // it while being destroyed.
            PeersTabModel tab;
            tab.setNode(&n);
            tab.setShown(true);
            tab.setShown(false);
            tab.setShown(true);
        }
        QCOMPARE(n.calls, (QStringList{QStringLiteral("watch"), QStringLiteral("unwatch"), QStringLiteral("watch"),
                                       QStringLiteral("unwatch")}));
    }

    // An empty error column means the address is accepted. Ports are tried on both sides of the
    // valid 1 to 65535, and a host name is refused even with a good port.
    void preferredPeersAreCheckedBeforeTheyAreSent_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        const QString notAddress = QStringLiteral("Not an IP address and port, such as 203.0.113.5:3414.");
        QTest::addRow("port 0") << "203.0.113.5:0" << notAddress;
        QTest::addRow("port 70000") << "203.0.113.5:70000" << notAddress;
        // The test sets a default port of 3414, yet an address typed without one is still refused
        // rather than completed.
        QTest::addRow("no port") << "203.0.113.5" << notAddress;
        QTest::addRow("a name") << "node.example:3414" << notAddress;
        // The spaces show that the text is trimmed before it is compared with the list; otherwise
        // this duplicate would slip through.
        QTest::addRow("already listed") << " 198.51.100.7:3414 "
                                        << "Already preferred.";
        QTest::addRow("ipv6 loopback") << "[::1]:3414"
                                       << "";
        QTest::addRow("dotted, padded") << "  203.0.113.5:3414 "
                                        << "";
    }
    void preferredPeersAreCheckedBeforeTheyAreSent() {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        PeersNode n;
        n.stored.preferredPeers = {QStringLiteral("198.51.100.7:3414")};
        PeersTabModel tab;
        tab.setDefaultP2pPort(3414);
        tab.setNode(&n);
        tab.setShown(true);
        // The duplicate check needs the node's stored list, so nothing is typed until the options
        // have arrived.
        QTRY_VERIFY(tab.optionsLoaded());
        tab.setPreferredText(typed);
        tab.addPreferred();
        if (!error.isEmpty()) {
            QCOMPARE(tab.preferredError(), error);
            QCOMPARE(tab.preferredText(), typed);  // kept for a correction
            QVERIFY(n.sent.empty());
            // Any edit removes the error, even one that leaves the text just as wrong; the check
            // runs again only on the next add.
            tab.setPreferredText(typed + QLatin1Char('x'));
            QVERIFY(tab.preferredError().isEmpty());  // typing clears it
            return;
        }
        // The change carries the whole list, not just the new entry, since the fake replaces its
        // stored list with it. The earlier peer must therefore still come first, followed by the
        // trimmed new one.
        QTRY_COMPARE(tab.preferred(), (QStringList{QStringLiteral("198.51.100.7:3414"), typed.trimmed()}));
        QCOMPARE(n.sent.size(), std::size_t(1));
        // Adding a peer must leave both max values out of the change, or it would overwrite them
        // on the node.
        QVERIFY(!n.sent[0].maxInbound && !n.sent[0].maxOutbound);
        QVERIFY(tab.preferredText().isEmpty());
        tab.removePreferred(QStringLiteral("198.51.100.7:3414"));
        QTRY_COMPARE(tab.preferred(), QStringList{typed.trimmed()});
    }

    // The flag given to setMax picks the field: true sends the inbound value, false the outbound
    // one.
    void maxValuesAreFilledOnceAndSentOnlyWhenNewAndInRange() {
        PeersNode n;
        n.stored.maxOutbound = 20;
        PeersTabModel tab;
        tab.setNode(&n);
        tab.setShown(true);
        QTRY_VERIFY(tab.optionsLoaded());
        QCOMPARE(tab.maxInText(), QStringLiteral("128"));  // none stored: the default
        QCOMPARE(tab.maxOutText(), QStringLiteral("20"));
        // 501 and 7 lie just outside the two ends of the range; letters and an empty input are
        // refused with the same text as a number out of range.
        for (const char* bad : {"501", "7", "abc", ""}) {
            tab.setMaxInText(QString::fromLatin1(bad));
            tab.setMax(true);
            QCOMPARE(tab.maxError(), QStringLiteral("8 to 500."));
        }
        QVERIFY(n.sent.empty());
        // Nothing is stored for inbound, so 128 is only the default shown, but it still counts as
        // the current value and is not sent.
        tab.setMaxInText(QStringLiteral("128"));  // what the node has
        tab.setMax(true);
        QVERIFY(n.sent.empty());
        QCOMPARE(tab.maxError(), QStringLiteral("8 to 500."));  // it stays as it is
        // 500 is the upper end and still allowed, and the spaces around it are dropped before it
        // is read as a number.
        tab.setMaxInText(QStringLiteral(" 500 "));
        tab.setMax(true);
        QTRY_VERIFY(tab.maxError().isEmpty());
        QCOMPARE(n.sent.size(), std::size_t(1));
        // The outer optional says that inbound changes, the inner one that it becomes 500.
        QCOMPARE(n.sent[0].maxInbound, std::optional<std::optional<int>>(500));
        QVERIFY(!n.sent[0].maxOutbound && !n.sent[0].preferred);
        tab.setMax(true);  // 500 again: pending, nothing sent
        QCOMPARE(n.sent.size(), std::size_t(1));
        // Later options never overwrite the inputs.
        tab.setMaxOutText(QStringLiteral("40"));
        // Hiding and showing starts a second watch while the node still stores 20 for outbound;
        // the typed 40 must survive that.
        tab.setShown(false);
        tab.setShown(true);
        QTRY_COMPARE(n.calls.count(QStringLiteral("watch")), 2);
        QCOMPARE(tab.maxOutText(), QStringLiteral("40"));
    }

    // A value is held back as already sent only after the node took it. If a refused 64 were
    // remembered like the accepted 500 above, the second attempt would send nothing.
    void aRefusedMaxCanBeSentAgain() {
        PeersNode n;
        PeersTabModel tab;
        tab.setNode(&n);
        tab.setShown(true);
        QTRY_VERIFY(tab.optionsLoaded());
        QSignalSpy told(&tab, &PeersTabModel::notify);
        n.refusal = QStringLiteral("not written");
        tab.setMaxOutText(QStringLiteral("64"));
        tab.setMax(false);
        QTRY_COMPARE(told.size(), 1);
        n.refusal.reset();
        tab.setMax(false);
        QTRY_COMPARE(n.stored.maxOutbound, std::optional<int>(64));
        // Both attempts count, since the fake records the refused one as well.
        QCOMPARE(n.sent.size(), std::size_t(2));
    }
};

// Runs with a QCoreApplication and no window system; the event loop it provides is what the QTRY
// checks need.
QTEST_GUILESS_MAIN(PeersTabTest)
#include "peers_tab_test.moc"

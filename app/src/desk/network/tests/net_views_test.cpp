// Network and node blocks over the desktop state, the Tor word and node
// lines, and the offline peer count that follows the local node in use.
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include "net_views.hpp"

using namespace korvo::app::desk;
using korvo::app::net::MethodKind;
using korvo::app::platform::NetworkMode;

namespace {

// The wording most checks compare with, whatever language the machine uses.
const AppLocalizations& en() { return AppLocalizations::english(); }

// By default Tor is off and not connected, so a test that is only about the node can leave both
// out.
ServiceStatus statusAt(const QString& node, ServiceHealth tor = ServiceHealth::off, bool torConnected = false) {
    ServiceStatus s;
    s.node.url = node;
    s.torHealth = tor;
    s.torConnected = torConnected;
    return s;
}

// The relay is on unless a test says otherwise, so `muraboxOff` can only come up where it is asked
// for.
DeskState stateOf(NetworkMode mode, bool tor, std::optional<ServiceStatus> status, bool relayOn = true) {
    DeskState s;
    s.settings.tor = tor;
    // `withMode` gives back changed settings, which have to be assigned to take effect.
    s.settings.advanced = s.settings.advanced.withMode(mode);
    s.settings.payments.murabox = relayOn;
    s.status = std::move(status);
    return s;
}

}  // namespace

class NetViewsTest : public QObject {
    Q_OBJECT

  private slots:
    void torStateFollowsSwitchAndHealth() {
        struct Case {
            const char* name;
            bool tor;
            std::optional<ServiceStatus> status;
            TorState expected;
        };
        const QString node = QStringLiteral("https://node.example");
        // The first row pairs the switch off with a healthy Tor to show that the switch wins. The
        // two checking rows differ only in `torConnected`, which alone decides between starting
        // and on.
        const Case cases[] = {
            {"switch off", false, statusAt(node, ServiceHealth::ok), TorState::off},
            {"no status yet", true, std::nullopt, TorState::starting},
            {"down", true, statusAt(node, ServiceHealth::down), TorState::failed},
            {"ok", true, statusAt(node, ServiceHealth::ok), TorState::on},
            {"slow", true, statusAt(node, ServiceHealth::slow), TorState::on},
            {"checking, never connected", true, statusAt(node, ServiceHealth::checking), TorState::starting},
            {"checking, connected once", true, statusAt(node, ServiceHealth::checking, true), TorState::on},
            {"health off", true, statusAt(node, ServiceHealth::off), TorState::starting},
        };
        for (const auto& c : cases) {
            // Fresh settings for each row, so that nothing but the switch and the status can
            // decide the result.
            DeskSettings settings;
            settings.tor = c.tor;
            // The row's name is the failure message, as the comparison alone would not tell which
            // row failed.
            QVERIFY2(torStateOf(settings, c.status) == c.expected, c.name);
        }
    }

    void torOnlyWaitsForTorWithTheSwitchOff() {
        // Switch and health are both off here, so `torStateOf` alone would say off. The mode lifts
        // that to starting, and the block becomes waiting for Tor.
        const auto s = stateOf(NetworkMode::torOnly, false, statusAt(QStringLiteral("https://node.example")));
        QCOMPARE(deskNetTor(s), TorState::starting);
        QCOMPARE(deskNetBlock(s), NetBlock::waitingForTor);
        // The counterpart: default settings are not Tor-only, so off stays off.
        DeskSettings plain;
        QCOMPARE(netTorState(plain, std::nullopt), TorState::off);
    }

    void blocksByModeNodeAndMethod() {
        struct Case {
            const char* name;
            DeskState state;
            NetAction action;
            NetBlock expected;
        };
        // An address in a private range, which counts as local although it is not this computer.
        const QString lan = QStringLiteral("http://192.168.1.10:3413");
        const QString pub = QStringLiteral("https://node.example");
        // Rows come in pairs that differ in one input. Offline with the LAN node, a node action
        // passes and a relay action does not; with the public node, or no status at all, the node
        // action is blocked as well. With the relay off in standard mode, the relay action is
        // blocked and an action with no flags is not.
        const Case cases[] = {
            {"offline, node action, LAN node",
             stateOf(NetworkMode::offline, false, statusAt(lan)),
             {.nodeOnly = true},
             NetBlock::none},
            {"offline, relay action, LAN node",
             stateOf(NetworkMode::offline, false, statusAt(lan)),
             {.murabox = true},
             NetBlock::offline},
            {"offline, node action, public node",
             stateOf(NetworkMode::offline, false, statusAt(pub)),
             {.nodeOnly = true},
             NetBlock::offline},
            {"offline, node action, no status",
             stateOf(NetworkMode::offline, false, std::nullopt),
             {.nodeOnly = true},
             NetBlock::offline},
            {"standard, relay off",
             stateOf(NetworkMode::standard, false, statusAt(pub), false),
             {.murabox = true},
             NetBlock::muraboxOff},
            {"standard, relay off, not a relay action",
             stateOf(NetworkMode::standard, false, statusAt(pub), false),
             {},
             NetBlock::none},
            {"standard, method off",
             stateOf(NetworkMode::standard, false, statusAt(pub)),
             {.offered = false},
             NetBlock::methodOff},
            {"tor only, tor on",
             stateOf(NetworkMode::torOnly, true, statusAt(pub, ServiceHealth::ok)),
             {.murabox = true},
             NetBlock::none},
            {"tor only, tor down",
             stateOf(NetworkMode::torOnly, true, statusAt(pub, ServiceHealth::down)),
             {.murabox = true},
             NetBlock::waitingForTor},
        };
        for (const auto& c : cases) QVERIFY2(deskNetBlock(c.state, c.action) == c.expected, c.name);
    }

    void offlineUsesOnlyANodeElsewhere() {
        const auto lan = stateOf(NetworkMode::offline, false, statusAt(QStringLiteral("http://192.168.1.10:3413")));
        const auto pub = stateOf(NetworkMode::offline, false, statusAt(QStringLiteral("https://node.example")));
        // The two rules split offline mode between them: the LAN node has its peers counted, while
        // the public one is reported as still in use for files.
        QVERIFY(!deskOfflineUsesNode(lan));
        QCOMPARE(offlinePeersAddress(lan), std::optional<QString>(QStringLiteral("http://192.168.1.10:3413")));
        QVERIFY(deskOfflineUsesNode(pub));
        QCOMPARE(offlinePeersAddress(pub), std::nullopt);
        // The same public node in standard mode does not count, because the rule is about offline
        // mode only.
        QVERIFY(!deskOfflineUsesNode(
            stateOf(NetworkMode::standard, false, statusAt(QStringLiteral("https://node.example")))));
    }

    void reasonsAndWords() {
        // Whole sentences are compared, so a change to the English wording has to be made here
        // too.
        QCOMPARE(netBlockReason(en(), NetBlock::offline),
                 std::optional<QString>(QStringLiteral("Offline is on in Advanced.")));
        QCOMPARE(netBlockReason(en(), NetBlock::waitingForTor),
                 std::optional<QString>(QStringLiteral("Waiting for Tor. Tor only is on in Advanced.")));
        // Both give no text, though only one of them is a block: the words for a method that is
        // off need the method and come from `methodOffReason`.
        QCOMPARE(netBlockReason(en(), NetBlock::methodOff), std::nullopt);
        QCOMPARE(netBlockReason(en(), NetBlock::none), std::nullopt);
        QCOMPARE(methodOffReason(en(), MethodKind::murabox),
                 QStringLiteral("Murabox is off in Settings › Transactions."));
        // The method's full name is put into a common sentence, while the relay above has a
        // sentence of its own.
        QCOMPARE(methodOffReason(en(), MethodKind::linkTor),
                 QStringLiteral("Link · Tor is off in Settings › Transactions."));
        QCOMPARE(methodOffReason(en(), MethodKind::directFile),
                 QStringLiteral("Direct · File Transfer is off in Settings › Transactions."));
        QCOMPARE(torWord(en(), TorState::off), QStringLiteral("Off"));
        QCOMPARE(torWord(en(), TorState::starting), QStringLiteral("Starting…"));
        QCOMPARE(torWord(en(), TorState::on), QStringLiteral("On"));
        QCOMPARE(torWord(en(), TorState::failed), QStringLiteral("Not connected"));
    }

    void theTorChipNamesEachWayInTheWindowsLanguage() {
        using W = korvo::app::platform::TorWay;
        using Words = QString (AppLocalizations::*)() const;
        // The last three ways share the same words, since to the user each means the connection
        // does not go over Tor.
        const std::pair<W, Words> cases[] = {
            {W::overTor, &AppLocalizations::deskKitChipOverTor},
            {W::wait, &AppLocalizations::deskKitChipStarting},
            {W::blocked, &AppLocalizations::deskKitChipBlocked},
            {W::clearnet, &AppLocalizations::deskKitChipNotOverTor},
            {W::needsTor, &AppLocalizations::deskKitChipNotOverTor},
            {W::off, &AppLocalizations::deskKitChipNotOverTor},
        };
        // These are fixed English texts; without them the table below would only compare the
        // getters with themselves.
        QCOMPARE(torChipLabel(en(), W::overTor), QStringLiteral("Over Tor"));
        QCOMPARE(torChipLabel(en(), W::wait), QStringLiteral("Tor starting"));
        QCOMPARE(torChipLabel(en(), W::needsTor), QStringLiteral("Not over Tor"));
        for (const QString& code : AppLocalizations::supportedLanguages()) {
            // English is left out because the loop also asks that each label differs from the
            // English one.
            if (code == QLatin1String("en")) continue;
            auto c = AppLocalizations::lookup(code);
            QVERIFY(c);
            for (const auto& [way, words] : cases) {
                // The lookup result is unwrapped twice to reach the strings, then the getter is
                // called on that language.
                QCOMPARE(torChipLabel(**c, way), ((**c).*words)());
                // Catches a label left in English; the message is the language code, so the
                // missing translation is easy to find.
                QVERIFY2(torChipLabel(**c, way) != (en().*words)(), qPrintable(code));
            }
        }
    }

    void torNodeLinesByAddressAndState() {
        struct Case {
            const char* address;
            TorState tor;
            QStringList expected;
        };
        // A plain http node over Tor gets a second line, an https one does not. The two nodes on
        // this computer get none, whether Tor is on or starting, because the address is looked at
        // first. Starting and failed read the same, and with Tor off the node is reached directly
        // and needs no line.
        const Case cases[] = {
            {"https://node.example", TorState::on, {"Over Tor"}},
            {"http://node.example:3413", TorState::on, {"Over Tor", "Not encrypted past Tor"}},
            {"http://127.0.0.1:3413", TorState::on, {}},
            {"http://localhost:3413", TorState::starting, {}},
            {"https://node.example", TorState::starting, {"Waits until Tor is connected."}},
            {"https://node.example", TorState::failed, {"Waits until Tor is connected."}},
            {"https://node.example", TorState::off, {}},
        };
        for (const auto& c : cases)
            QVERIFY2(torNodeLines(en(), QString::fromLatin1(c.address), c.tor) == c.expected, c.address);
    }

    void offlinePeersFollowTheLocalNode() {
        // Declared before the views, as the callback refers to both locals and the views that hold
        // it must go first.
        QStringList asked;
        std::optional<std::int64_t> answer = 7;
        DeskNetViews views([&](QString url) -> QCoro::Task<std::optional<std::int64_t>> {
            asked << url;
            // Taken before the pause, so a test that changes `answer` meanwhile does not alter a
            // question already asked.
            const auto give = answer;
            const std::chrono::milliseconds pause(5);
            // Suspends the question, so `follow` returns first and the answer arrives through the
            // event loop, as from a real node.
            co_await QCoro::sleepFor(pause);
            co_return give;
        });
        QSignalSpy peers(&views, &DeskNetViews::offlinePeersChanged);
        const QString lan = QStringLiteral("http://192.168.1.10:3413");

        views.follow(stateOf(NetworkMode::offline, false, statusAt(lan)));
        // One state gives two answers: offline blocks the network in general, but not an action
        // that needs only the local node.
        QCOMPARE(views.nodeBlock(), NetBlock::none);
        QCOMPARE(views.netBlock(), NetBlock::offline);
        // Runs the event loop until the count is there; right after `follow` it would still be
        // unknown.
        QTRY_COMPARE(views.offlinePeers(), std::optional<std::int64_t>(7));
        // The same address again asks nothing.
        views.follow(stateOf(NetworkMode::offline, false, statusAt(lan)));
        // Still one question, as `follow` returns early when the address is the one already
        // watched.
        QCOMPARE(asked.size(), 1);

        // A late answer for an address no longer watched is dropped.
        answer = 9;
        // Drops the 7 and asks the second node, which makes this the question of generation 2.
        views.follow(stateOf(NetworkMode::offline, false, statusAt(QStringLiteral("http://192.168.1.11:3413"))));
        // A public node has no address to watch, so nothing is asked, but the generation goes to
        // 3. The 9 still on its way belongs to 2 and no longer fits.
        views.follow(stateOf(NetworkMode::offline, false, statusAt(QStringLiteral("https://node.example"))));
        QCOMPARE(views.offlinePeers(), std::nullopt);
        QVERIFY(views.offlineUsesNode());
        // Well past the 5 ms pause, so the late answer has had time to come back before the count
        // is checked again.
        QTest::qWait(30);
        QCOMPARE(views.offlinePeers(), std::nullopt);
        // One question for each of the two LAN addresses and none for the public node.
        QCOMPARE(asked.size(), 2);
        // At least one signal for the arrival of the 7 and one for its removal.
        QVERIFY(peers.size() >= 2);
    }

    // Views that go while the node is still being asked take its late
    // answer without touching what they were.
    void anAnswerAfterTheViewsWentIsDropped() {
        // No captures: a capturing coroutine lambda keeps them in the views'
        // copy of it, which goes with the views.
        static int answered = 0;
        // A static keeps its value between calls, so it is set back in case the test runs more
        // than once.
        answered = 0;
        // Made on the heap so that the test can delete the views in the middle of a question.
        auto* views = new DeskNetViews([](QString) -> QCoro::Task<std::optional<std::int64_t>> {
            const std::chrono::milliseconds pause(20);
            co_await QCoro::sleepFor(pause);
            // Counted after the pause, which shows that the question ran to its end although the
            // views had gone.
            ++answered;
            co_return 3;
        });
        views->follow(stateOf(NetworkMode::offline, false, statusAt(QStringLiteral("http://192.168.1.10:3413"))));
        // The question is inside its 20 ms pause here. The coroutine waiting for it lives on
        // without the views and holds only a guarded pointer to them, which is null by the time it
        // resumes.
        delete views;
        QTRY_COMPARE(answered, 1);
        // Gives the waiting coroutine time to resume with the answer; touching the deleted views
        // would happen here, before the test ends.
        QTest::qWait(10);
    }
};

// No window is needed, but the application object is: the timers behind the pauses run on its
// event loop.
QTEST_GUILESS_MAIN(NetViewsTest)
#include "net_views_test.moc"

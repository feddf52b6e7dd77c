// Settings › Node and the settings dialogs on the demonstration wallet:
// loaded offscreen in both themes, wide and narrow, failing on any QML
// warning; the sub-navigation, the built-in node's row and the history
// import offer driven through their object names. With --shot it writes one
// image of the page instead: node_screens_test --shot <wide|narrow> <dark|light> <file> [state],
// where a state shows the built-in node's panel (syncing, failed) or its log viewer (log).
#include <QtQml/qqmlextensionplugin.h>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "fake_node.hpp"
#include "mock_desk_node.hpp"
#include "node_dialogs.hpp"
#include "onb_parts.hpp"
#include "settings/settings_globals.hpp"
#include "settings_prefs.hpp"
#include "support/settled_grab.hpp"
#include "wallet_screens_harness.hpp"

// Static plugins are kept by the linker only when something refers to them. The Node module holds
// the page under test, and the Settings module the history import dialog that one test creates
// from source text.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_NodePlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_OnboardingPlugin)

using korvo::app::desk::DeskRoute;
using korvo::app::desk::wallet::testing::qmlWarnings;
using korvo::app::desk::wallet::testing::ScreensHarness;

namespace {

// Searches depth first by child items. A hidden item of the right name is passed over and the
// search goes on, its children included, so of several items with one name the shown one is found.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* hit = findIn(c, name)) return hit;
    return nullptr;
}
/// A shown item by its object name, pop-ups and dialogs included.
QQuickItem* find(QQuickWindow* w, const QString& name) {
    // The search by QObject parents comes first, as it also reaches items outside the content
    // item's branch. The item tree is the second try, for items that have a visual parent but no
    // QObject parent. Null means that nothing of that name is shown, and the tests use it as proof
    // of absence.
    for (auto* o : w->findChildren<QQuickItem*>(name))
        if (o->isVisible()) return o;
    return findIn(w->contentItem(), name);
}

/// Whether the dialog (a pop-up, no item itself) of that object name is open.
bool dialogOpen(QQuickWindow* w, const QString& name) {
    // More than one object may carry the name, so a closed one does not end the search.
    for (QObject* d : w->findChildren<QObject*>(name))
        if (d->property("opened").toBool()) return true;
    return false;
}

const QString kNodePage = QStringLiteral("Node/SettingsNodeScreen");
// One width on each side of the 1000 at which the layout test expects the sidebar to give way to
// the chips.
const QSize kWide(1400, 1000), kNarrow(760, 1000);

/// The built-in node as the panel's pictures show it: syncing its blocks,
/// or stopped with a port taken; a short log with each level in it.
class PictureNode : public korvo::app::desk::fakes::FakeDeskNode {
  public:
    // Only "failed" gives the stopped node. Any other text, such as "log", "peers" or "ports",
    // shows the syncing one, so a new picture state needs no branch here.
    explicit PictureNode(const QString& state) {
        using namespace korvo::app::node;
        LocalNodeState s;
        s.version = QStringLiteral("5.3.1");
        // A fixed moment instead of the present one, so that the state is the same on each run.
        s.computedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 41));
        s.folder = QStringLiteral("/home/user/.local/share/korvo/node");
        s.chainDataPath = s.folder + QStringLiteral("/chain_data");
        // The failed node has no progress, peers or sizes: the panel must do with the phase and
        // the cause of the failure.
        if (state == QLatin1String("failed")) {
            s.phase = LocalNodePhase::error;
            s.failure = NodeFailure::portInUse;
        } else {
            s.phase = LocalNodePhase::syncing;
            SyncProgress p;
            p.stage = SyncStage::blocks;
            // The overall share is not worked out from the two counts below: 1'480'000 of
            // 1'620'000 is about 0.91 of this stage, while the whole sync stands at 0.62.
            p.overall = 0.62;
            p.done = 1'480'000;
            p.total = 1'620'000;
            s.progress = p;
            s.peers = 8;
            s.uptime = std::chrono::minutes(47);
            s.bytes = 3'400'000'000;
            s.startBytes = 2'900'000'000;
            // Makes the panel show its restart notice, which the panel's test looks for in the
            // syncing state.
            s.restartNeeded = true;
        }
        shown = s;
    }
    std::vector<korvo::app::node::PeerCountSample> peerHistory() const override {
        std::vector<korvo::app::node::PeerCountSample> out;
        // Splits each count in two parts that add up to it again: 5 becomes 2 and 3, 8 becomes 4
        // and 4. The samples carry no valid time, only their order.
        for (int i : {2, 3, 5, 4, 6, 7, 8}) out.push_back({QDateTime(), i / 2, i - i / 2});
        return out;
    }
    /// Peers of the pictures: ten connected (two behind the link), two banned.
    QStringList calls;
    // Answers at once, inside the call. With a direct connection the listener has it before this
    // returns, so it must be connected before it turns the watch on. Turning it off does nothing.
    void watchPeers(bool on) override {
        if (on) emit peersChanged(pictureSnapshot());
    }
    /// The own node's peers through its owner API: the same list.
    korvo::app::desk::NodeTask<korvo::app::node::PeerSnapshot> ownPeers(QString) override {
        korvo::app::node::PeerSnapshot snap = pictureSnapshot();
        co_return snap;
    }
    // The one source of peers for both the built-in node and the own node. It is built anew on
    // each call and never changed by a ban or an unban, so the rows a test relies on stay in
    // place.
    static korvo::app::node::PeerSnapshot pictureSnapshot() {
        using namespace korvo::app::node;
        PeerSnapshot snap;
        for (int i = 0; i < 10; ++i) {
            ConnectedPeer p;
            p.addr = QStringLiteral("198.51.100.%1:3414").arg(10 + i);
            // Peers 0, 3, 6 and 9 are inbound, the other six outbound.
            p.direction = i % 3 == 0 ? PeerDirection::inbound : PeerDirection::outbound;
            // The fifth peer runs another program; the rest alternate between v5.3.0 and v5.3.1,
            // so the list shows differing agents.
            p.userAgent = i == 4 ? QStringLiteral("MW/Other 0.9") : QStringLiteral("MW/Mura v5.3.%1").arg(i % 2);
            p.height = 1'480'000 - i;
            // The minute grows by three for each peer, from 9:02 to 9:29. It has to stay below 60,
            // or QTime would be invalid.
            snap.connected.push_back({p, QDateTime(QDate(2026, 3, 1), QTime(9, 2 + 3 * i))});
        }
        // One IPv4 and one IPv6 address, the latter in the brackets that part it from its port.
        for (const QString& a : {QStringLiteral("203.0.113.9:3414"), QStringLiteral("[2001:db8::7]:3414")}) {
            StoredPeer b;
            b.addr = a;
            b.flag = PeerFlag::banned;
            // The test on the first character tells the two apart: "203…" begins with 2 and gets
            // "BadBlock", while the IPv6 address begins with its bracket and gets "ManualBan".
            b.banReason = a.startsWith(QLatin1Char('2')) ? QStringLiteral("BadBlock") : QStringLiteral("ManualBan");
            b.lastBanned = QDateTime(QDate(2026, 3, 1), QTime(8, 15));
            snap.banned.push_back(b);
        }
        return snap;
    }
    // The preferred peer is also the first of the connected ones, so its row can be shown as
    // preferred.
    QCoro::Task<korvo::app::node::NodeTomlOptions> options() override {
        korvo::app::node::NodeTomlOptions o;
        o.preferredPeers = {QStringLiteral("198.51.100.10:3414")};
        o.maxOutbound = 16;
        co_return o;
    }
    // Only notes the call and reports success. The tests compare `calls` as a whole, so each
    // entry's wording and order count.
    korvo::app::desk::NodeTask<void> ban(QString address) override {
        calls << QStringLiteral("ban ") + address;
        co_return {};
    }
    korvo::app::desk::NodeTask<void> stop() override {
        calls << QStringLiteral("stop");
        co_return {};
    }
    // Removes nothing. The number returned stands for the bytes freed and equals the size given in
    // the syncing state.
    korvo::app::desk::NodeTask<std::int64_t> deleteChainData() override {
        calls << QStringLiteral("delete");
        co_return std::int64_t(3'400'000'000);
    }
    korvo::app::desk::NodeTask<void> unban(QString address) override {
        calls << QStringLiteral("unban ") + address;
        co_return {};
    }
    /// A program on this computer holds 9000.
    QCoro::Task<bool> portInUse(int port) override { co_return port == 9000; }
    /// The own node of the pictures: synced at the tip, its secret kept once given.
    bool secretKept{false};
    // Describes the same healthy node for whatever address is asked, giving the address back as
    // its url. `behind` is 0 because both heights are equal; the three must be changed together.
    QCoro::Task<korvo::app::node::NodeInfo> nodeInfo(QString address, bool) override {
        using namespace korvo::app::node;
        NodeInfo i;
        i.url = address;
        i.nodeClass = korvo::app::net::NodeClass::homeNetwork;
        i.source = NodeInfoSource::directory;
        i.state = NodeHealthState::healthy;
        i.height = 3'764'975;
        i.networkHeight = 3'764'975;
        i.behind = 0;
        i.version = QStringLiteral("4.1.1");
        i.latestVersion = QStringLiteral("4.1.1");
        i.latencyMs = 6;
        i.readyForTxs = true;
        i.poolSize = 3;
        i.head = NodeHead::synced;
        i.tipReference = TipReference::publicNodes;
        i.tipNodeCount = 3;
        co_return i;
    }
    // Follows the flag, so the answer turns to yes as soon as `addOwnerSecret` has accepted a
    // secret.
    QCoro::Task<bool> hasOwnerSecret(QString) override { co_return secretKept; }
    // The call is noted before the secret is judged, so a refused try leaves an entry too. The
    // text goes through `ownerSecretOf` first, which is why the test's secret with a line break at
    // its end is accepted.
    korvo::app::desk::NodeTask<korvo::app::desk::OwnerCheck> addOwnerSecret(QString, QString secret) override {
        calls << QStringLiteral("secret given");
        if (korvo::app::desk::ownerSecretOf(secret) != QLatin1String("fake-apikey"))
            co_return korvo::app::desk::OwnerCheck::refused;
        secretKept = true;
        co_return korvo::app::desk::OwnerCheck::ok;
    }
    // Ignores both arguments and always reports the same stage of a sync, with 0.64 as the overall
    // share.
    korvo::app::desk::NodeTask<korvo::app::desk::OwnNodeStatus> ownerStatus(QString,
                                                                            std::optional<std::int64_t>) override {
        korvo::app::desk::OwnNodeStatus st;
        st.word = QStringLiteral("txhashset_kernels_validation");
        korvo::app::node::SyncProgress p;
        p.stage = korvo::app::node::SyncStage::chainStateKernels;
        p.overall = 0.64;
        p.done = 3'100'000;
        p.total = 4'800'000;
        st.progress = p;
        st.peers = 9;
        co_return st;
    }
    QString logPath() const override { return QStringLiteral("/home/user/.local/share/korvo/node/mura-server.log"); }
    // Holds lines of three levels and a last one without time or level, so the viewer also has to
    // show a line that does not follow the pattern. The panel's test searches for the words of the
    // ERROR line.
    QCoro::Task<QStringList> logTail() override {
        co_return QStringList{
            QStringLiteral("20260301 09:40:58.112 INFO mura_servers::server - Starting the node"),
            QStringLiteral("20260301 09:40:59.020 INFO mura_p2p::serv - P2P listening on 0.0.0.0:3414"),
            QStringLiteral("20260301 09:41:02.377 WARN mura_p2p::peers - peer 203.0.113.9 banned"),
            QStringLiteral("20260301 09:41:03.905 ERROR mura_api::router - Address in use"),
            QStringLiteral("thread 'main' stopped")};
    }
};

}  // namespace

// One harness serves all tests, so what a test changes in it is seen by the next. A test that puts
// its own PictureNode behind the api must put `node` back before it ends, since the picture is a
// local of the test.
class NodeScreensTest : public QObject {
    Q_OBJECT
    // The demonstration node answers for the nodes the page describes.
    korvo::app::desk::MockDeskNode node;
    // Declared after `node` and so destroyed before it: the api holds a plain pointer to the node.
    std::unique_ptr<ScreensHarness> h;

  private slots:
    void initTestCase() {
        // The page's tests drive the panel's own dialogs; the once-per-run question is answered.
        korvo::app::desk::onboarding::OnbSession::shared().fallbackAnswered = true;
        qmlWarnings();
        h = std::make_unique<ScreensHarness>();
        h->providers->api->node = &node;
    }
    // Runs before each test and before each row of its data, so a warning is charged to the row
    // that caused it.
    void init() { qmlWarnings().clear(); }
    // Runs after the test function has returned and its window is gone, so warnings raised while
    // the page was taken down count as well.
    void cleanup() { QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join('\n'))); }

    // Crosses both themes with both widths and gives four rows, named by size and theme, for
    // example "760x1000 dark".
    void theNodePageLoadsWithTheSidebarOrTheChips_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        for (bool dark : {true, false})
            for (QSize size : {kNarrow, kWide})
                QTest::addRow("%dx%d %s", size.width(), size.height(), dark ? "dark" : "light") << size << dark;
    }
    void theNodePageLoadsWithTheSidebarOrTheChips() {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        auto window = h->show(kNodePage, size, dark);
        QQuickWindow* w = window.get();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("settings-node-list-button")));
        // Exactly one of the two navigations may be there: at 1400 the sidebar without chips, at
        // 760 the chips without the sidebar. The page's own breakpoint must lie between these
        // widths.
        const bool wide = size.width() >= 1000;
        QCOMPARE(find(w, QStringLiteral("settings-subnav")) != nullptr, wide);
        QCOMPARE(find(w, QStringLiteral("settings-chips")) != nullptr, !wide);
        // The demonstration's node answers on this computer: a node of the user's own, with its panel.
        QTRY_VERIFY(find(w, QStringLiteral("own-node-panel")));
        QVERIFY(!find(w, QStringLiteral("settings-node-card")));
    }

    void aSubNavigationItemOpensItsPage() {
        for (const QSize size : {kWide, kNarrow}) {
            // The first pass leaves the route at settingsPrivacy. Without the reset, the
            // comparison at the end of the second pass would hold before anything was clicked.
            h->nav->reset(DeskRoute::settingsNode);
            auto window = h->show(kNodePage, size, true);
            QQuickWindow* w = window.get();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            const QString name =
                size == kWide ? QStringLiteral("subnav-settingsPrivacy") : QStringLiteral("chip-settingsPrivacy");
            QTRY_VERIFY(find(w, name));
            QQuickItem* item = find(w, name);
            // A real click at the item's middle, in scene coordinates, so it also fails when
            // something lies over the item or it takes no mouse input.
            QTest::mouseClick(w, Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            QTRY_COMPARE(h->nav->current(), DeskRoute::settingsPrivacy);
        }
    }

    // Walks from the page's button to the server list and from its local row to the set-up dialog.
    // The built-in node's feature is switched on in the stored settings first and off again at the
    // end, because the controller is shared with the other tests.
    void theBuiltInNodesRowOpensTheSetUpDialog() {
        auto settings = h->controller->state().settings;
        settings.advanced = settings.advanced.withFeature(korvo::app::platform::AdvancedFeature::builtInNode, true);
        QVERIFY(QCoro::waitFor(h->controller->saveSettings(settings)));
        auto window = h->show(kNodePage, kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("settings-node-list-button")));
        QQuickItem* button = find(w, QStringLiteral("settings-node-list-button"));
        QTest::mouseClick(w, Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QTRY_VERIFY(find(w, QStringLiteral("server-row-local")));
        QQuickItem* local = find(w, QStringLiteral("server-row-local"));
        // The row says where the node runs before its status.
        QCOMPARE(local->property("title").toString(), QStringLiteral("Local node"));
        QVERIFY2(local->property("detail").toString().startsWith(QStringLiteral("This computer")),
                 qPrintable(local->property("detail").toString()));
        QTest::mouseClick(w, Qt::LeftButton, {},
                          local->mapToScene(QPointF(local->width() / 2, local->height() / 2)).toPoint());
        QTRY_VERIFY(dialogOpen(w, QStringLiteral("local-node-setup-dialog")));
        settings.advanced = settings.advanced.withFeature(korvo::app::platform::AdvancedFeature::builtInNode, false);
        QVERIFY(QCoro::waitFor(h->controller->saveSettings(settings)));
    }

    // Start and stop exclude each other: a syncing node offers only stop, a failed one only start.
    void theBuiltInNodesPanelShowsItsStateAndOpensItsLog_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("hidden");
        QTest::addRow("syncing") << "syncing"
                                 << "local-node-stop"
                                 << "local-node-start";
        QTest::addRow("failed") << "failed"
                                << "local-node-start"
                                << "local-node-stop";
    }
    // Checks the panel in either state and then opens the log by the way that state offers. Both
    // ways must end in the same viewer with the same text.
    void theBuiltInNodesPanelShowsItsStateAndOpensItsLog() {
        QFETCH(QString, state);
        QFETCH(QString, shown);
        QFETCH(QString, hidden);
        PictureNode pictured(state);
        h->providers->api->node = &pictured;
        korvo::app::desk::SettingsPrefsController prefs(h->nav.get());
        korvo::app::desk::SettingsPrefs p;
        // With `builtin` set the page shows the built-in node's panel, where the plain
        // demonstration node gets the own node's. It is set before the page is shown.
        p.builtin = true;
        prefs.set(p);
        auto window = h->show(kNodePage, kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("local-node-panel")));
        QVERIFY(find(w, shown));
        QVERIFY(!find(w, hidden));
        QVERIFY(!find(w, QStringLiteral("settings-node-card")));
        if (state == QLatin1String("failed")) {
            // The failed state has its log behind the notice's action, the syncing one behind the
            // view-log button below.
            QTRY_VERIFY(find(w, QStringLiteral("local-node-notice-act")));
            QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("local-node-notice-act")), "clicked"));
        } else {
            QVERIFY(find(w, QStringLiteral("local-node-restart-notice")));
            QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("local-node-view-log")), "clicked"));
        }
        QTRY_VERIFY(dialogOpen(w, QStringLiteral("node-log-dialog")));
        QTRY_VERIFY(find(w, QStringLiteral("node-log-text")));
        // The text item can be there before the log has been read, since `logTail` is a task, so
        // the content gets a wait of its own.
        QTRY_VERIFY(find(w, QStringLiteral("node-log-text"))
                        ->property("text")
                        .toString()
                        .contains(QStringLiteral("Address in use")));
        // The order matters: the window goes first, while the node it reads still exists, and the
        // api gets the lasting node back before `pictured` leaves its scope. The other tests with
        // a PictureNode end the same way.
        window.reset();
        h->providers->api->node = &node;
    }

    // Runs the same steps at both widths, with a new PictureNode each time so that `calls` starts
    // out empty.
    void thePeersTabBansAndUnbansThroughTheNode() {
        for (const QSize size : {kWide, kNarrow}) {
            PictureNode pictured(QStringLiteral("syncing"));
            h->providers->api->node = &pictured;
            korvo::app::desk::SettingsPrefsController prefs(h->nav.get());
            korvo::app::desk::SettingsPrefs p;
            p.builtin = true;
            prefs.set(p);
            auto window = h->show(kNodePage, size, false);
            QQuickWindow* w = window.get();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QTRY_VERIFY(find(w, QStringLiteral("local-node-panel")));
            // The tabs exist only in the narrow layout. There the peers must first be chosen,
            // while the wide layout shows them next to the status and skips this block.
            if (QQuickItem* tabs = find(w, QStringLiteral("local-node-tabs"))) {
                QVERIFY(!find(w, QStringLiteral("peers-tab")));  // narrow: the status tab first
                QVERIFY(QMetaObject::invokeMethod(tabs, "chosen", Q_ARG(QVariant, QStringLiteral("peers"))));
                // The footer belongs to the status tab, so its absence tells that the tab has
                // really changed.
                QTRY_VERIFY(!find(w, QStringLiteral("local-node-footer")));
            }
            QTRY_VERIFY(find(w, QStringLiteral("peers-tab")));
            QTRY_VERIFY(find(w, QStringLiteral("peers-more")));
            // The list first shows eight of the ten peers, .10 to .17; .18 and .19 come only after
            // the link is pressed.
            QVERIFY(find(w, QStringLiteral("peer-row-198.51.100.17:3414")));
            QVERIFY(!find(w, QStringLiteral("peer-row-198.51.100.18:3414")));
            QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("peers-more")), "clicked"));
            QTRY_VERIFY(find(w, QStringLiteral("peer-row-198.51.100.19:3414")));
            QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("peer-ban-198.51.100.12:3414")), "clicked"));
            // The call runs as a task, hence the wait. Comparing the whole list also proves that
            // opening the tab and the rest of the list called nothing.
            QTRY_COMPARE(pictured.calls, QStringList{QStringLiteral("ban 198.51.100.12:3414")});
            // This peer is one of the two the snapshot lists as banned from the start, not the one
            // banned just above.
            QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("peer-unban-203.0.113.9:3414")), "clicked"));
            QTRY_COMPARE(pictured.calls.size(), 2);
            QCOMPARE(pictured.calls.last(), QStringLiteral("unban 203.0.113.9:3414"));
            window.reset();
            h->providers->api->node = &node;
        }
    }

    // Follows the deletion from its row through the typed word to the toast, and checks that the
    // node is stopped before its data is deleted.
    void theChainDataRowDeletesOnceTheWordIsTyped() {
        PictureNode pictured(QStringLiteral("syncing"));
        h->providers->api->node = &pictured;
        korvo::app::desk::SettingsPrefsController prefs(h->nav.get());
        korvo::app::desk::SettingsPrefs p;
        p.builtin = true;
        prefs.set(p);
        auto window = h->show(kNodePage, kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("local-node-delete")));
        QVERIFY(find(w, QStringLiteral("local-node-reuse")));
        QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("local-node-delete")), "clicked"));
        QTRY_VERIFY(dialogOpen(w, QStringLiteral("delete-chain-data-dialog")));
        QTRY_VERIFY(find(w, QStringLiteral("delete-chain-data-go")));
        QQuickItem* go = find(w, QStringLiteral("delete-chain-data-go"));
        QQuickItem* word = find(w, QStringLiteral("delete-chain-data-word"));
        QVERIFY(word);
        // The word is compared with its case: "Delete" leaves the button disabled, "delete"
        // enables it.
        word->setProperty("text", QStringLiteral("Delete"));
        QVERIFY(!go->isEnabled());
        word->setProperty("text", QStringLiteral("delete"));
        QTRY_VERIFY(go->isEnabled());
        // The spy has to exist before the click, as it records only signals sent after it was
        // made.
        QSignalSpy toasts(h->desk.get(), &korvo::app::desk::DeskQml::toastRequested);
        QVERIFY(QMetaObject::invokeMethod(go, "clicked"));
        // Compares the order as well: the pictured node is syncing, so it must be stopped before
        // its chain data is removed.
        QTRY_COMPARE(pictured.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("delete")}));
        QTRY_VERIFY(!dialogOpen(w, QStringLiteral("delete-chain-data-dialog")));
        // Done as asked: the window's toast tells it, with what was freed; no dialog.
        QTRY_COMPARE(toasts.size(), 1);
        // The toast's text is a title and, after a line break, the detail. Only the title is
        // compared, so the way the freed size is written can change without breaking this test.
        QVERIFY(toasts[0][0].toString().startsWith(QStringLiteral("Chain data deleted\n")));
        QCOMPARE(toasts[0][1].toInt(), 1);  // E.ToneOk
        QVERIFY(!dialogOpen(w, QStringLiteral("settings-node-toast")));
        window.reset();
        h->providers->api->node = &node;
    }

    // Tries a port that another program holds. The dialog must say so beside the field, stay open
    // and leave the stored port as it was.
    void thePortsDialogTellsATakenPortAndWritesNothing() {
        PictureNode pictured(QStringLiteral("syncing"));
        h->providers->api->node = &pictured;
        korvo::app::desk::SettingsPrefsController prefs(h->nav.get());
        korvo::app::desk::SettingsPrefs p;
        p.builtin = true;
        prefs.set(p);
        // Read before the dialog opens, so that the last comparison needs no fixed default port.
        const int before = korvo::app::settings::hostSettings()->localNodeApiPort();
        auto window = h->show(kNodePage, kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("local-node-ports-change")));
        QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("local-node-ports-change")), "clicked"));
        QTRY_VERIFY(dialogOpen(w, QStringLiteral("node-ports-dialog")));
        QTRY_VERIFY(find(w, QStringLiteral("node-ports-save")));
        QQuickItem* save = find(w, QStringLiteral("node-ports-save"));
        // Nothing has been changed yet, so there is nothing to save.
        QVERIFY(!save->isEnabled());
        // A running node restarts on new ports: the dialog says so.
        QVERIFY(find(w, QStringLiteral("node-ports-restart-note")));
        // 9000 is the one port that PictureNode reports as taken. The button is enabled all the
        // same, because the port is looked at only when saving is pressed.
        find(w, QStringLiteral("local-node-port-api"))->setProperty("text", QStringLiteral("9000"));
        QTRY_VERIFY(save->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(save, "clicked"));
        QTRY_VERIFY(find(w, QStringLiteral("local-node-port-api-error")));
        QVERIFY(find(w, QStringLiteral("local-node-port-api-error"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Port 9000 is used by another program.")));
        QVERIFY(dialogOpen(w, QStringLiteral("node-ports-dialog")));
        QCOMPARE(korvo::app::settings::hostSettings()->localNodeApiPort(), before);
        window.reset();
        h->providers->api->node = &node;
    }

    // A typed address on the home network brings up the own node's panel, first without a status.
    // The status appears only after the access dialog has handed over a secret the node accepts.
    void anOwnNodesPanelTakesItsSecretThroughTheAccessDialog() {
        PictureNode pictured(QStringLiteral("syncing"));
        h->providers->api->node = &pictured;
        korvo::app::desk::SettingsPrefsController prefs(h->nav.get());
        korvo::app::desk::SettingsPrefs p;
        p.typedNode = QStringLiteral("http://192.168.1.20:3413");
        prefs.set(p);
        auto window = h->show(kNodePage, kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("own-node-panel")));
        QVERIFY(!find(w, QStringLiteral("settings-node-card")));
        // Without a stored secret the owner API is not open to the panel, so no status may be
        // claimed yet.
        QVERIFY(!find(w, QStringLiteral("own-node-status")));
        QTRY_VERIFY(find(w, QStringLiteral("own-node-access-add")));
        QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("own-node-access-add")), "clicked"));
        QTRY_VERIFY(dialogOpen(w, QStringLiteral("owner-access-dialog")));
        // Plain http on the home network is warned of; no file to pick off this computer.
        QTRY_VERIFY(find(w, QStringLiteral("owner-access-plain")));
        QVERIFY(!find(w, QStringLiteral("owner-access-pick")));
        QQuickItem* field = find(w, QStringLiteral("owner-access-secret"));
        // The refused try: the error appears and the dialog stays open for another.
        field->setProperty("text", QStringLiteral("wrong"));
        QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("owner-access-add")), "clicked"));
        QTRY_VERIFY(find(w, QStringLiteral("owner-access-error")));
        QVERIFY(dialogOpen(w, QStringLiteral("owner-access-dialog")));
        // The accepted secret with a line break at its end, as a text copied from a file may have.
        // Changing the field must also take away the error of the first try.
        field->setProperty("text", QStringLiteral("fake-apikey\n"));
        QTRY_VERIFY(!find(w, QStringLiteral("owner-access-error")));
        QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("owner-access-add")), "clicked"));
        QTRY_VERIFY(!dialogOpen(w, QStringLiteral("owner-access-dialog")));
        QTRY_VERIFY(find(w, QStringLiteral("own-node-status")));
        QVERIFY(find(w, QStringLiteral("own-node-access-remove")));
        // One entry for the refused try and one for the accepted: both were put to the node, and
        // nothing else was called.
        QCOMPARE(pictured.calls, (QStringList{QStringLiteral("secret given"), QStringLiteral("secret given")}));
        window.reset();
        h->providers->api->node = &node;
    }

    void theHistoryOfferAnswersYesOrNotNow_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("answer");
        QTest::addRow("import") << QStringLiteral("history-import-go") << true;
        QTest::addRow("not now") << QStringLiteral("history-import-not-now") << false;
    }
    // Each row presses one button and expects its answer and a closed dialog. The third choice,
    // "history-import-later", must be offered too but is not pressed.
    void theHistoryOfferAnswersYesOrNotNow() {
        QFETCH(QString, button);
        QFETCH(bool, answer);
        auto window = h->show(kNodePage, QSize(900, 700), false);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QQmlComponent c(h->engine.get());
        // The dialog is made from a short source text, not opened through the page. The added
        // `answer` property keeps what the signal carried, so that C++ can read it; the url only
        // gives messages a file name.
        c.setData(
            "import QtQuick\nimport Korvo.Screens.Settings\n"
            "HistoryImportOfferDialog { property var answer: null; onAnswered: (v) => answer = v }\n",
            QUrl(QStringLiteral("qrc:/node/offer.qml")));
        // The parent is given at creation, so the dialog already belongs to the window when `open`
        // is called.
        QObject* d = c.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(w->contentItem())}});
        QVERIFY2(d, qPrintable(c.errorString()));
        QVERIFY(QMetaObject::invokeMethod(d, "open"));
        QTRY_VERIFY(find(w, button));
        QVERIFY(find(w, QStringLiteral("history-import-later")));
        QVERIFY(QMetaObject::invokeMethod(find(w, button), "clicked"));
        QTRY_VERIFY(d->property("answer").isValid());
        QCOMPARE(d->property("answer").toBool(), answer);
        QTRY_VERIFY(!d->property("opened").toBool());
        // An object made by the component belongs to the caller. It is deleted here while the
        // window and the engine still exist.
        delete d;
    }
};

// With "--shot" and its three or four further arguments the program writes one picture and skips
// the tests; any other command line goes to Qt Test unchanged.
int main(int argc, char** argv) {
    if ((argc == 5 || argc == 6) && QByteArray(argv[1]) == "--shot") {
        QGuiApplication app(argc, argv);
        // Without a state the page shows the demonstration node; with one it shows a PictureNode.
        QString state = argc == 6 ? QString::fromLocal8Bit(argv[5]) : QString();
        // "demo-NAME": the page opened with that demonstration on the demonstration node.
        QVariant demonstration;
        // "demo-behind" gives the demonstration "behind" and clears the state, so that the
        // demonstration node is chosen below and no state branch applies.
        if (state.startsWith(QLatin1String("demo-"))) {
            demonstration = state.mid(5);
            state.clear();
        }
        korvo::app::desk::MockDeskNode demo;
        // Made in either case, though the api takes it only when a state is given. Both nodes are
        // declared before the harness and so outlive it.
        PictureNode pictured(state);
        ScreensHarness h;
        // The cast gives both branches of the choice a common type, as the two node classes are
        // not related by pointer conversion to each other.
        h.providers->api->node = state.isEmpty() ? static_cast<korvo::app::desk::DeskNodeApi*>(&demo) : &pictured;
        korvo::app::desk::SettingsPrefsController prefs(h.nav.get());
        if (demonstration.isValid()) {
            // A node card's demonstration describes a public node the user typed; the others say
            // themselves which node the page shows.
            if (QStringList{"behind", "old", "limited", "down"}.contains(demonstration.toString())) {
                korvo::app::desk::SettingsPrefs p;
                p.typedNode = QStringLiteral("https://node.mura.example");
                prefs.set(p);
            }
        } else if (state.startsWith(QLatin1String("own"))) {
            // A node of the user's own on the home network, its secret kept for "own" and "ownPeers".
            pictured.secretKept = state == QLatin1String("own") || state == QLatin1String("ownPeers");
            // "ownDialog" leaves `secretKept` false: the button that adds a secret is there only
            // while none is stored.
            korvo::app::desk::SettingsPrefs p;
            p.typedNode = QStringLiteral("http://192.168.1.20:3413");
            prefs.set(p);
        } else if (!state.isEmpty()) {
            // All remaining states are pictures of the built-in node.
            korvo::app::desk::SettingsPrefs p;
            p.builtin = true;
            prefs.set(p);
            // A public node after the built-in node's own address: the one that stands in while it syncs.
            namespace st = korvo::app::settings;
            auto host = st::hostSettings();
            if (!host) return 1;
            // `withValues` gives changed settings as a new value, which may fail; the host's own
            // are replaced only by the last step. This happens before the page is shown, so it
            // loads with the new list.
            auto listed = host->withValues(
                {{QStringLiteral("node.servers"),
                  st::SettingsValue{st::SettingsList{"http://127.0.0.1:7413", "https://node.mura.example"}}}});
            if (!listed) return 1;
            st::setHostSettings(*listed);
        }
        // The once-per-run question about a public node shows only in its own picture.
        korvo::app::desk::onboarding::OnbSession::shared().fallbackAnswered = state != QLatin1String("question");
        const bool wide = QByteArray(argv[2]) == "wide";
        // Any word but "wide" gives the narrow page and any but "dark" the light one. An invalid
        // `demonstration` stands for none.
        auto window = h.show(kNodePage, wide ? kWide : kNarrow, QByteArray(argv[3]) == "dark", demonstration);
        if (!window) return 1;
        QQuickWindow* w = window.get();
        const QString file = QString::fromLocal8Bit(argv[4]);
        // The delay starts to count in the event loop and gives the page time to load. In the wide
        // layout there are no tabs and nothing is done, since the peers are shown already.
        if (state == QLatin1String("peers"))
            QTimer::singleShot(500, [w] {
                if (QQuickItem* tabs = find(w, QStringLiteral("local-node-tabs")))
                    QMetaObject::invokeMethod(tabs, "chosen", Q_ARG(QVariant, QStringLiteral("peers")));
            });
        // The second timer starts only after the click, so the word is typed about 300 ms after
        // the dialog was asked to open.
        if (state == QLatin1String("delete"))
            QTimer::singleShot(500, [w] {
                if (QQuickItem* b = find(w, QStringLiteral("local-node-delete")))
                    QMetaObject::invokeMethod(b, "clicked");
                QTimer::singleShot(300, [w] {
                    if (QQuickItem* f = find(w, QStringLiteral("delete-chain-data-word")))
                        f->setProperty("text", QStringLiteral("delete"));
                });
            });
        // A dialog of the panel opened by its button, then a step inside it.
        const auto press = [w](const QString& button, std::function<void()> then = {}) {
            // `then` runs 300 ms after the click, and also when the button was not found, so each
            // step must check for itself that its items exist.
            QTimer::singleShot(500, [w, button, then] {
                if (QQuickItem* b = find(w, button)) QMetaObject::invokeMethod(b, "clicked");
                if (then) QTimer::singleShot(300, then);
            });
        };
        // A taken port in either field: its warning and the link to the free one stay inside the dialog.
        if (state == QLatin1String("ports") || state == QLatin1String("portsP2p"))
            press(QStringLiteral("local-node-ports-change"), [w, state] {
                // The two states differ only in the field that gets 9000, the port PictureNode
                // reports as taken, so saving brings up the warning at that field.
                const QString field = state == QLatin1String("ports") ? QStringLiteral("local-node-port-api")
                                                                      : QStringLiteral("local-node-port-p2p");
                if (QQuickItem* f = find(w, field)) {
                    f->setProperty("text", QStringLiteral("9000"));
                    if (QQuickItem* save = find(w, QStringLiteral("node-ports-save")))
                        QMetaObject::invokeMethod(save, "clicked");
                }
            });
        if (state == QLatin1String("fallback")) {
            // Public nodes of the picture: one behind, one slow and old, one down, one not https.
            std::vector<korvo::app::desk::NodeServer> nodes;
            // Height and latency are optional, as a node that is down has neither. A label is set
            // only when `op` is given.
            const auto add = [&nodes](const char* url, korvo::app::desk::ServiceHealth health,
                                      std::optional<std::int64_t> height, std::optional<int> latency,
                                      const char* version, const char* op = nullptr) {
                korvo::app::desk::NodeServer n;
                n.url = QString::fromUtf8(url);
                n.health = health;
                n.height = height;
                n.latencyMs = latency;
                n.version = QString::fromUtf8(version);
                if (op) n.label = QString::fromUtf8(op);
                nodes.push_back(n);
            };
            using H = korvo::app::desk::ServiceHealth;
            // The second node is 15 blocks behind the first: 3'764'975 less 3'764'960.
            add("https://node.mura.example", H::ok, 3'764'975, 48, "4.1.1", "Mura Foundation");
            add("https://eu.node.example", H::ok, 3'764'960, 31, "4.1.1");
            add("https://old.node.example", H::slow, 3'764'975, 412, "4.0.2");
            add("https://gone.node.example", H::down, std::nullopt, std::nullopt, "4.1.1");
            add("http://plain.node.example", H::ok, 3'764'975, 12, "4.1.1");
            // Fills the pickers that exist once the page is shown. The choice is set again after
            // the button is clicked, so the picture shows it whatever the opening may have chosen.
            for (auto* m : w->findChildren<korvo::app::desk::FallbackPickerModel*>()) {
                m->setNodes(nodes);
                m->setCurrent(QStringLiteral("https://eu.node.example"));
            }
            QTimer::singleShot(500, [w] {
                if (QQuickItem* b = find(w, QStringLiteral("local-node-fallback-change"))) {
                    QMetaObject::invokeMethod(b, "clicked");
                    for (auto* m : w->findChildren<korvo::app::desk::FallbackPickerModel*>())
                        m->setCurrent(QStringLiteral("https://eu.node.example"));
                }
            });
        }
        // The panel's rows under its status: the page at its end.
        if (state == QLatin1String("rows"))
            QTimer::singleShot(800, [w] {
                // Scrolls each area whose content is higher than itself to its end: 2400 of
                // content in a height of 1000 gives a position of 1400. Areas that fit are left
                // alone, as the difference would be negative.
                for (auto* f : w->findChildren<QQuickItem*>())
                    if (f->inherits("QQuickFlickable") && f->property("contentHeight").toReal() > f->height())
                        f->setProperty("contentY", f->property("contentHeight").toReal() - f->height());
            });
        if (state == QLatin1String("move"))
            press(QStringLiteral("local-node-data-folder-change"), [w] {
                // The path is entered before the button is pressed, so the picture shows the
                // dialog's step after the choice of a folder.
                if (QQuickItem* f = find(w, QStringLiteral("change-folder-path")))
                    f->setProperty("text", QStringLiteral("/mnt/big/korvo"));
                if (QQuickItem* go = find(w, QStringLiteral("change-folder-choose-go")))
                    QMetaObject::invokeMethod(go, "clicked");
            });
        if (state == QLatin1String("ownDialog")) press(QStringLiteral("own-node-access-add"));
        // The own node's panel has tabs of its own name, so the built-in node's "peers" step above
        // does not serve it.
        if (state == QLatin1String("ownPeers"))
            QTimer::singleShot(500, [w] {
                if (QQuickItem* tabs = find(w, QStringLiteral("own-node-tabs")))
                    QMetaObject::invokeMethod(tabs, "chosen", Q_ARG(QVariant, QStringLiteral("peers")));
            });
        if (state == QLatin1String("log"))
            QTimer::singleShot(500, [w] {
                if (QQuickItem* b = find(w, QStringLiteral("local-node-view-log")))
                    QMetaObject::invokeMethod(b, "clicked");
            });
        // The event loop settles the layout and the loaded data.
        korvo::app::testing::whenReadyToGrab(
            w, file, [w, file] { QCoreApplication::exit(korvo::app::testing::saveExpected(w, file) ? 0 : 1); });
        return app.exec();
    }
    // The application object must exist before the test class, whose harness loads QML. `qExec`
    // returns 0 when all tests passed, which becomes the exit code.
    QGuiApplication app(argc, argv);
    NodeScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "node_screens_test.moc"

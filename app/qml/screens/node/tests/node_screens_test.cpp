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
#include "settings_prefs.hpp"
#include "support/settled_grab.hpp"
#include "wallet_screens_harness.hpp"

Q_IMPORT_QML_PLUGIN(Korvo_Screens_NodePlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_OnboardingPlugin)

using korvo::app::desk::DeskRoute;
using korvo::app::desk::wallet::testing::qmlWarnings;
using korvo::app::desk::wallet::testing::ScreensHarness;

namespace {

QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* hit = findIn(c, name)) return hit;
    return nullptr;
}
/// A shown item by its object name, pop-ups and dialogs included.
QQuickItem* find(QQuickWindow* w, const QString& name) {
    for (auto* o : w->findChildren<QQuickItem*>(name))
        if (o->isVisible()) return o;
    return findIn(w->contentItem(), name);
}

/// Whether the dialog (a pop-up, no item itself) of that object name is open.
bool dialogOpen(QQuickWindow* w, const QString& name) {
    for (QObject* d : w->findChildren<QObject*>(name))
        if (d->property("opened").toBool()) return true;
    return false;
}

const QString kNodePage = QStringLiteral("Node/SettingsNodeScreen");
const QSize kWide(1400, 1000), kNarrow(760, 1000);

/// The built-in node as the panel's pictures show it: syncing its blocks,
/// or stopped with a port taken; a short log with each level in it.
class PictureNode : public korvo::app::desk::fakes::FakeDeskNode {
  public:
    explicit PictureNode(const QString& state) {
        using namespace korvo::app::node;
        LocalNodeState s;
        s.version = QStringLiteral("5.3.1");
        s.computedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 41));
        s.folder = QStringLiteral("/home/user/.local/share/korvo/node");
        s.chainDataPath = s.folder + QStringLiteral("/chain_data");
        if (state == QLatin1String("failed")) {
            s.phase = LocalNodePhase::error;
            s.failure = NodeFailure::portInUse;
        } else {
            s.phase = LocalNodePhase::syncing;
            SyncProgress p;
            p.stage = SyncStage::blocks;
            p.overall = 0.62;
            p.done = 1'480'000;
            p.total = 1'620'000;
            s.progress = p;
            s.peers = 8;
            s.uptime = std::chrono::minutes(47);
            s.bytes = 3'400'000'000;
            s.startBytes = 2'900'000'000;
            s.restartNeeded = true;
        }
        shown = s;
    }
    std::vector<korvo::app::node::PeerCountSample> peerHistory() const override {
        std::vector<korvo::app::node::PeerCountSample> out;
        for (int i : {2, 3, 5, 4, 6, 7, 8}) out.push_back({QDateTime(), i / 2, i - i / 2});
        return out;
    }
    /// Peers of the pictures: ten connected (two behind the link), two banned.
    QStringList calls;
    void watchPeers(bool on) override {
        using namespace korvo::app::node;
        if (!on) return;
        PeerSnapshot snap;
        for (int i = 0; i < 10; ++i) {
            ConnectedPeer p;
            p.addr = QStringLiteral("198.51.100.%1:3414").arg(10 + i);
            p.direction = i % 3 == 0 ? PeerDirection::inbound : PeerDirection::outbound;
            p.userAgent = i == 4 ? QStringLiteral("MW/Other 0.9") : QStringLiteral("MW/Mura v5.3.%1").arg(i % 2);
            p.height = 1'480'000 - i;
            snap.connected.push_back({p, QDateTime(QDate(2026, 3, 1), QTime(9, 2 + 3 * i))});
        }
        for (const QString& a : {QStringLiteral("203.0.113.9:3414"), QStringLiteral("[2001:db8::7]:3414")}) {
            StoredPeer b;
            b.addr = a;
            b.flag = PeerFlag::banned;
            b.banReason = a.startsWith(QLatin1Char('2')) ? QStringLiteral("BadBlock") : QStringLiteral("ManualBan");
            b.lastBanned = QDateTime(QDate(2026, 3, 1), QTime(8, 15));
            snap.banned.push_back(b);
        }
        emit peersChanged(snap);
    }
    QCoro::Task<korvo::app::node::NodeTomlOptions> options() override {
        korvo::app::node::NodeTomlOptions o;
        o.preferredPeers = {QStringLiteral("198.51.100.10:3414")};
        o.maxOutbound = 16;
        co_return o;
    }
    korvo::app::desk::NodeTask<void> ban(QString address) override {
        calls << QStringLiteral("ban ") + address;
        co_return {};
    }
    QCoro::Task<void> stop() override {
        calls << QStringLiteral("stop");
        co_return;
    }
    korvo::app::desk::NodeTask<std::int64_t> deleteChainData() override {
        calls << QStringLiteral("delete");
        co_return std::int64_t(3'400'000'000);
    }
    korvo::app::desk::NodeTask<void> unban(QString address) override {
        calls << QStringLiteral("unban ") + address;
        co_return {};
    }
    QString logPath() const override { return QStringLiteral("/home/user/.local/share/korvo/node/mura-server.log"); }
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

class NodeScreensTest : public QObject {
    Q_OBJECT
    // The demonstration node answers for the nodes the page describes.
    korvo::app::desk::MockDeskNode node;
    std::unique_ptr<ScreensHarness> h;

  private slots:
    void initTestCase() {
        qmlWarnings();
        h = std::make_unique<ScreensHarness>();
        h->providers->api->node = &node;
    }
    void init() { qmlWarnings().clear(); }
    void cleanup() { QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join('\n'))); }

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
        const bool wide = size.width() >= 1000;
        QCOMPARE(find(w, QStringLiteral("settings-subnav")) != nullptr, wide);
        QCOMPARE(find(w, QStringLiteral("settings-chips")) != nullptr, !wide);
        QVERIFY(find(w, QStringLiteral("settings-node-card")));
    }

    void aSubNavigationItemOpensItsPage() {
        for (const QSize size : {kWide, kNarrow}) {
            h->nav->reset(DeskRoute::settingsNode);
            auto window = h->show(kNodePage, size, true);
            QQuickWindow* w = window.get();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            const QString name =
                size == kWide ? QStringLiteral("subnav-settingsPrivacy") : QStringLiteral("chip-settingsPrivacy");
            QTRY_VERIFY(find(w, name));
            QQuickItem* item = find(w, name);
            QTest::mouseClick(w, Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            QTRY_COMPARE(h->nav->current(), DeskRoute::settingsPrivacy);
        }
    }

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
        QTest::mouseClick(w, Qt::LeftButton, {},
                          local->mapToScene(QPointF(local->width() / 2, local->height() / 2)).toPoint());
        QTRY_VERIFY(dialogOpen(w, QStringLiteral("local-node-setup-dialog")));
        settings.advanced = settings.advanced.withFeature(korvo::app::platform::AdvancedFeature::builtInNode, false);
        QVERIFY(QCoro::waitFor(h->controller->saveSettings(settings)));
    }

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
    void theBuiltInNodesPanelShowsItsStateAndOpensItsLog() {
        QFETCH(QString, state);
        QFETCH(QString, shown);
        QFETCH(QString, hidden);
        PictureNode pictured(state);
        h->providers->api->node = &pictured;
        korvo::app::desk::SettingsPrefsController prefs(h->nav.get());
        korvo::app::desk::SettingsPrefs p;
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
            QTRY_VERIFY(find(w, QStringLiteral("local-node-notice-act")));
            QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("local-node-notice-act")), "clicked"));
        } else {
            QVERIFY(find(w, QStringLiteral("local-node-restart-notice")));
            QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("local-node-view-log")), "clicked"));
        }
        QTRY_VERIFY(dialogOpen(w, QStringLiteral("node-log-dialog")));
        QTRY_VERIFY(find(w, QStringLiteral("node-log-text")));
        QTRY_VERIFY(find(w, QStringLiteral("node-log-text"))
                        ->property("text")
                        .toString()
                        .contains(QStringLiteral("Address in use")));
        window.reset();
        h->providers->api->node = &node;
    }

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
            if (QQuickItem* tabs = find(w, QStringLiteral("local-node-tabs"))) {
                QVERIFY(!find(w, QStringLiteral("peers-tab")));  // narrow: the status tab first
                QVERIFY(QMetaObject::invokeMethod(tabs, "chosen", Q_ARG(QVariant, QStringLiteral("peers"))));
                QTRY_VERIFY(!find(w, QStringLiteral("local-node-footer")));
            }
            QTRY_VERIFY(find(w, QStringLiteral("peers-tab")));
            QTRY_VERIFY(find(w, QStringLiteral("peers-more")));
            QVERIFY(find(w, QStringLiteral("peer-row-198.51.100.17:3414")));
            QVERIFY(!find(w, QStringLiteral("peer-row-198.51.100.18:3414")));
            QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("peers-more")), "clicked"));
            QTRY_VERIFY(find(w, QStringLiteral("peer-row-198.51.100.19:3414")));
            QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("peer-ban-198.51.100.12:3414")), "clicked"));
            QTRY_COMPARE(pictured.calls, QStringList{QStringLiteral("ban 198.51.100.12:3414")});
            QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("peer-unban-203.0.113.9:3414")), "clicked"));
            QTRY_COMPARE(pictured.calls.size(), 2);
            QCOMPARE(pictured.calls.last(), QStringLiteral("unban 203.0.113.9:3414"));
            window.reset();
            h->providers->api->node = &node;
        }
    }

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
        word->setProperty("text", QStringLiteral("Delete"));
        QVERIFY(!go->isEnabled());
        word->setProperty("text", QStringLiteral("delete"));
        QTRY_VERIFY(go->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(go, "clicked"));
        QTRY_COMPARE(pictured.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("delete")}));
        QTRY_VERIFY(!dialogOpen(w, QStringLiteral("delete-chain-data-dialog")));
        QTRY_VERIFY(dialogOpen(w, QStringLiteral("settings-node-toast")));
        window.reset();
        h->providers->api->node = &node;
    }

    void theHistoryOfferAnswersYesOrNotNow_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("answer");
        QTest::addRow("import") << QStringLiteral("history-import-go") << true;
        QTest::addRow("not now") << QStringLiteral("history-import-not-now") << false;
    }
    void theHistoryOfferAnswersYesOrNotNow() {
        QFETCH(QString, button);
        QFETCH(bool, answer);
        auto window = h->show(kNodePage, QSize(900, 700), false);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QQmlComponent c(h->engine.get());
        c.setData(
            "import QtQuick\nimport Korvo.Screens.Settings\n"
            "HistoryImportOfferDialog { property var answer: null; onAnswered: (v) => answer = v }\n",
            QUrl(QStringLiteral("qrc:/node/offer.qml")));
        QObject* d = c.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(w->contentItem())}});
        QVERIFY2(d, qPrintable(c.errorString()));
        QVERIFY(QMetaObject::invokeMethod(d, "open"));
        QTRY_VERIFY(find(w, button));
        QVERIFY(find(w, QStringLiteral("history-import-later")));
        QVERIFY(QMetaObject::invokeMethod(find(w, button), "clicked"));
        QTRY_VERIFY(d->property("answer").isValid());
        QCOMPARE(d->property("answer").toBool(), answer);
        QTRY_VERIFY(!d->property("opened").toBool());
        delete d;
    }
};

int main(int argc, char** argv) {
    if ((argc == 5 || argc == 6) && QByteArray(argv[1]) == "--shot") {
        QGuiApplication app(argc, argv);
        const QString state = argc == 6 ? QString::fromLocal8Bit(argv[5]) : QString();
        korvo::app::desk::MockDeskNode demo;
        PictureNode pictured(state);
        ScreensHarness h;
        h.providers->api->node = state.isEmpty() ? static_cast<korvo::app::desk::DeskNodeApi*>(&demo) : &pictured;
        korvo::app::desk::SettingsPrefsController prefs(h.nav.get());
        if (!state.isEmpty()) {
            korvo::app::desk::SettingsPrefs p;
            p.builtin = true;
            prefs.set(p);
        }
        const bool wide = QByteArray(argv[2]) == "wide";
        auto window = h.show(kNodePage, wide ? kWide : kNarrow, QByteArray(argv[3]) == "dark");
        if (!window) return 1;
        QQuickWindow* w = window.get();
        const QString file = QString::fromLocal8Bit(argv[4]);
        if (state == QLatin1String("peers"))
            QTimer::singleShot(500, [w] {
                if (QQuickItem* tabs = find(w, QStringLiteral("local-node-tabs")))
                    QMetaObject::invokeMethod(tabs, "chosen", Q_ARG(QVariant, QStringLiteral("peers")));
            });
        if (state == QLatin1String("delete"))
            QTimer::singleShot(500, [w] {
                if (QQuickItem* b = find(w, QStringLiteral("local-node-delete")))
                    QMetaObject::invokeMethod(b, "clicked");
                QTimer::singleShot(300, [w] {
                    if (QQuickItem* f = find(w, QStringLiteral("delete-chain-data-word")))
                        f->setProperty("text", QStringLiteral("delete"));
                });
            });
        if (state == QLatin1String("log"))
            QTimer::singleShot(500, [w] {
                if (QQuickItem* b = find(w, QStringLiteral("local-node-view-log")))
                    QMetaObject::invokeMethod(b, "clicked");
            });
        // Two seconds of the event loop settle the layout and the loaded data.
        QTimer::singleShot(2000,
                           [w, file] { QCoreApplication::exit(korvo::app::testing::saveExpected(w, file) ? 0 : 1); });
        return app.exec();
    }
    QGuiApplication app(argc, argv);
    NodeScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "node_screens_test.moc"

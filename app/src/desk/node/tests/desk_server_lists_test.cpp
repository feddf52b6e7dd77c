// The user's node and relay lists over the settings: what a change writes
// (and what it must not write), how an outside change of the settings
// rebuilds the list, a refused write taken back, and the panel sources.
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "desk_server_lists.hpp"
#include "l10n/app_localizations.h"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
namespace settings = korvo::app::settings;

namespace {

// Reads the list out of the settings and not out of a controller, so a test can compare what was
// written with what the controller shows.
QStringList listed(const settings::HostSettingsNotifier& n, ServerKind kind) {
    return korvo::app::node::serverListOf(n.state(), kind).servers;
}

std::shared_ptr<settings::HostSettingsNotifier> notifier() {
    auto made = settings::HostSettingsNotifier::create();
    // The Qt Test macros return from the calling function without a value, so they cannot be used
    // in a helper that returns something; a failure here ends the program instead.
    if (!made) qFatal("settings not loaded");
    // Ownership moves into a shared pointer because the test and the controller both use the same
    // notifier.
    return std::shared_ptr<settings::HostSettingsNotifier>(std::move(*made));
}

}  // namespace

class DeskServerListsTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test function, not once for the class, so a list written by one test is not
    // the starting point of the next.
    void init() { useShippedSettings(); }

    void addAndRemoveWriteOnlyChanges() {
        auto n = notifier();
        DeskServerListController nodes(ServerKind::node, n);
        // The spy is set up after the controller, so it counts only what the calls below cause.
        // The count is how the test tells a write from a call that changed nothing.
        QSignalSpy writes(n.get(), &settings::HostSettingsNotifier::stateChanged);
        QCOMPARE(nodes.value()->servers, (QStringList{"http://127.0.0.1:7413"}));

        // Position 0 puts the entry in front of the shipped one, and the last argument marks it as
        // the user's own.
        QVERIFY(QCoro::waitFor(nodes.add(QStringLiteral("https://node.example.org"), 0, true)));
        QCOMPARE(writes.count(), 1);
        QCOMPARE(listed(*n, ServerKind::node), (QStringList{"https://node.example.org", "http://127.0.0.1:7413"}));
        // Own entries are kept under host and port, with the scheme's port filled in: an https
        // address without a port becomes node.example.org:443.
        QVERIFY(nodes.value()->own.contains(QStringLiteral("node.example.org:443")));

        // The same server in another spelling is already listed: nothing written.
        QVERIFY(QCoro::waitFor(nodes.add(QStringLiteral("https://NODE.example.org:443/"))));
        // Upper case, the written-out port 443 and the closing slash all lead to the same host and
        // port, so the add succeeds and the count stays at 1.
        QCOMPARE(writes.count(), 1);

        const auto absent = QCoro::waitFor(nodes.remove(QStringLiteral("https://other.example.org")));
        QVERIFY(absent.has_value());
        // There are two layers: the outer one tells whether the call worked, the inner one holds
        // the position of the removed entry. An address that is not listed is a success without a
        // position, not an error.
        QVERIFY(!absent->has_value());
        QCOMPARE(writes.count(), 1);

        const auto removed = QCoro::waitFor(nodes.remove(QStringLiteral("http://127.0.0.1:7413")));
        QVERIFY(removed.has_value());
        // The position is the one the entry had before it went: 1, since the added node stands at
        // 0.
        QCOMPARE(*removed, std::optional<int>(1));
        QCOMPARE(writes.count(), 2);
        QCOMPARE(listed(*n, ServerKind::node), (QStringList{"https://node.example.org"}));
        // A removed entry is remembered under its host and port, in the same form as the own
        // entries.
        QVERIFY(nodes.value()->removed.contains(QStringLiteral("127.0.0.1:7413")));
    }

    void relaysAreWrittenAsLabels() {
        auto n = notifier();
        DeskServerListController relays(ServerKind::relay, n);
        QVERIFY(QCoro::waitFor(relays.add(QStringLiteral("relay.example.org:8443"))));
        // Position 0 goes to the front, while the add above without a position went to the end, so
        // the shipped relay ends up between the two. A relay given without a port is written
        // without one.
        QVERIFY(QCoro::waitFor(relays.add(QStringLiteral("second.example.org"), 0)));
        QCOMPARE(listed(*n, ServerKind::relay),
                 (QStringList{"second.example.org", "murabox.murarazo.example", "relay.example.org:8443"}));
    }

    void outsideChangeRebuildsTheList() {
        auto n = notifier();
        DeskServerListController nodes(ServerKind::node, n);
        QSignalSpy changed(&nodes, &DeskServerListController::valueChanged);
        // The settings change under the list (the file edited elsewhere).
        settings::SettingsList values{settings::SettingsValue(QStringLiteral("https://a.example.org")),
                                      settings::SettingsValue(QStringLiteral("https://b.example.org"))};
        // Written through the notifier, past the controller. The value replaces the whole list, so
        // the shipped entry is gone afterwards.
        auto written = QCoro::waitFor(n->set(QStringLiteral("node.servers"), settings::SettingsValue(values)));
        QVERIFY(written.has_value());
        // Only a lower bound: the list must be told as changed, but how many signals one write
        // causes is left open.
        QVERIFY(changed.count() >= 1);
        QCOMPARE(nodes.value()->servers, (QStringList{"https://a.example.org", "https://b.example.org"}));
    }

    void refusedWriteTakesTheListBack() {
        auto n = notifier();
        DeskServerListController nodes(ServerKind::node, n);
        // An ftp address is refused as a node. Both the controller's list and the settings must
        // then be as before, or the view would show an entry that is not stored.
        const auto failed = QCoro::waitFor(nodes.add(QStringLiteral("ftp://node.example.org")));
        QVERIFY(!failed.has_value());
        QVERIFY(!failed.error().logText().isEmpty());
        // The error has two texts: a short one in the user's language and a separate one for the
        // log.
        QCOMPARE(failed.error().text(AppLocalizations::english()), QStringLiteral("Settings not saved"));
        QCOMPARE(nodes.value()->servers, (QStringList{"http://127.0.0.1:7413"}));
        QCOMPARE(listed(*n, ServerKind::node), (QStringList{"http://127.0.0.1:7413"}));
    }

    // Qt Test takes the rows for a test function from the slot of the same name with _data added,
    // so the two must be renamed together.
    void sources_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("label");
        QTest::newRow("443 host alone") << 443 << "relay.example.org";
        QTest::newRow("other port") << 8443 << "relay.example.org:8443";
    }
    void sources() {
        QFETCH(int, port);
        QFETCH(QString, label);
        MuraboxServer r;
        // Mixed case on purpose of the check: the label must come out in lower case. Port 443 is
        // left out of it and any other port, such as 8443, is written.
        r.host = QStringLiteral("Relay.Example.org");
        r.port = port;
        QCOMPARE(relayLabel(r), label);
        // The same relay given twice yields two labels: this function drops no duplicates.
        QCOMPARE(relaySource({r, r}), (QStringList{label, label}));
    }

    void nodeSourceLeavesOutOwnEntries() {
        NodeServer listedNode, own;
        listedNode.url = QStringLiteral("https://pub.example.org");
        own.url = QStringLiteral("http://192.168.1.4:3413");
        own.own = true;
        // Only the entry without the own mark is left, whatever the order: the own one comes first
        // in the input.
        QCOMPARE(nodeSource({own, listedNode}), (QStringList{"https://pub.example.org"}));
    }
};

QTEST_GUILESS_MAIN(DeskServerListsTest)
#include "desk_server_lists_test.moc"

// Changing where the built-in node keeps its chain data: pointing at an
// empty or foreign folder, moving with the plan's refusals, a hand-edited
// configuration, and deleting, over a controller of a node that is stopped.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include <qcoro/qcorotask.h>

#include "node_maintenance.hpp"
#include "node_test_support.hpp"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::node;
namespace node = korvo::app::node;

// Lets MoveStep travel through a test data column. It has to stand at global scope and before the
// first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(korvo::app::node::MoveStep)

namespace {

// A stopped node with its controller and maintenance in a temporary folder. The member order
// matters: the paths come from `dir`, and the later parts refer to the earlier ones, so they are
// built after them and destroyed before them.
struct Rig {
    QTemporaryDir dir;
    BuiltInNode node{dir.filePath(QStringLiteral("mura")), Chain::daridoz, dir.filePath(QStringLiteral("node"))};
    std::shared_ptr<MapStore> store{std::make_shared<MapStore>()};
    LocalNodeController controller{node, NodeSettings(store, Chain::daridoz), {}, {}};
    NodeMaintenance maintenance{controller, node};
    Rig() {
        // The hooks are set before load() below, so nothing the controller does from then on uses
        // the defaults.
        node.ports = []() -> std::expected<NodePorts, korvo::app::settings::SettingsStateError> {
            const auto [api, p2p] = freePortPair();
            return NodePorts{api, p2p};
        };
        // Fixed figures, 10 bytes used and 1 GiB free, keep the controller's state independent of
        // the disk the test runs on.
        controller.sizeOf = [](const QString&) { return std::optional<std::int64_t>(10); };
        controller.freeBytesOf = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return 1 << 30; };
        QCoro::waitFor(controller.load());
    }
    QString path(const char* p) const { return dir.filePath(QString::fromLatin1(p)); }
};

/// The node's parts over a folder and a store that outlive them, as two
/// runs of the application over the same data see them.
struct Run {
    // Same order rule as in Rig, but without a temporary folder of its own: the caller owns the
    // root, so destroying a Run leaves the files for the next one.
    BuiltInNode node;
    LocalNodeController controller;
    NodeMaintenance maintenance{controller, node};
    Run(const QString& root, std::shared_ptr<MapStore> store)
        : node(root + QStringLiteral("/mura"), Chain::daridoz, root + QStringLiteral("/node")),
          controller(node, NodeSettings(std::move(store), Chain::daridoz), {}, {}) {
        node.ports = []() -> std::expected<NodePorts, korvo::app::settings::SettingsStateError> {
            const auto [api, p2p] = freePortPair();
            return NodePorts{api, p2p};
        };
        controller.sizeOf = [](const QString&) { return std::optional<std::int64_t>(10); };
        controller.freeBytesOf = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return 1 << 30; };
        QCoro::waitFor(controller.load());
    }
};

// A file that cannot be opened reads as empty, so a comparison with expected content fails instead
// of passing unnoticed.
QByteArray contentOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the missing parent folders and replaces earlier content. A failed QVERIFY in here marks
// the test as failed but returns only from this helper, so the caller goes on.
void touch(const QString& file, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class NodeMaintenanceTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { useShippedSettings(); }

    // The name is added only when it is not already the last part; otherwise choosing the data
    // folder itself would give /data/chain_data/chain_data.
    void chosenFolderBecomesItsChainDataFolder() {
        QCOMPARE(NodeMaintenance::chainDataIn(QStringLiteral("/data")), QStringLiteral("/data/chain_data"));
        QCOMPARE(NodeMaintenance::chainDataIn(QStringLiteral("/data/chain_data")), QStringLiteral("/data/chain_data"));
    }

    void pointingAtAnEmptyFolderRecordsMoved() {
        Rig r;
        // The folder does not exist yet, which counts as empty. Since there is no foreign data to
        // use in place, the origin becomes `moved` and not `pointed`, although the change asked
        // for was `point`.
        QVERIFY(QCoro::waitFor(r.maintenance.changeDataFolder(r.path("empty"), FolderChange::point)).has_value());
        QCOMPARE(r.controller.state().origin, ChainDataOrigin::moved);
        QCOMPARE(r.node.options.chainDataPath, std::optional<QString>(r.path("empty/chain_data")));
        // Read back through the settings as well, since the controller's state and the node's
        // options live only as long as the process.
        QCOMPARE(QCoro::waitFor(r.controller.settings().chainDataOrigin()), ChainDataOrigin::moved);
    }

    void pointingAtAFolderOfOtherFilesIsRefused() {
        Rig r;
        // One unrelated file is enough: the folder is no longer empty and lacks the parts of chain
        // data, hence layoutIncomplete.
        touch(r.path("stuff/chain_data/notes.txt"));
        auto result = QCoro::waitFor(r.maintenance.changeDataFolder(r.path("stuff"), FolderChange::point));
        QVERIFY(!result);
        QCOMPARE(result.error().failure, DataFolderFailure::problems);
        QVERIFY2(result.error().message.startsWith(QStringLiteral("cannot use it: ")),
                 qPrintable(result.error().message));
        QVERIFY(result.error().message.contains(moveProblemName(MoveProblem::layoutIncomplete)));
        QVERIFY(!r.node.options.chainDataPath);  // the node stays on its old folder
    }

    void movingIntoItselfIsRefusedAndNothingChanges() {
        Rig r;
        const QString own = r.controller.state().chainDataPath;
        touch(own + QStringLiteral("/header/data.mdb"));
        // The target becomes inner/chain_data below the source, so a move would put the folder
        // inside itself.
        auto result =
            QCoro::waitFor(r.maintenance.changeDataFolder(own + QStringLiteral("/inner"), FolderChange::move));
        QVERIFY(!result);
        QCOMPARE(result.error().failure, DataFolderFailure::problems);
        QVERIFY(result.error().message.startsWith(QStringLiteral("cannot move: ")));
        // Only the first problem is pinned; others may follow it in the list.
        QVERIFY(result.error().problems.front() == MoveProblem::targetInsideSource);
        QCOMPARE(r.controller.state().origin, ChainDataOrigin::own);
    }

    void thePlanCountsTheDataAndKnowsAHandEditedConfiguration() {
        Rig r;
        // Writes the configuration. The plan needs one to compare with before it can tell an
        // edited file from an untouched one.
        QVERIFY(QCoro::waitFor(r.node.prepareFolder()).has_value());
        const QString own = r.controller.state().chainDataPath;
        touch(own + QStringLiteral("/lmdb/data.mdb"), QByteArray(3000, 'x'));
        touch(own + QStringLiteral("/header/x.bin"), QByteArray(500, 'y'));
        // A configuration this application wrote: the plan has no problem and counts the data.
        MovePlan plan = QCoro::waitFor(r.maintenance.planMove(r.path("elsewhere")));
        QVERIFY(plan.problems.empty());
        // 3000 + 500, counted from the files on disk and not taken from the rig's fixed size of
        // 10.
        QCOMPARE(plan.size, std::int64_t(3500));
        // Edited by hand, read fresh at planning (the node never saw it): refused before any question.
        QFile toml(r.node.files().tomlPath());
        // The added text is only a comment and changes no setting, yet the file now counts as
        // edited by hand.
        QVERIFY(toml.open(QIODevice::Append));
        toml.write("\n# mine\n");
        toml.close();
        plan = QCoro::waitFor(r.maintenance.planMove(r.path("elsewhere")));
        QCOMPARE(plan.problems, std::vector<MoveProblem>{MoveProblem::configEdited});
    }

    void aHandEditedConfigurationStopsEveryChange() {
        Rig r;
        QVERIFY(QCoro::waitFor(r.node.prepareFolder()).has_value());
        QFile toml(r.node.files().tomlPath());
        QVERIFY(toml.open(QIODevice::Append));
        toml.write("\n# mine\n");
        toml.close();
        auto result = QCoro::waitFor(r.maintenance.changeDataFolder(r.path("elsewhere"), FolderChange::point));
        QVERIFY(!result);
        QCOMPARE(result.error().failure, DataFolderFailure::userToml);
        QVERIFY(result.error().message.endsWith(
            QStringLiteral("mura-server.toml was edited by hand; change its db_root there")));
        // Deleting is refused for the same reason as pointing elsewhere.
        auto deleted = QCoro::waitFor(r.maintenance.deleteChainData());
        QVERIFY(!deleted);
        QCOMPARE(deleted.error().failure, DataFolderFailure::userToml);
    }

    void deletingAFolderUsedInPlaceIsRefused() {
        Rig r;
        // The `pointed` origin is what marks the folder as somebody else's, used in place;
        // deleting goes by this record.
        QVERIFY(QCoro::waitFor(r.controller.setChainDataPath(r.path("theirs/chain_data"), ChainDataOrigin::pointed)));
        touch(r.path("theirs/chain_data/keep.me"));
        int removeCalls = 0;
        // Replaces the removal with a counter. A count of 0 below shows that the refusal comes
        // before any removal is attempted, not from a removal that failed.
        r.maintenance.remove = [&](QString, QString) -> QCoro::Task<std::expected<std::int64_t, DataFolderException>> {
            ++removeCalls;
            co_return 0;
        };
        auto result = QCoro::waitFor(r.maintenance.deleteChainData());
        QVERIFY(!result);
        QCOMPARE(result.error().failure, DataFolderFailure::foreignFolder);
        QCOMPARE(removeCalls, 0);
        QVERIFY(QFile::exists(r.path("theirs/chain_data/keep.me")));
    }

    // Two ways of moving times four steps give eight rows. Only a cut right after the journal is
    // written leaves the source in use; once the data is in place, the target wins.
    void aMoveCutShortAtAnyStepStartsTheNodeFromOneCompleteFolder_data() {
        QTest::addColumn<MoveStep>("step");
        QTest::addColumn<bool>("sameVolume");
        QTest::addColumn<bool>("atTarget");
        for (bool same : {true, false}) {
            const char* how = same ? "rename" : "copy";
            QTest::addRow("%s, journal written", how) << MoveStep::journal << same << false;
            QTest::addRow("%s, data in place", how) << MoveStep::placed << same << true;
            QTest::addRow("%s, node pointed at it", how) << MoveStep::recorded << same << true;
            QTest::addRow("%s, source deleted", how) << MoveStep::sourceGone << same << true;
        }
    }
    void aMoveCutShortAtAnyStepStartsTheNodeFromOneCompleteFolder() {
        QFETCH(MoveStep, step);
        QFETCH(bool, sameVolume);
        QFETCH(bool, atTarget);
        // Folder and store outlive both runs, which is all that the second run knows about the
        // first.
        QTemporaryDir dir;
        auto store = std::make_shared<MapStore>();
        const QString target = dir.filePath(QStringLiteral("new/chain_data"));
        QString source, journal;
        {
            // Lives in its own block, so it is gone before the second run starts, as after a real
            // end of the application.
            Run first(dir.path(), store);
            source = first.controller.state().chainDataPath;
            // Gives the source the parts of complete chain data. The lmdb file gets its own text,
            // by which the surviving folder is recognised later.
            for (const char* f : {"header/header_head/pmmr_hash.bin", "txhashset/kernel/pmmr_data.bin",
                                  "txhashset/output/pmmr_data.bin", "txhashset/rangeproof/pmmr_data.bin"})
                touch(source + QLatin1Char('/') + QLatin1String(f));
            touch(source + QStringLiteral("/lmdb/data.mdb"), "the chain");
            // Replaces the plan so that both ways can run on one real disk: the probe claims the
            // same volume or a different one as the row says, which selects rename or copy. It
            // reports 1 TiB free, so space is never the obstacle.
            first.maintenance.plan = [sameVolume](QString s, QString t) -> QCoro::Task<MovePlan> {
                VolumeProbe volumes;
                volumes.freeBytes = [](const QString&) { return std::optional<std::int64_t>(1LL << 40); };
                volumes.sameVolume = [sameVolume](const QString&, const QString&) {
                    return std::optional<bool>(sameVolume);
                };
                co_return node::planMove(s, t, LegacyRoots{QStringLiteral("/nonexistent"), std::nullopt}, volumes);
            };
            // Stops the move right after the row's step; changeDataFolder then fails with "cut
            // short".
            first.maintenance.cutAfter = [step](MoveStep s) { return s == step; };
            const auto cut = QCoro::waitFor(
                first.maintenance.changeDataFolder(dir.filePath(QStringLiteral("new")), FolderChange::move));
            QVERIFY(!cut);
            QCOMPARE(cut.error().message, QStringLiteral("cut short"));
            journal = first.maintenance.journalPath();
            // The journal is still there after every step, even with the source already deleted,
            // since the next start settles the move from it.
            QVERIFY(QFileInfo::exists(journal));
            // A copy cut before it was in place leaves its partial folder too.
            if (step == MoveStep::journal) touch(target + QStringLiteral(".partial/.mura-wallet-copy"), "{}");
        }
        Run again(dir.path(), store);
        (void)QCoro::waitFor(again.controller.start());  // no node program here: it fails after settling
        const QString used = again.node.chainDataPath();
        // The node uses one folder, with the data whole, and the other one is gone. Neither the
        // partial folder, the copy marker nor the journal may remain.
        QCOMPARE(used, atTarget ? target : source);
        QCOMPARE(contentOf(used + QStringLiteral("/lmdb/data.mdb")), QByteArray("the chain"));
        QVERIFY(!QFileInfo::exists(atTarget ? source : target));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".partial")));
        QVERIFY(!QFileInfo::exists(used + QStringLiteral("/.mura-wallet-copy")));
        QVERIFY(!QFileInfo::exists(journal));
        // Settled once: the next start finds nothing to do.
        QCOMPARE(QCoro::waitFor(again.maintenance.settleMove()).has_value(), true);
        // Settling again must not move the node to another folder.
        QCOMPARE(again.node.chainDataPath(), used);
    }

    void anUncutMoveLeavesNoJournalAndTheNodeOnTheTarget() {
        Rig r;
        const QString source = r.controller.state().chainDataPath;
        for (const char* f : {"header/header_head/pmmr_hash.bin", "txhashset/kernel/a", "txhashset/output/a",
                              "txhashset/rangeproof/a", "lmdb/data.mdb"})
            touch(source + QLatin1Char('/') + QLatin1String(f));
        // No replaced plan and no cut here: the move runs through with the real planning.
        const auto moved = QCoro::waitFor(r.maintenance.changeDataFolder(r.path("there"), FolderChange::move));
        // The condition keeps error() from being read on a result that holds a value.
        QVERIFY2(moved.has_value(), moved ? "" : qPrintable(moved.error().message));
        QCOMPARE(r.node.chainDataPath(), r.path("there/chain_data"));
        QVERIFY(!QFileInfo::exists(source));
        QVERIFY(!QFileInfo::exists(r.maintenance.journalPath()));
    }

    void deletingTheOwnFolderFreesItsBytes() {
        Rig r;
        const QString own = r.controller.state().chainDataPath;
        touch(own + QStringLiteral("/header/data.mdb"), QByteArray(4096, 'a'));
        auto result = QCoro::waitFor(r.maintenance.deleteChainData());
        QVERIFY2(result.has_value(), result ? "" : qPrintable(result.error().message));
        // At least the 4096 bytes written above; anything else in the folder may add to the sum.
        QVERIFY(*result >= 4096);
        // The folder itself goes, not only its content.
        QVERIFY(!QFileInfo::exists(own));
    }
};

QTEST_GUILESS_MAIN(NodeMaintenanceTest)
#include "node_maintenance_test.moc"

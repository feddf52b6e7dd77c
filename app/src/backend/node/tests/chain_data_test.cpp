// Chain-data folders: layout and lock, path helpers, move plans, a move
// across two file systems verified by content, the refusals, and deletion.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>

#include "chain_data.hpp"

using namespace korvo::app::node;

namespace {

// Creates the missing parent folders and replaces any earlier content. A failed QVERIFY here
// returns from this helper only: the test is marked as failed, but the caller carries on.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

/// A small complete chain-data folder; `extra` bytes of data spread over a few files.
void makeChainData(const QString& dir, int headerBytes = 64000) {
    // The data files add up to 3,912,577 bytes: 300,000 + 64,000 + 2,500,000 + 1 + 1,048,576.
    // Checks on size and free space further down rely on that order of magnitude.
    put(dir + "/lmdb/data.mdb", QByteArray(300000, 'd'));
    put(dir + "/lmdb/lock.mdb", "lock");
    put(dir + "/header/header_head/pmmr_hash.bin", QByteArray(headerBytes, 'h'));
    put(dir + "/txhashset/kernel/pmmr_data.bin", QByteArray(2500000, 'k'));
    put(dir + "/txhashset/output/pmmr_data.bin", QByteArray("o"));
    put(dir + "/txhashset/rangeproof/pmmr_data.bin", QByteArray(1 << 20, 'r'));
    put(dir + "/mura.lock", "");
}

/// Name and SHA-256 of every file below a folder, for comparing two trees.
QMap<QString, QByteArray> contents(const QString& dir, bool skipLocks = true) {
    // The map is sorted by relative path, so two trees compare equal whatever order the file
    // system lists them in.
    QMap<QString, QByteArray> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.toStdString())) {
        // Folders are left out, so a missing empty folder would not show up as a difference.
        if (!e.is_regular_file()) continue;
        const QString rel = QDir(dir).relativeFilePath(QString::fromStdString(e.path().string()));
        // A move leaves the lock files behind, so they have to be out of the source's map for it
        // to equal the copy's.
        if (skipLocks && (rel == "mura.lock" || rel.endsWith("lock.mdb"))) continue;
        QFile f(QString::fromStdString(e.path().string()));
        f.open(QIODevice::ReadOnly);
        out[rel] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return out;
}

/// Another process holding the node's flock on a folder's mura.lock.
std::unique_ptr<QProcess> holdNodeLock(const QString& dir) {
    // The caller owns the process. The lock belongs to the child's open file, so the kernel drops
    // it when the child dies, whether by kill(), by the destruction of the QProcess or by the end
    // of its 60 seconds of sleep.
    auto p = std::make_unique<QProcess>();
    // The system's interpreter when there is one: a version manager's shim in
    // front of it can take seconds to start on a busy machine.
    p->start(QFile::exists("/usr/bin/python3") ? QString("/usr/bin/python3") : QString("python3"),
             {"-c",
              "import "
              "fcntl,sys,time\nf=open(sys.argv[1],'a')\nfcntl.flock(f,fcntl.LOCK_EX)\nprint('held',flush=True)\ntime."
              "sleep(60)\n",
              dir + "/mura.lock"});
    // The child prints only after flock has returned, so output to read means that the lock is
    // held. Without this wait a test could probe the folder before it is locked.
    if (!p->waitForReadyRead(60000)) qFatal("lock holder did not start");
    return p;
}

// For tests that are not about other installations; the case with a foreign target passes roots of
// its own.
LegacyRoots noRoots() { return {QString(), std::nullopt}; }

// Answers for free space and for "same volume" that ignore the paths, so a plan's outcome does not
// depend on the machine's disks. A free value of nullopt stands for unknown space, which planMove
// does not report as a problem.
VolumeProbe fixedVolumes(std::optional<std::int64_t> free, bool same) {
    return {[free](const QString&) { return free; },
            [same](const QString&, const QString&) { return std::optional<bool>(same); }};
}

}  // namespace

// Qt Test runs the private slots as tests, and they share no state because folders are made afresh
// in each test that needs them. The lock tests need python3, and the tests of a real copy need
// /dev/shm to be on another file system than the temporary folder.
class ChainDataTest : public QObject {
    Q_OBJECT

  private slots:
    void layoutAndUsable() {
        QTemporaryDir d;
        const QString c = d.path() + "/chain_data";
        // One byte short of what mainnet asks for: the layout is complete and zevadev accepts it,
        // but mainnet does not. Rewriting the file with 64000 bytes below tips it over, which pins
        // the limit from both sides.
        makeChainData(c, 63999);
        QVERIFY(chainLayoutComplete(c));
        QVERIFY(!inspectChainData(c, Chain::mainnet, ChainDataSource::custom)->usable);
        QVERIFY(inspectChainData(c, Chain::zevadev, ChainDataSource::custom)->usable);
        put(c + "/header/header_head/pmmr_hash.bin", QByteArray(64000, 'h'));
        const auto info = inspectChainData(c, Chain::mainnet, ChainDataSource::cli);
        QVERIFY(info->usable);
        QCOMPARE(info->headers, 64000);
        QCOMPARE(info->lock, FolderLock::free);
        QVERIFY(info->bytes > 3000000);
        // One missing part of txhashset is enough to make the layout incomplete.
        QDir(c + "/txhashset/rangeproof").removeRecursively();
        QVERIFY(!chainLayoutComplete(c));
        // A folder that does not exist gives no result at all, rather than a result that is not
        // usable.
        QVERIFY(!inspectChainData(d.path() + "/missing", Chain::mainnet, ChainDataSource::custom));
    }

    void findsOtherInstallationsOnceAndNeverTheOwnFolder() {
        QTemporaryDir d;
        const QString home = d.path() + "/home";
        const QString gui = d.path() + "/gui";
        const QString nodeRoot = d.path() + "/app/node";
        makeChainData(home + "/.mura/main/chain_data");     // the command-line node's, usable
        makeChainData(gui + "/node/main/chain_data", 100);  // the older wallet's, not usable
        makeChainData(d.path() + "/elsewhere/chain_data");  // named in its settings
        put(gui + "/settings.json",
            QByteArray(R"({"node":{"mainnet":{"chainDir":")") + d.path().toUtf8() + "/elsewhere/chain_data\"}}}");
        // The built-in node's own folder is a link to the custom folder: it is never offered.
        QDir().mkpath(nodeRoot + "/main");
        // The link makes the folder named in the settings and the node's own folder the same
        // place. Of the three candidates only two remain, although the paths differ as text.
        QVERIFY(QFile::link(d.path() + "/elsewhere/chain_data", nodeRoot + "/main/chain_data"));
        const LegacyRoots roots{home, gui};
        auto found = findChainData(Chain::mainnet, nodeRoot, roots);
        QCOMPARE(found.size(), std::size_t(2));
        QCOMPARE(found[0].source, ChainDataSource::cli);  // usable before not usable
        QVERIFY(found[0].usable && !found[1].usable);
        QCOMPARE(found[1].source, ChainDataSource::gui);
        // Two locations reaching one folder: listed once, under the first.
        QVERIFY(QDir().rmpath(nodeRoot + "/main/chain_data") || QFile::remove(nodeRoot + "/main/chain_data"));
        // The settings now name the command-line node's folder, so that one is reached twice. Two
        // results are still expected: it, once and as cli, and the older wallet's own folder.
        put(gui + "/settings.json",
            QByteArray(R"({"node":{"mainnet":{"chainDir":")") + home.toUtf8() + "/.mura/main/chain_data\"}}}");
        found = findChainData(Chain::mainnet, nodeRoot, roots);
        QCOMPARE(found.size(), std::size_t(2));
        QCOMPARE(found[0].source, ChainDataSource::cli);
        ChainDataInfo newer = found[1];
        // With both entries usable, the modification time decides. A day ahead is certain to be
        // later than the folders just made, and a negative result means that the first argument
        // sorts first.
        newer.usable = true;
        newer.modified = QDateTime::currentDateTimeUtc().addDays(1);
        QVERIFY(compareChainData(newer, found[0]) < 0);
    }

    void lockProbe() {
        QTemporaryDir d;
        QCOMPARE(probeChainLock(d.path()), FolderLock::free);  // no lock file
        put(d.path() + "/mura.lock", "");
        QCOMPARE(probeChainLock(d.path()), FolderLock::free);  // left behind
        {
            auto holder = holdNodeLock(d.path());
            QCOMPARE(probeChainLock(d.path()), FolderLock::locked);
            holder->kill();
            holder->waitForFinished();
        }
        // A folder in the place of the lock file: the probe cannot tell whether a node runs, and
        // must say so instead of answering free.
        QFile::remove(d.path() + "/mura.lock");
        QDir().mkpath(d.path() + "/mura.lock");
        QCOMPARE(probeChainLock(d.path()), FolderLock::unknown);
    }

    void pathHelpers() {
        QVERIFY(samePath("/a/b/", "/a/b"));
        // A plain prefix comparison would get this wrong: the text "/a/bc" starts with "/a/b", but
        // the match has to end at a path separator.
        QVERIFY(!isInside("/a/bc", "/a/b"));
        QVERIFY(isInside("/a", "/"));
        // A folder is not inside itself, and a trailing slash does not change that.
        QVERIFY(!isInside("/a/b", "/a/b/"));
        QCOMPARE(joinPath({"/a/", "", "b", "c"}), QString("/a/b/c"));
        QCOMPARE(chainDataIn("/data/"), QString("/data/chain_data"));
        // The folder name is appended only when the path does not end in it already, so applying
        // the helper twice does no harm.
        QCOMPARE(chainDataIn("/data/chain_data/"), QString("/data/chain_data"));
        QTemporaryDir d;
        QDir().mkpath(d.path() + "/data");
        QFile::link(d.path() + "/data", d.path() + "/link");
        // The temporary folder's path may itself contain a link, so the expected value starts from
        // the resolved path.
        const QString real = QFileInfo(d.path() + "/data").canonicalFilePath();
        // Neither "new" nor "dir" exists. The existing part is resolved through the link and the
        // rest is appended as it stands, where QFileInfo::canonicalFilePath would return an empty
        // string.
        QCOMPARE(canonicalPath(d.path() + "/link/new/dir"), real + "/new/dir");
    }

    void planProblems() {
        QTemporaryDir d;
        const QString src = d.path() + "/a/chain_data";
        makeChainData(src);
        const auto problems = [&](const QString& target, VolumeProbe v = fixedVolumes(std::nullopt, false)) {
            return planMove(src, target, noRoots(), v).problems;
        };
        using V = std::vector<MoveProblem>;
        const auto has = [](const V& v, MoveProblem p) { return std::ranges::find(v, p) != v.end(); };
        // Only membership is checked here, as a target equal to the source may have further
        // problems; the next checks compare the whole list, order included.
        QVERIFY(has(problems(src), MoveProblem::targetInsideSource));
        QCOMPARE(problems(src + "/inner"), V{MoveProblem::targetInsideSource});
        QCOMPARE(problems(d.path()), (V{MoveProblem::sourceInsideTarget, MoveProblem::targetNotEmpty}));
        QCOMPARE(problems(d.path() + "/b/chain_data"), V{});
        put(d.path() + "/file", "x");
        QCOMPARE(problems(d.path() + "/file/chain_data"), V{MoveProblem::targetNotWritable});
        // Space: size + a tenth + 1 GiB across volumes, nothing on one volume.
        const auto plan = planMove(src, d.path() + "/b/chain_data", noRoots(), fixedVolumes(1000, false));
        const std::int64_t size = dirSize(src);
        // The tenth is an integer division that rounds down. A size of 3,912,577 bytes gives
        // 3,912,577 + 391,257 + 1,073,741,824 = 1,078,045,658 bytes, far above the 1000 the probe
        // reports as free.
        QCOMPARE(plan.needed, size + size / 10 + 1073741824);
        QCOMPARE(plan.problems, V{MoveProblem::notEnoughSpace});
        QCOMPARE(planMove(src, d.path() + "/b/chain_data", noRoots(), fixedVolumes(1000, true)).problems, V{});
        // Another installation's folder is never a target.
        const LegacyRoots home{d.path() + "/home", std::nullopt};
        QCOMPARE(
            planMove(src, d.path() + "/home/.mura/main/chain_data", home, fixedVolumes(std::nullopt, false)).problems,
            V{MoveProblem::targetForeign});
        // A running node holds the source.
        auto holder = holdNodeLock(src);
        QCOMPARE(problems(d.path() + "/b/chain_data"), V{MoveProblem::sourceLocked});
        holder->kill();
        holder->waitForFinished();
    }

    void moveAcrossFileSystemsVerifiedByContent() {
        // /dev/shm is memory, the temporary folder the disk: a rename cannot move the data.
        QTemporaryDir shm(QStringLiteral("/dev/shm/chain-move-XXXXXX"));
        QTemporaryDir disk;
        QVERIFY(shm.isValid() && disk.isValid());
        const QString src = shm.path() + "/chain_data";
        const QString dst = disk.path() + "/new/chain_data";
        makeChainData(src);
        const auto before = contents(src);
        const auto plan = planMove(src, dst, noRoots());
        QVERIFY(!plan.sameVolume);
        QVERIFY(plan.problems.empty());
        std::int64_t last = 0, total = 0;
        const auto r = moveChainData(
            plan, [] { return false; },
            [&](std::int64_t done, std::int64_t all) {
                // Progress may repeat a value but must not go back. The last report has to equal
                // the total, which is checked after the move.
                QVERIFY(done >= last);
                last = done;
                total = all;
            },
            noRoots());
        QVERIFY2(r.has_value(), r ? "" : qPrintable(r.error().text()));
        QCOMPARE(contents(dst), before);
        QCOMPARE(last, total);
        QVERIFY(!QFileInfo::exists(src));
        QVERIFY(!QFileInfo::exists(dst + "/.mura-wallet-copy"));
        QVERIFY(!QFileInfo::exists(dst + ".partial"));
        QVERIFY(!QFileInfo::exists(dst + "/mura.lock"));
        QVERIFY(!QFileInfo::exists(dst + "/lmdb/lock.mdb"));
        // And back onto one volume: a rename.
        const QString again = disk.path() + "/other/chain_data";
        const auto same = planMove(dst, again, noRoots());
        QVERIFY(same.sameVolume);
        QCOMPARE(same.needed, 0);
        // Both callbacks may be empty: the move then cannot be cancelled and reports no progress.
        QVERIFY(moveChainData(same, {}, {}, noRoots()).has_value());
        QCOMPARE(contents(again), before);
    }

    void aCopyUnderAnOpenUmaskIsTheOwnersAlone() {
        // Under umask 000 the source's files are open to everyone; the copy a
        // move makes across file systems lets nobody else in.
        const mode_t was = ::umask(0);
        QTemporaryDir shm(QStringLiteral("/dev/shm/chain-move-XXXXXX"));
        QTemporaryDir disk;
        const QString src = shm.path() + "/chain_data";
        const QString dst = disk.path() + "/chain_data";
        makeChainData(src);
        const auto r = moveChainData(planMove(src, dst, noRoots()), {}, {}, noRoots());
        ::umask(was);
        // The umask belongs to the whole process, so it is restored before the first check: a
        // failing check returns from the test at once and would leave 000 in force for the tests
        // after it.
        QVERIFY2(r.has_value(), r ? "" : qPrintable(r.error().text()));
        QStringList open;
        int files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dst.toStdString())) {
            const auto others =
                e.status().permissions() & (std::filesystem::perms::group_all | std::filesystem::perms::others_all);
            if (others != std::filesystem::perms::none) open << QString::fromStdString(e.path().string());
            if (e.is_regular_file()) ++files;
        }
        // The iterator above visits what is below the folder but not the folder itself, so its
        // mode is checked on its own and must be exactly 0700.
        const auto root = std::filesystem::status(dst.toStdString()).permissions();
        QCOMPARE(root, std::filesystem::perms::owner_all);
        // Guards against an empty tree, for which the list of open files would be empty too.
        QVERIFY(files > 0);
        QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char(' '))));
    }

    // Qt Test pairs this with the test of the same name without _data and runs that test once for
    // each row.
    void copyThatDoesNotMatchKeepsTheSource_data() {
        QTest::addColumn<QString>("change");
        // After the last chunk: a source file that grew, a copied file whose bytes changed.
        QTest::newRow("source grew") << "source";
        QTest::newRow("copy damaged") << "copy";
    }
    void copyThatDoesNotMatchKeepsTheSource() {
        QFETCH(QString, change);
        QTemporaryDir shm(QStringLiteral("/dev/shm/chain-move-XXXXXX"));
        QTemporaryDir disk;
        const QString src = shm.path() + "/chain_data";
        const QString dst = disk.path() + "/chain_data";
        makeChainData(src);
        const auto before = contents(src);
        const auto plan = planMove(src, dst, noRoots());
        bool changed = false;
        const auto r = moveChainData(
            plan, {},
            [&](std::int64_t done, std::int64_t total) {
                // The change waits until all bytes are reported as copied, so the copying can
                // neither pick it up nor overwrite it, and the flag keeps it to one time if the
                // final report is repeated.
                if (changed || done != total) return;
                changed = true;
                if (change == "source") {
                    QFile f(src + "/txhashset/output/pmmr_data.bin");
                    f.open(QIODevice::Append);
                    f.write("more");
                } else {
                    QFile f(dst + ".partial/lmdb/data.mdb");
                    // ReadWrite keeps the existing bytes, where WriteOnly alone would truncate the
                    // file. One "d" at offset 1000 becomes "Z" and the length stays 300,000, so
                    // only a comparison of content can notice. The file is closed at the end of
                    // the block, before the move goes on to verify.
                    f.open(QIODevice::ReadWrite);
                    f.seek(1000);
                    f.write("Z");
                }
            },
            noRoots());
        QVERIFY(changed);
        QVERIFY(!r);
        QCOMPARE(r.error().failure, DataFolderFailure::verifyFailed);
        QVERIFY(r.error().message.startsWith("the copy in " + dst + ".partial does not match "));
        QVERIFY(chainLayoutComplete(src));
        // The number of files is compared, not their hashes, because the "source grew" row has
        // changed one source file itself.
        QCOMPARE(contents(src).size(), before.size());
        QVERIFY(!QFileInfo::exists(dst + ".partial"));
        QVERIFY(!QFileInfo::exists(dst));
    }

    void refusals() {
        QTemporaryDir shm(QStringLiteral("/dev/shm/chain-move-XXXXXX"));
        QTemporaryDir disk;
        const QString src = shm.path() + "/chain_data";
        const QString dst = disk.path() + "/chain_data";
        makeChainData(src);
        // A link anywhere: refused before anything is written.
        QFile::link(src + "/lmdb/data.mdb", src + "/txhashset/link");
        auto r = moveChainData(planMove(src, dst, noRoots()), {}, {}, noRoots());
        QCOMPARE(r.error().failure, DataFolderFailure::symlink);
        QVERIFY(!QFileInfo::exists(dst + ".partial"));
        QFile::remove(src + "/txhashset/link");
        // Cancelled during the copy: the partial copy goes, the source stays.
        r = moveChainData(
            planMove(src, dst, noRoots()), [] { return true; }, {}, noRoots());
        QCOMPARE(r.error().failure, DataFolderFailure::cancelled);
        QVERIFY(!QFileInfo::exists(dst + ".partial"));
        QVERIFY(chainLayoutComplete(src));
        // A partial copy this application did not make blocks the move.
        QDir().mkpath(dst + ".partial");
        r = moveChainData(planMove(src, dst, noRoots()), {}, {}, noRoots());
        QCOMPARE(r.error().failure, DataFolderFailure::partialNotOurs);
        QVERIFY(QFileInfo::exists(dst + ".partial"));
        // Removed by hand, since the leftover folder would block the next move as well.
        QDir(dst + ".partial").removeRecursively();
        // One chain-data operation at a time: a delete while a move runs is refused.
        std::optional<DataFolderFailure> second;
        r = moveChainData(
            planMove(src, dst, noRoots()), {},
            [&](std::int64_t, std::int64_t) {
                // Runs on the move's own thread, inside its progress callback, so the delete has
                // to be refused at once; waiting for the move to end would never return. Only the
                // first answer is kept, as the callback can run many times.
                if (!second) second = deleteChainData(dst, dst, noRoots()).error().failure;
            },
            noRoots());
        QVERIFY(r.has_value());
        QCOMPARE(second, std::optional<DataFolderFailure>(DataFolderFailure::busy));
    }

    void deletion() {
        QTemporaryDir d;
        const QString c = d.path() + "/node/main/chain_data";
        makeChainData(c);
        QCOMPARE(deleteChainData(d.path() + "/nope/chain_data", c, noRoots()).error().failure,
                 DataFolderFailure::missing);
        // The parent of a chain-data folder is refused, even though the managed folder lies inside
        // it.
        QCOMPARE(deleteChainData(d.path() + "/node/main", c, noRoots()).error().failure,
                 DataFolderFailure::notChainData);
        const QString other = d.path() + "/other/chain_data";
        makeChainData(other);
        // A complete layout is not enough: the folder must also be the managed one, given as the
        // second argument.
        QCOMPARE(deleteChainData(other, c, noRoots()).error().failure, DataFolderFailure::notManaged);
        // The link leads to the managed folder itself, yet it is refused for being a link.
        QFile::link(c, d.path() + "/chain_data");
        QCOMPARE(deleteChainData(d.path() + "/chain_data", c, noRoots()).error().failure, DataFolderFailure::symlink);
        {
            // Refused while a node holds the lock; nothing is deleted.
            auto holder = holdNodeLock(c);
            const auto r = deleteChainData(c, c, noRoots());
            QCOMPARE(r.error().failure, DataFolderFailure::locked);
            QCOMPARE(r.error().message, "a node is running on " + QFileInfo(c).canonicalFilePath());
            QVERIFY(chainLayoutComplete(c));
            holder->kill();
            holder->waitForFinished();
        }
        // Measured before the deletion, because the call returns the number of bytes it freed.
        const std::int64_t size = dirSize(c);
        const auto freed = deleteChainData(c, c, noRoots());
        // On failure the -1 matches no size, so the comparison fails cleanly without reading a
        // value that is not there.
        QCOMPARE(freed.value_or(-1), size);
        QVERIFY(!QFileInfo::exists(c));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(ChainDataTest)
#include "chain_data_test.moc"

// Picking and saving history files: the size limit is checked before the
// file is read, a save replaces the target whole, and the demonstration's
// files answer what was queued.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "desk_files.hpp"
#include "l10n/app_localizations.h"

using namespace korvo::app::desk;

namespace {

// Finishes at once with `path`, so a test's chooser has its answer ready without a real dialog.
// The path is taken by value: the coroutine keeps its own copy, whatever the test does to its
// variable afterwards.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> path) { co_return path; }

// True when the file opened and took every byte. The file closes on return, so the bytes are on
// disk before a test has them read back.
bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

// `dir` is shared by all the tests of the run and removed with the object, so tests that write
// into it use file names of their own.
class DeskFilesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

  private slots:
    // The limit is inclusive: with a limit of 64, a file of 64 bytes is taken and one of 65
    // refused. An empty file counts as a picked file, not as nothing chosen.
    void theLimitIsCheckedBeforeReading_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("taken");
        QTest::newRow("empty") << 0 << true;
        QTest::newRow("at the limit") << 64 << true;
        QTest::newRow("one byte over") << 65 << false;
    }
    void theLimitIsCheckedBeforeReading() {
        QFETCH(int, size);
        QFETCH(bool, taken);
        const QString path = dir.filePath(QStringLiteral("wallet-%1.vora").arg(size));
        QVERIFY(write(path, QByteArray(size, 'x')));
        // The chooser below captures this and `askedFor` by reference, so both have to outlive the
        // `pick` that is waited for.
        std::optional<QString> choice = path;
        QStringList askedFor;
        SystemDeskHistoryFiles files(
            [&](QString, QStringList ext) {
                askedFor = ext;
                return answer(choice);
            },
            [](QString, QString) { return answer(std::nullopt); });
        // The result has two layers: the outer one says whether picking worked, the inner optional
        // whether a file was chosen at all.
        auto picked = QCoro::waitFor(files.pick(QStringLiteral("Import"), {QStringLiteral("vora")}, 64));
        QCOMPARE(askedFor, QStringList{QStringLiteral("vora")});
        QCOMPARE(picked.has_value(), taken);
        if (taken) {
            QVERIFY(*picked);
            QCOMPARE((*picked)->bytes.size(), size);
            QCOMPARE((*picked)->name, QStringLiteral("wallet-%1.vora").arg(size));
        } else {
            QCOMPARE(picked.error().problem, HistoryFileProblem::tooLarge);
            QCOMPARE(picked.error().shown(AppLocalizations::english()),
                     QStringLiteral("The file is too large to be one."));
        }
    }

    void nothingChosenAndUnreadableFiles() {
        std::optional<QString> choice;
        // Both choosers read `choice` when they are called, so the same object answers "cancelled"
        // now and a path once `choice` is set further down.
        SystemDeskHistoryFiles files([&](QString, QStringList) { return answer(choice); },
                                     [&](QString, QString) { return answer(choice); });
        auto none = QCoro::waitFor(files.pick(QStringLiteral("Import")));
        // Cancelling is a success that holds nothing; an error here would show the user a failure
        // they did not cause.
        QVERIFY(none && !*none);
        QVERIFY(QCoro::waitFor(files.save(QByteArray("x"), QStringLiteral("a.vora"), QStringLiteral("Save"))).value() ==
                std::nullopt);
        // The chooser may well answer a path that no longer exists; this surfaces as `unreadable`
        // when the file is opened, not as a cancelled choice.
        choice = dir.filePath(QStringLiteral("missing.vora"));
        auto missing = QCoro::waitFor(files.pick(QStringLiteral("Import")));
        QVERIFY(!missing);
        QCOMPARE(missing.error().problem, HistoryFileProblem::unreadable);
    }

    void aSaveReplacesTheTargetWhole() {
        const QString path = dir.filePath(QStringLiteral("export.vora"));
        // The old content has 40 bytes and the new one 3: writing over it in place without
        // truncating would leave 37 old bytes behind "new", which the comparison below would
        // catch.
        QVERIFY(write(path, QByteArray("an older export, longer than the new one")));
        // The save chooser builds its answer from the name it is handed, so the path compared
        // below also proves that the proposed name reached it.
        SystemDeskHistoryFiles files([](QString, QStringList) { return answer(std::nullopt); },
                                     [&](QString, QString name) { return answer(dir.filePath(name)); });
        auto saved =
            QCoro::waitFor(files.save(QByteArray("new"), QStringLiteral("export.vora"), QStringLiteral("Save")));
        QVERIFY(saved && *saved);
        QCOMPARE(**saved, path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new"));
        // No temporary file may stay beside the target after a successful save.
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        // A folder that cannot be made: a failure, never a saved file.
        SystemDeskHistoryFiles blocked([](QString, QStringList) { return answer(std::nullopt); },
                                       [&](QString, QString) { return answer(path + QStringLiteral("/inside.vora")); });
        // `path` is the regular file saved above, so nothing can be created beneath it.
        QVERIFY(!QCoro::waitFor(blocked.save(QByteArray("x"), QStringLiteral("inside.vora"), QStringLiteral("Save"))));
    }

    void aSlateFileIsPickedOrNot() {
        // The test creates no such file: the chosen path has to come back as it is, without being
        // read.
        std::optional<QString> choice = QStringLiteral("/home/u/payment.slatepack");
        QString title;
        SystemDeskFiles files([&](QString t) {
            title = t;
            return answer(choice);
        });
        QCOMPARE(QCoro::waitFor(files.pickSlate(QStringLiteral("Open the payment file"))), choice);
        QCOMPARE(title, QStringLiteral("Open the payment file"));
        // A cancelled chooser and one that answers an empty path both come out as no file, so
        // callers have one case to check.
        for (auto none : {std::optional<QString>(), std::optional<QString>(QString())}) {
            choice = none;
            QCOMPARE(QCoro::waitFor(files.pickSlate(QString())), std::optional<QString>());
        }
    }

    void theDemonstrationFilesAnswerWhatWasQueued() {
        MockDeskHistoryFiles files;
        // Queued answers are used up from the front: the first pick fails, the second is
        // cancelled, and the third finds the queue empty and gets the sample file.
        files.picks.push_back(tooLargeHistoryFile());
        files.picks.push_back(std::optional<PickedFile>());
        QVERIFY(!QCoro::waitFor(files.pick(QStringLiteral("Import"))));
        QVERIFY(!*QCoro::waitFor(files.pick(QStringLiteral("Import"))));
        auto sample = QCoro::waitFor(files.pick(QStringLiteral("Import")));
        QVERIFY(sample && *sample);
        QCOMPARE((*sample)->name, QStringLiteral("mura-wallet-data-savings-20261003.vora"));
        QCOMPARE((*sample)->bytes, QByteArray(8, '\0'));

        // The index picks the variant's first alternative, the outcome, and builds it from
        // `nullopt`: a cancelled save.
        files.saves.emplace_back(std::in_place_index<0>, std::nullopt);
        QVERIFY(!*QCoro::waitFor(files.save(QByteArray(), QStringLiteral("a.vora"), QString())));
        QCOMPARE(*QCoro::waitFor(files.save(QByteArray(), QStringLiteral("b.vora"), QString())),
                 std::optional<QString>(QStringLiteral("~/Documents/b.vora")));
        // The cancelled "a.vora" is not recorded, just the save that went through.
        QCOMPARE(files.saved, QStringList{QStringLiteral("b.vora")});
    }
};

QTEST_GUILESS_MAIN(DeskFilesTest)
#include "desk_files_test.moc"

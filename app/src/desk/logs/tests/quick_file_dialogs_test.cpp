// The system file choosers over a stand-in of Qt Quick's file dialog: what
// each chooser asks the dialog, what its answers become, and that a history
// file chosen and saved through it goes the whole way.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "quick_file_dialogs.hpp"

using namespace korvo::app::desk;

/// The shape of Qt Quick's FileDialog the choosers use; `open` answers what the test set.
class FakeDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(int fileMode MEMBER fileMode)
    Q_PROPERTY(QStringList nameFilters MEMBER nameFilters)
    Q_PROPERTY(QUrl selectedFile MEMBER selectedFile)
    Q_PROPERTY(QUrl currentFolder MEMBER currentFolder)
  public:
    QString title;
    // Stays -1 until a chooser writes the property, so a dialog opened with no mode set is seen as
    // -1.
    int fileMode{-1};
    QStringList nameFilters;
    QUrl selectedFile, currentFolder;
    /// Set: accepted with this file; none: rejected; `later`: no answer yet.
    std::optional<QUrl> answer;
    bool later{false};
    int opened{0};
    /// What the last dialog was asked, kept after the dialog went.
    struct Seen {
        QString title;
        int fileMode{-1};
        QStringList nameFilters;
        QUrl currentFolder;
    } * seen{nullptr};
    // The answer is emitted inside this call, so a chooser has to connect to both signals before
    // it invokes `open`, or it would miss the answer and wait on.
    Q_INVOKABLE void open() {
        ++opened;
        // Copied before any signal goes out, because whoever receives the answer may let the
        // dialog go.
        if (seen) *seen = Seen{title, fileMode, nameFilters, currentFolder};
        if (later) return;
        if (answer) {
            // Set before `accepted`, so a listener that reads `selectedFile` on the signal finds
            // the choice there.
            selectedFile = *answer;
            emit accepted();
        } else {
            emit rejected();
        }
    }
  signals:
    void accepted();
    void rejected();
};

class QuickFileDialogsTest : public QObject {
    Q_OBJECT
    QPointer<FakeDialog> last;
    FakeDialog::Seen seen;
    // Read when a dialog is made, not when the choosers are, so a test may set it after calling
    // `dialogs()` and change it between two questions.
    std::optional<QUrl> nextAnswer;
    bool nextLater{false};

    // The factory makes a fresh dialog for each question and notes it in `last`, a guarded pointer
    // that turns null once the dialog is destroyed. The lambda holds this test object, which
    // outlives the choosers.
    QuickFileDialogs dialogs() {
        return QuickFileDialogs([this]() -> QObject* {
            auto* d = new FakeDialog;
            d->answer = nextAnswer;
            d->later = nextLater;
            d->seen = &seen;
            last = d;
            return d;
        });
    }

  private slots:
    // Runs before each test. `seen` and `last` are not reset: they keep what an earlier test left
    // until the next dialog is made and opened.
    void init() {
        nextAnswer.reset();
        nextLater = false;
    }

    void openingAsksForTheTitleAndExtensionsAndAnswersAPath() {
        auto d = dialogs();
        // The space in the path shows that the answer comes back as a plain path, not as the
        // percent-encoded text of the URL.
        nextAnswer = QUrl::fromLocalFile(QStringLiteral("/tmp/a b/wallet.vora"));
        auto chosen = QCoro::waitFor(
            d.open(QStringLiteral("Import wallet data"), {QStringLiteral("vora"), QStringLiteral("json")}));
        QCOMPARE(chosen, std::optional<QString>(QStringLiteral("/tmp/a b/wallet.vora")));
        QCOMPARE(seen.title, QStringLiteral("Import wallet data"));
        QCOMPARE(seen.fileMode, QuickFileDialogs::kOpenFile);
        QCOMPARE(seen.nameFilters, (QStringList{QStringLiteral("*.vora"), QStringLiteral("*.json")}));
        QVERIFY(last);
        QCOMPARE(last->opened, 1);
        // No event loop runs at this point, so the deferred deletion has to be delivered by hand
        // before `last` can turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(!last, "the dialog goes once it answered");

        nextAnswer.reset();
        // With `nextAnswer` empty the dialog rejects, and a rejection becomes an empty optional.
        QCOMPARE(QCoro::waitFor(d.slateChooser()(QStringLiteral("Open slate"))), std::optional<QString>());
        QVERIFY2(seen.nameFilters.isEmpty(), "a slate may have any name");
    }

    void savingProposesTheNameInTheDocumentsFolder() {
        auto d = dialogs();
        nextAnswer = QUrl::fromLocalFile(QStringLiteral("/media/usb/mura-wallet-data-20261003.vora"));
        auto where = QCoro::waitFor(
            d.save(QStringLiteral("Save wallet data"), QStringLiteral("mura-wallet-data-20261003.vora")));
        QCOMPARE(where, std::optional<QString>(QStringLiteral("/media/usb/mura-wallet-data-20261003.vora")));
        QCOMPARE(seen.fileMode, QuickFileDialogs::kSaveFile);
        QCOMPARE(seen.nameFilters, QStringList{QStringLiteral("*.vora")});
        // Only the kind of folder is checked, as the documents folder differs from one machine to
        // the next.
        QVERIFY(seen.currentFolder.isLocalFile());
        // Cancelled: nothing.
        nextAnswer.reset();
        QCOMPARE(QCoro::waitFor(d.save(QStringLiteral("Save"), QStringLiteral("x.csv"))), std::optional<QString>());
    }

    void answersThatAreNoLocalFileAndDialogsThatCannotBeMade() {
        // A URL that is no local file has no path to give, so its whole text is handed on.
        QCOMPARE(QuickFileDialogs::pathOf(QUrl(QStringLiteral("content://provider/doc/7"))),
                 QStringLiteral("content://provider/doc/7"));
        QuickFileDialogs none([]() -> QObject* { return nullptr; });
        QCOMPARE(QCoro::waitFor(none.open(QStringLiteral("Open"), {})), std::optional<QString>());
        // A dialog that goes away before it answered counts as cancelled.
        auto d = dialogs();
        nextLater = true;
        // The outer optional tells whether an answer came at all, the inner one what it was: a
        // cancelled dialog leaves `got` set and holding an empty value.
        std::optional<std::optional<QString>> got;
        d.open(QStringLiteral("Open"), {}).then([&got](std::optional<QString> p) { got = p; });
        QVERIFY(!got);
        // Nothing runs between the deletion and the next check, so the cancellation has to arrive
        // while the dialog is being destroyed.
        delete last.data();
        QVERIFY(got);
        QCOMPARE(*got, std::optional<QString>());
    }

    void aHistoryFileGoesThroughTheChoosersBothWays() {
        QTemporaryDir dir;
        auto d = dialogs();
        SystemDeskHistoryFiles files(d.openChooser(), d.saveChooser());
        const QString target = dir.filePath(QStringLiteral("saved.vora"));
        // The same URL answers both questions, so `pick` reads back the file that `save` has just
        // written.
        nextAnswer = QUrl::fromLocalFile(target);
        auto saved =
            QCoro::waitFor(files.save(QByteArray("sealed"), QStringLiteral("saved.vora"), QStringLiteral("Save")));
        QVERIFY(saved && *saved == target);
        auto picked = QCoro::waitFor(files.pick(QStringLiteral("Import")));
        QVERIFY(picked && *picked);
        QCOMPARE((*picked)->bytes, QByteArray("sealed"));
        // `seen` was overwritten by the later question, so this is the filter of the import.
        QCOMPARE(seen.nameFilters, QStringList{QStringLiteral("*.vora")});
    }
};

// A core application is enough here, since the dialog is a plain QObject and no window is shown.
QTEST_GUILESS_MAIN(QuickFileDialogsTest)
#include "quick_file_dialogs_test.moc"

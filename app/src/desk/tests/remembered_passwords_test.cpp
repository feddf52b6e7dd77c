// Remembered passwords: remember, recall, the 30 days, wrong passwords, and
// records that were moved, changed, damaged or whose keyring is locked.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <qcoro/qcorotask.h>

#include "desk_test_support.hpp"
#include "log/app_log.hpp"
#include "remembered_passwords.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;
using korvo::app::desk::testing::SwitchableStore;

namespace {

// The non-ASCII letters make byte and character counts differ, so a wrong text encoding would show
// up when the password is recalled.
const QString kPassword = QStringLiteral("correct horse ünïcode");

// Gives a null value when the file cannot be opened and a discarded one when the text is no JSON;
// the false turns off parser exceptions.
nlohmann::json readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
}

void writeJson(const QString& path, const nlohmann::json& j) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(j.dump()));
}

// Searches the recent log. This relies on init resetting the log, or a message from an earlier
// test would satisfy the check.
bool logged(const QString& text) { return platform::AppLog::sink().tail(1 << 20).contains(text); }

}  // namespace

// Runs RememberedPasswords on a store that can be locked and a clock that moves only by advance,
// so expiry and keyring failures can be tested without waiting or a real keyring.
class RememberedPasswordsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::shared_ptr<SwitchableStore> store;
    std::shared_ptr<ManualDeskClock> clock;
    std::unique_ptr<RememberedPasswords> rp;
    QString folder() const { return dir.filePath("remember"); }

    // Stops the whole run on an error, so that an empty result here can only mean that nothing is
    // remembered. Tests that expect an error call rp->recall directly.
    std::optional<QString> recall(const QString& wallet) {
        auto r = QCoro::waitFor(rp->recall(wallet));
        if (!r) qFatal("recall raised");
        return *r;
    }

  private slots:
    // Qt Test runs this before every test function and every data row, so no record, key, time or
    // log line carries over.
    void init() {
        platform::AppLog::reset();
        // The folder is gone at the start, so remember has to create it itself.
        QDir(folder()).removeRecursively();
        store = std::make_shared<SwitchableStore>();
        clock = std::make_shared<ManualDeskClock>();
        rp = std::make_unique<RememberedPasswords>(
            store, [this] { return folder(); }, clock);
    }

    void rememberThenRecall() {
        QVERIFY(QCoro::waitFor(rp->remember("w1", kPassword)));
        QVERIFY(rp->isRemembered("w1"));
        QCOMPARE(recall("w1"), std::optional<QString>(kPassword));
        const QString path = rp->recordPath("w1");
        // The name has 24 characters and a five-character ending, even for a wallet id as short as
        // "w1".
        QCOMPARE(QFileInfo(path).fileName().size(), 24 + 5);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Only the owner may read or write the record.
        QCOMPARE(st.st_mode & 0777, 0600u);
        // A leftover temporary file would be a second copy that forgetting the wallet might miss.
        QVERIFY(!QFile::exists(path + ".tmp"));
        const auto rec = readJson(path);
        QCOMPARE(rec["v"].get<int>(), 1);
        QCOMPARE(rec["fails"].get<int>(), 0);
        // The clock stands still between remember and this check, so the end can be compared
        // exactly.
        QCOMPARE(rec["until"].get<qint64>(), clock->now().toMSecsSinceEpoch() + RememberedPasswords::kValidForMs);
        // The key lives in the keyring only; neither the record nor the log holds the secret.
        const auto key = store->get(RememberedPasswords::keyOf("w1"));
        // The keyring holds text, so the 32 key bytes are stored as Base64.
        QVERIFY(key && QByteArray::fromBase64(key->toLatin1()).size() == 32);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(!bytes.contains(key->toLatin1()));
        QVERIFY(!bytes.contains(kPassword.toUtf8()));
        QVERIFY(!platform::AppLog::sink().tail(1 << 20).contains(kPassword));
        QVERIFY(logged("wallet remembered on this computer"));
    }

    // Remembering again replaces the password but not the end date; otherwise regular use would
    // push the 30 days forward for ever.
    void rememberingAgainKeepsTheFirstThirtyDays() {
        QVERIFY(QCoro::waitFor(rp->remember("w1", kPassword)));
        const qint64 first = readJson(rp->recordPath("w1"))["until"].get<qint64>();
        clock->advance(std::chrono::hours(24 * 10));
        QVERIFY(QCoro::waitFor(rp->remember("w1", "new password")));
        QCOMPARE(readJson(rp->recordPath("w1"))["until"].get<qint64>(), first);
        QCOMPARE(recall("w1"), std::optional<QString>("new password"));
        // Now 31 days after the first remember but only 21 after the second, so this fails if the
        // period is counted from the second.
        clock->advance(std::chrono::hours(24 * 21));  // past the 30 days
        QVERIFY(!rp->isRemembered("w1"));
        QCOMPARE(recall("w1"), std::optional<QString>());
        QVERIFY(logged("remembered password expired"));
        // Expiry removes both halves, the record on disk and the key in the keyring.
        QVERIFY(!QFile::exists(rp->recordPath("w1")));
        QVERIFY(!store->get(RememberedPasswords::keyOf("w1")));
        // With the old record gone, remembering starts a full new period.
        QVERIFY(QCoro::waitFor(rp->remember("w1", kPassword)));
        QCOMPARE(readJson(rp->recordPath("w1"))["until"].get<qint64>(),
                 clock->now().toMSecsSinceEpoch() + RememberedPasswords::kValidForMs);
    }

    void wrongPasswordsCountAndTheFifthForgets() {
        QVERIFY(QCoro::waitFor(rp->remember("w1", kPassword)));
        // Four failures are one short of the limit, so the record must survive with its count.
        for (int i = 0; i < 4; ++i) QCoro::waitFor(rp->failed("w1"));
        QCOMPARE(readJson(rp->recordPath("w1"))["fails"].get<int>(), 4);
        // A correct password sets the count back to zero, so only five wrong ones after the last
        // success forget the wallet.
        QCoro::waitFor(rp->succeeded("w1"));
        QCOMPARE(readJson(rp->recordPath("w1"))["fails"].get<int>(), 0);
        QCOMPARE(recall("w1"), std::optional<QString>(kPassword));
        for (int i = 0; i < 5; ++i) QCoro::waitFor(rp->failed("w1"));
        QVERIFY(logged("forgotten after 5 wrong passwords"));
        QVERIFY(!QFile::exists(rp->recordPath("w1")));
        QVERIFY(!store->get(RememberedPasswords::keyOf("w1")));
    }

    // Each row alters one thing in a record that was valid. In every case recall must find
    // nothing, log the reason and remove both the record and its key.
    void tamperedRecordsAreForgotten_data() {
        QTest::addColumn<QString>("tamper");
        QTest::newRow("copied to another wallet") << "copy";
        QTest::newRow("until moved on") << "until";
        QTest::newRow("box changed") << "box";
        QTest::newRow("box not Base64") << "notBase64";
        QTest::newRow("box too short") << "short";
        QTest::newRow("key missing") << "noKey";
    }
    void tamperedRecordsAreForgotten() {
        QFETCH(QString, tamper);
        QVERIFY(QCoro::waitFor(rp->remember("alice", kPassword)));
        QVERIFY(QCoro::waitFor(rp->remember("bob", "bobs password")));
        // The wallet whose recall must fail; it is bob only when Alice's record is copied over
        // his.
        QString victim = "alice";
        auto rec = readJson(rp->recordPath("alice"));
        if (tamper == "copy") {
            // Bob's key stays; Alice's record under Bob's name must not open with it.
            writeJson(rp->recordPath("bob"), rec);
            victim = "bob";
        } else if (tamper == "until") {
            // Moves the end on by one day, 86,400,000 ms. The date is readable in the file, so
            // changing it must cost the password rather than extend its life.
            rec["until"] = rec["until"].get<qint64>() + 86'400'000;
            writeJson(rp->recordPath("alice"), rec);
        } else if (tamper == "box") {
            QByteArray box = QByteArray::fromBase64(QByteArray::fromStdString(rec["box"].get<std::string>()));
            // Flips a single bit; the box must be rejected as a whole rather than open to a
            // slightly different password.
            box[14] = char(box[14] ^ 1);
            rec["box"] = box.toBase64().toStdString();
            writeJson(rp->recordPath("alice"), rec);
        } else if (tamper == "notBase64") {
            rec["box"] = "***";
            writeJson(rp->recordPath("alice"), rec);
        } else if (tamper == "short") {
            // This is proper Base64 for 27 bytes, so unlike the "notBase64" row it gets past the
            // decoding.
            rec["box"] = QByteArray(27, 'x').toBase64().toStdString();
            writeJson(rp->recordPath("alice"), rec);
        } else {
            // The record stays intact while its key ends up missing from the store.
            store->put(RememberedPasswords::keyOf("alice"), "");
            QCoro::waitFor(store->remove(RememberedPasswords::keyOf("alice")));
        }
        QCOMPARE(recall(victim), std::optional<QString>());
        QVERIFY(logged("remembered password unreadable: "));
        QVERIFY(!QFile::exists(rp->recordPath(victim)));
        QVERIFY(!store->get(RememberedPasswords::keyOf(victim)));
        // Forgetting bob must not touch the record that was copied from.
        if (victim == "bob") QCOMPARE(recall("alice"), std::optional<QString>(kPassword));
    }

    // These files do not have the form of a record at all. Unlike tampered records they are
    // ignored and left in place.
    void invalidRecordsCountAsNone_data() {
        QTest::addColumn<QString>("content");
        // The end date lies thousands of years ahead, so expiry cannot be what rejects the record.
        QTest::newRow("version 2") << R"({"v":2,"until":99999999999999,"fails":0,"box":"AAAA"})";
        QTest::newRow("until a text") << R"({"v":1,"until":"soon","fails":0,"box":"AAAA"})";
        QTest::newRow("box a number") << R"({"v":1,"until":99999999999999,"fails":0,"box":1})";
        QTest::newRow("not JSON") << "{{{";
        QTest::newRow("a list") << "[1]";
    }
    void invalidRecordsCountAsNone() {
        QFETCH(QString, content);
        // Nothing was remembered in this test, so the folder has to be made by hand.
        QVERIFY(QDir().mkpath(folder()));
        QFile f(rp->recordPath("w1"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
        // Closing writes out the buffered bytes before rp reads the file.
        f.close();
        // A well-formed 32-byte key is present, so the record alone must cause the rejection.
        store->put(RememberedPasswords::keyOf("w1"), QByteArray(32, 'k').toBase64());
        QVERIFY(!rp->isRemembered("w1"));
        QCOMPARE(recall("w1"), std::optional<QString>());
        // Counting a failure or a success must not rewrite a file that could not be understood;
        // the bytes are compared below.
        QCoro::waitFor(rp->failed("w1"));
        QCoro::waitFor(rp->succeeded("w1"));
        QFile again(rp->recordPath("w1"));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), content.toUtf8());
    }

    // A locked keyring may be unlocked later, so recall reports an error and keeps the record,
    // where a missing key would make it forget the wallet.
    void aLockedKeyringRaisesAndKeepsTheRecord() {
        QVERIFY(QCoro::waitFor(rp->remember("w1", kPassword)));
        store->locked = true;
        auto r = QCoro::waitFor(rp->recall("w1"));
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().text(), QStringLiteral("Remembered password unavailable"));
        QVERIFY(logged("key store unavailable: keyring locked"));
        QVERIFY(QFile::exists(rp->recordPath("w1")));
        // This answer does not need the key and so still works while the keyring is locked.
        QVERIFY(rp->isRemembered("w1"));
        store->locked = false;
        QCOMPARE(recall("w1"), std::optional<QString>(kPassword));
    }

    void aFailedRememberLeavesNothing() {
        store->locked = true;
        QVERIFY(!QCoro::waitFor(rp->remember("w1", kPassword)));
        QVERIFY(logged("not remembered: keyring locked"));
        QVERIFY(!QFile::exists(rp->recordPath("w1")));
        // The clean-up after the failure also tries to delete the key; that second failure is
        // logged and does not raise.
        QVERIFY(logged("key not deleted: keyring locked"));
    }

    void forgettingNothingSucceeds() {
        QCoro::waitFor(rp->forget("nobody"));
        QVERIFY(logged("wallet forgotten on this computer"));
        // Without this reset the message of the first call would still be found below.
        platform::AppLog::reset();
        // With true as the second argument, forgetting leaves this message out of the log.
        QCoro::waitFor(rp->forget("nobody", true));
        QVERIFY(!logged("wallet forgotten on this computer"));
    }
};

// No display is needed, but QCoro::waitFor needs the application object and event loop that this
// main provides.
QTEST_GUILESS_MAIN(RememberedPasswordsTest)
#include "remembered_passwords_test.moc"

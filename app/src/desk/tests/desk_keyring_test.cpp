// The desktop preferences against a real Secret Service (a keyring daemon on
// a private session bus): damaged and wrongly typed documents read back as
// their defaults member by member, and saves keep what they do not own.
#include <QTest>

#include <qcoro/qcorotask.h>

#include "desk_store.hpp"
#include "log/app_log.hpp"
#include "secrets/platform_secret_store.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

/// The application's own Secret Service store; the keyring daemon belongs to
/// the test's private session bus, never to the user.
std::shared_ptr<core::PlatformSecretStore> keyring() { return std::make_shared<core::PlatformSecretStore>(); }

// JSON null comes back both when the read fails and when the key is absent. Parsing runs with
// exceptions off, so damaged text gives a discarded value instead of a throw.
nlohmann::json stored(core::SecretStore& s, const QString& key) {
    auto t = QCoro::waitFor(s.read(key));
    if (!t || !*t) return nullptr;
    return nlohmann::json::parse((*t)->toStdString(), nullptr, false);
}

}  // namespace

// The keyring keeps its documents after a store object is gone, so every test and data row shares
// the one `desk.settings` document and depends on `init` to clear it.
class DeskKeyringTest : public QObject {
    Q_OBJECT
  private slots:
    // QtTest calls this before each test function and before each data row. Without the removal
    // the "absent" row could read a document left by an earlier run, and without the log reset the
    // one warning from the damaged row would still be found by the rows after it. The removal must
    // also succeed when nothing is stored, as after the "absent" row.
    void init() {
        platform::AppLog::reset();
        auto k = keyring();
        auto r = QCoro::waitFor(k->remove(QStringLiteral("desk.settings")));
        QVERIFY2(r.has_value(), qPrintable(r ? QString() : r.error().message));
    }

    // Each row holds a document and the settings expected from it. A null `doc` means that nothing
    // is written at all.
    void settingsDocumentsReadAsTheirDefaults_data() {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("autoLock");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("port");          // 0: none
        QTest::addColumn<QString>("language");  // empty: none
        QTest::addColumn<bool>("warned");
        QTest::newRow("absent") << QString() << 100 << 15 << "dark" << 0 << "" << false;
        // The one row that expects the warning: the text stops after a comma and cannot be parsed.
        // The array in the next row is valid JSON of the wrong shape, so it gives the defaults
        // silently.
        QTest::newRow("damaged JSON") << R"({"scale": 110,)" << 100 << 15 << "dark" << 0 << "" << true;
        QTest::newRow("not an object") << "[1,2]" << 100 << 15 << "dark" << 0 << "" << false;
        // Four values are refused or moved: scale 120 falls back to 100, lock 20 becomes 30 rather
        // than the nearer 15, the unknown theme becomes dark, and 70000 is above the highest port,
        // 65535, so no port is kept.
        QTest::newRow("scale 120, lock 20, blue, port 70000")
            << R"({"scale":120,"autoLock":20,"theme":"blue","httpPort":70000})" << 100 << 30 << "dark" << 0 << ""
            << false;
        // A number outside the lock range goes to the nearest end, not to the default of 15: 0
        // becomes 1 here, and 90 becomes 60 in the next row.
        QTest::newRow("auto-lock 0") << R"({"autoLock":0})" << 100 << 1 << "dark" << 0 << "" << false;
        QTest::newRow("auto-lock 90") << R"({"autoLock":90})" << 100 << 60 << "dark" << 0 << "" << false;
        // An unknown language reads as none, while the theme beside it is still taken.
        QTest::newRow("language fr") << R"({"language":"fr","theme":"light"})" << 100 << 15 << "light" << 0 << ""
                                     << false;
        QTest::newRow("language pl") << R"({"language":"pl","scale":125})" << 125 << 15 << "dark" << 0 << "pl" << false;
        // Texts are not converted to numbers: "110" leaves the scale at 100 and "8080" gives no
        // port.
        QTest::newRow("wrong member types")
            << R"({"scale":"110","autoLock":"5","theme":1,"httpPort":"8080","language":7,"tourSeen":"yes"})" << 100
            << 15 << "dark" << 0 << "" << false;
        // A JSON `true` must not pass for the number 1, which would give a lock of 1 minute
        // instead of 15.
        QTest::newRow("good members beside bad ones")
            << R"({"scale":150,"autoLock":true,"theme":"system","httpPort":3415,"language":"de"})" << 150 << 15
            << "system" << 3415 << "de" << false;
    }
    void settingsDocumentsReadAsTheirDefaults() {
        QFETCH(QString, doc);
        auto k = keyring();
        // Tests for null, not for empty, so that only the "absent" row skips the write.
        if (!doc.isNull()) QVERIFY(QCoro::waitFor(k->write(QStringLiteral("desk.settings"), doc)).has_value());
        DeskStore store(k);
        auto s = QCoro::waitFor(store.settings());
        QVERIFY(s.has_value());
        QTEST(s->scale, "scale");
        QTEST(s->autoLockMinutes, "autoLock");
        QTEST(themeChoiceName(s->theme), "theme");
        QTEST(s->storedHttpPort.value_or(0), "port");
        QTEST(s->language.value_or(QString()), "language");
        QCOMPARE(s->tourSeen, false);
        const bool warned =
            platform::AppLog::sink().tail(100000).contains("saved desk.settings is not JSON; using defaults");
        QTEST(warned, "warned");
    }

    // Both kinds of save must merge into the stored document. Writing out only what the store
    // knows would lose `futureMember`, which stands for a member this program has no field for.
    void savesKeepMembersTheyDoNotOwn() {
        auto k = keyring();
        QVERIFY(
            QCoro::waitFor(
                k->write(QStringLiteral("desk.settings"),
                         R"({"futureMember":{"a":1},"publicMode":true,"httpPort":4000,"scale":125,"tourSeen":true})"))
                .has_value());
        DeskStore store(k);
        QVERIFY(QCoro::waitFor(store.saveImportWarningSeen()).has_value());
        auto afterFlag = stored(*k, QStringLiteral("desk.settings"));
        QCOMPARE(afterFlag["futureMember"]["a"].get<int>(), 1);
        QCOMPARE(afterFlag["scale"].get<int>(), 125);
        QCOMPARE(afterFlag["importWarningSeen"].get<bool>(), true);

        // A save from a stale copy: public mode, port and the seen flag are not its to change.
        DeskSettings stale;
        // Besides these two fields, the fresh object has no port and both seen flags false, so a
        // plain overwrite would drop port 4000 and clear the flags. Only the scale may change,
        // from 125 to 90.
        stale.scale = 90;
        stale.publicMode = false;
        QVERIFY(QCoro::waitFor(store.saveSettings(stale)).has_value());
        auto after = stored(*k, QStringLiteral("desk.settings"));
        QCOMPARE(after["futureMember"]["a"].get<int>(), 1);
        QCOMPARE(after["scale"].get<int>(), 90);
        QCOMPARE(after["publicMode"].get<bool>(), true);
        QCOMPARE(after["httpPort"].get<int>(), 4000);
        QCOMPARE(after["tourSeen"].get<bool>(), true);
        QCOMPARE(after["importWarningSeen"].get<bool>(), true);

        // Read through the store as well, to show that the merged document is still one its reader
        // accepts.
        auto back = QCoro::waitFor(store.settings());
        QCOMPARE(back->scale, 90);
        QCOMPARE(back->storedHttpPort, std::optional<int>(4000));
    }
};

QTEST_GUILESS_MAIN(DeskKeyringTest)
#include "desk_keyring_test.moc"

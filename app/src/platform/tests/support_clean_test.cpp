// Cleaning support texts: numbered placeholders, known hosts kept, homes,
// names, secrets, slates and phrases removed.
#include <QTest>

#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"
#include "support/support_clean.hpp"

using namespace korvo::app::platform;
using namespace korvo::app::settings;

namespace {
// Runs sample texts through cleanForReport and cleanHost under the shipped settings and compares
// the whole output, so text that should stay is checked as closely as text that should go. The
// settings are global: initTestCase loads them, and the test that clears them must load them again
// for those after it. A CleanIds object carries the placeholder numbers from one call to the next.
const QString kTwelve = "abandon ability able about above absent absorb abstract absurd abuse access accident";

// Sets the settings in use and the shipped ones from the same files, so calling it again undoes
// resetHostSettings.
void loadShippedSettings() {
    const auto config = AppConfig::fromText(shippedAsset("app-config.toml"));
    const auto settings = HostSettings::fromText(shippedAsset("settings.default.toml"), *config);
    setHostSettings(*settings);
    setShippedHostSettings(*settings);
}

// Without ids the numbering starts afresh, which is why each table row can expect <host-1> or
// <ip-1>. An error ends the whole run, since no later comparison would mean anything without
// settings.
QString clean(const QString& text, CleanContext ctx = {}, CleanIds* ids = nullptr) {
    auto r = cleanForReport(text, ctx, ids);
    if (!r) qFatal("settings not loaded");
    return *r;
}
}  // namespace

class SupportCleanTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { loadShippedSettings(); }

    void failsBeforeTheSettingsAreLoaded() {
        resetHostSettings();
        const auto r = cleanForReport("https://x.example/", {});
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().message, QString("settings.toml is not loaded yet: open it at start (openAppSettings)"));
        // Qt Test runs the slots in the order they are declared, and the ones below need the
        // settings back.
        loadShippedSettings();
    }

    void hostsAreNumberedPerKind() {
        CleanIds ids;
        // Host names are compared without regard to case, so both spellings share <host-1>. The
        // port stays outside the placeholder.
        QCOMPARE(
            clean("https://My.Node.example:3000/a then https://my.node.example/b and https://two.example", {}, &ids),
            QString("https://<host-1>:3000/a then https://<host-1>/b and https://<host-2>"));
        // The ids already hold two hosts, yet the first address is <ip-1>: each kind has its own
        // count.
        QCOMPARE(clean("peer 192.168.0.10 and 10.0.0.1", {}, &ids), QString("peer <ip-1> and <ip-2>"));
    }

    void knownHostsStay_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("shipped node") << "GET http://127.0.0.1:7413/v2"
                                      << "GET http://127.0.0.1:7413/v2";
        QTest::newRow("shipped relay with port") << "relay murabox.murarazo.example:443 up"
                                                 << "relay murabox.murarazo.example:443 up";
        // A kept domain covers its subdomains as well.
        QTest::newRow("kept domain") << "https://sub.murarazo.example/x"
                                     << "https://sub.murarazo.example/x";
        QTest::newRow("user's node") << "https://mine.example/"
                                     << "https://<host-1>/";
        QTest::newRow("locals") << "localhost 127.0.0.1 0.0.0.0 ::1"
                                << "localhost 127.0.0.1 0.0.0.0 ::1";
        // Digits and colons alone must not be taken for an IPv6 address, or log times would
        // vanish.
        QTest::newRow("time stays") << "at 12:30:45 ok"
                                    << "at 12:30:45 ok";
        QTest::newRow("ipv6") << "peer fe80::1c2a:3b4c"
                              << "peer <ip-1>";
        // A bare name without a scheme is still recognised as a host by its .lan ending.
        QTest::newRow("lan name") << "box.lan ready"
                                  << "<host-1> ready";
    }
    void knownHostsStay() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(clean(in), out);
    }

    void secretsAndSlates_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The object goes as a whole, even though its part_sig is null and a space stands before
        // the colon.
        QTest::newRow("slate line") << "got {\"id\":1,\"part_sig\" : null}"
                                    << "got [slate removed]";
        QTest::newRow("armored") << "x BEGINARMOREDSLATE. abc ENDARMOREDSLATE. y"
                                 << "x [armored slate removed] y";
        // With no end mark the removal stops at the end of the line, so a log cut short does not
        // lose the lines that follow.
        QTest::newRow("armored unended") << "x BEGINARMOREDSLATE. abc\nnext"
                                         << "x [armored slate removed]\nnext";
        QTest::newRow("phrase") << "xq: " + kTwelve << "xq: [recovery phrase removed]";
        // The fifth word is misspelt and so not a list word, but the whole run of twelve still
        // goes. Removing only exact phrases would leak eleven correct words.
        QTest::newRow("phrase with a misspelt word")
            << "abandon ability able about abuve absent absorb abstract absurd abuse access accident"
            << "[recovery phrase removed]";
        // A short run of list words can be ordinary English, so seven in a row are left.
        QTest::newRow("seven words stay") << "abandon ability able about above absent absorb"
                                          << "abandon ability able about above absent absorb";
        // These values tell whether a secret is there without giving it away, so they stay useful
        // in a report.
        QTest::newRow("secret kept words") << "cookie: null nonce = \"set\" cookie: ***"
                                           << "cookie: null nonce = \"set\" cookie: ***";
        QTest::newRow("secret other value") << "cookie: abc123"
                                            << "cookie: <redacted>";
        // Only the text between the quotes is replaced, which keeps the line's shape.
        QTest::newRow("secret value") << "api_secret = \"hunter22\""
                                      << "api_secret = \"<redacted>\"";
        QTest::newRow("password option") << "run --password hunter2 now"
                                         << "run --password <redacted> now";
        // Text that is already redacted passes through unchanged, so cleaning it twice does no
        // harm.
        QTest::newRow("password option already") << "run --pass=<redacted>"
                                                 << "run --pass=<redacted>";
        // The cleaner's own pass, then the log redaction over it.
        QTest::newRow("bearer") << "Authorization: Bearer abcdefgh"
                                << "Authorization: [redacted] <redacted>";
        // The user name, the password and the @ go, while the known host and the path stay.
        QTest::newRow("url user info") << "https://bob:pw@127.0.0.1/x"
                                       << "https://127.0.0.1/x";
        QTest::newRow("email") << "mail me at bob@mail.example"
                               << "mail me at <email-1>";
        // Eight times four characters make a 32-digit hex string.
        QTest::newRow("hex id") << "tx " + QString("ab12").repeated(8) << "tx <hex-1>";
    }
    void secretsAndSlates() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(clean(in), out);
    }

    void homesAndNames() {
        // The home is given with a trailing slash, yet the slash after ~ survives in the output.
        CleanContext ctx{QString("/home/jdoe/"), QString("jdoe"), QString("studybox")};
        QCOMPARE(clean("open /home/jdoe/.mura_cash_desktop/logs on studybox as jdoe", ctx),
                 QString("open ~/.mura_cash_desktop/logs on <host> as <user>"));
        // Home directories of other users are shortened too, although the context names only
        // jdoe's.
        QCOMPARE(clean("file /home/other/x and /root/y", ctx), QString("file ~/x and ~/y"));
        CleanContext win{QString("C:\\Users\\Jane"), QString("admin"), QString("pc")};
        // The home matches in either case and also with doubled backslashes, as escaped text
        // writes them; each spelling keeps its own separators. The user name admin is left as it
        // is.
        QCOMPARE(clean("at C:\\\\Users\\\\Jane\\\\AppData and c:\\users\\jane\\x as admin", win),
                 QString("at ~\\\\AppData and ~\\x as admin"));
        CleanContext shortName{std::nullopt, QString("jo"), std::nullopt};
        // Replacing a two-letter name would also hit ordinary text, so it stays.
        QCOMPARE(clean("jo was here", shortName), QString("jo was here"));
    }

    void walletAddresses() {
        const QString addr = QString("9AbCdEfGhJkLmNpQrStUvWxYz").repeated(2);
        CleanIds ids;
        // The same address gets the same number at both relays. The known relay stays readable,
        // while the other becomes a numbered host with its port kept.
        QCOMPARE(clean(addr + "@murabox.murarazo.example and " + addr + "@relay.other.example:444", {}, &ids),
                 QString("<address-1>@murabox.murarazo.example and <address-1>@<host-1>:444"));
    }

    void cleanHostField() {
        CleanIds ids;
        // The spaces are trimmed before the host is looked up among the known ones.
        QCOMPARE(*cleanHost(" 127.0.0.1 ", ids), QString("127.0.0.1"));
        QCOMPARE(*cleanHost("10.1.2.3", ids), QString("<ip-1>"));
        QCOMPARE(*cleanHost("node.mine.example", ids), QString("<host-1>"));
        // An empty field stays empty and does not become a numbered host.
        QCOMPARE(*cleanHost("", ids), QString());
    }
};

QTEST_GUILESS_MAIN(SupportCleanTest)
#include "support_clean_test.moc"

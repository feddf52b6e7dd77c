// The built-in node's folder: the configuration written from the template,
// hand edits kept, the digest file, the secret, the ports read back.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "node_config.hpp"
#include "node_test_support.hpp"

using namespace korvo::app::node;

namespace {

// Replaces the whole content; the file is flushed and closed when f goes out of scope, so a later
// read sees the bytes. A failed QVERIFY leaves this helper, not the test that called it.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The permission bits alone, with the file type masked off. -1 for a path that cannot be examined
// matches no real mode.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 0777);
}

// The API port first, then the peer-to-peer port.
const NodePorts kPorts{3413, 3414};

}  // namespace

class NodeConfigTest : public QObject {
    Q_OBJECT

  private slots:
    void freshFolderGetsConfigDigestAndSecret() {
        QTemporaryDir dir;
        // The folder does not exist yet: prepare() must create it together with the chain's own
        // folder "main" inside.
        NodeFolder f(dir.path() + QStringLiteral("/node"), Chain::mainnet);
        const auto r = f.prepare({}, kPorts);
        QVERIFY(r.has_value());
        QVERIFY(!r->handEdited);
        QCOMPARE(f.folder(), dir.path() + QStringLiteral("/node/main"));
        const QString toml = readAll(f.tomlPath());
        // What prepare() writes is exactly what render() returns for the same options and ports,
        // so the other tests can check the text without touching the disk.
        QCOMPARE(toml, f.render({}, kPorts));
        // The digest is taken over the whole configuration text. A later prepare() uses it to tell
        // its own file from one edited by hand.
        QCOMPARE(readAll(f.digestPath()), textDigest(toml));
        QCOMPARE(textDigest(toml).size(), 64);
        const QString secret = readAll(f.secretPath());
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{20}$")).match(secret).hasMatch());
        // Equal to the raw file content, so reading strips nothing from a generated secret.
        QCOMPARE(f.readSecret(), std::optional<QString>(secret));
        // Owner-only from creation.
        QCOMPARE(modeOf(f.folder()), 0700);
        QCOMPARE(modeOf(f.secretPath()), 0600);
        QCOMPARE(r->apiPort, 3413);
        QCOMPARE(r->p2pPort, 3414);
        // A second preparation keeps the secret.
        QVERIFY(f.prepare({}, kPorts).has_value());
        QCOMPARE(readAll(f.secretPath()), secret);
    }

    void templateKeepsValidationOnAndFillsPorts() {
        // render() is called without prepare(), so nothing needs to exist under /data/node.
        NodeFolder f(QStringLiteral("/data/node"), Chain::daridoz);
        const QString t = f.render({}, NodePorts{9100, 9101});
        // The line breaks on both sides demand a whole line; a commented-out setting such as "#
        // chain_validation_mode" would not match.
        QVERIFY(t.contains(QStringLiteral("\nchain_validation_mode = \"EveryBlock\"\n")));
        QVERIFY(t.contains(QStringLiteral("\nskip_pow_validation = false\n")));
        QVERIFY(!t.contains(QStringLiteral("Disabled")));
        // Two ports are not passed in but follow the given pair: 9100 and 9101 lead to 9102 for
        // the wallet listener and 9103 here.
        QVERIFY(t.contains(QStringLiteral("stratum_server_addr = \"127.0.0.1:9103\"")));
        QVERIFY(t.contains(QStringLiteral("wallet_listener_url = \"http://127.0.0.1:9102\"")));
        QVERIFY(t.contains(QStringLiteral("api_http_addr = \"127.0.0.1:9100\"")));
        QVERIFY(t.contains(QStringLiteral("\nport = 9101\n")));
        QVERIFY(t.contains(QStringLiteral("chain_type = \"UserChain\"")));
        QVERIFY(t.contains(QStringLiteral("seeding_type = \"None\"")));
        QVERIFY(t.contains(QStringLiteral("db_root = \"/data/node/user/chain_data\"")));
        // No placeholder of the template may be left unfilled.
        QVERIFY(!t.contains(QStringLiteral("{{")));
        // Pins the line count for default options, so adding or dropping a template line means
        // changing this number too.
        QCOMPARE(t.count(QLatin1Char('\n')), 55);
    }

    void optionsChangeRewritesWithLimitLine() {
        QTemporaryDir dir;
        NodeFolder f(dir.path(), Chain::mainnet);
        QVERIFY(f.prepare({}, kPorts).has_value());
        NodeTomlOptions o;
        o.maxInbound = 8;
        const auto r = f.prepare(o, kPorts);
        // The file still matched its digest, so it counts as the program's own and could be
        // rewritten for the new option.
        QVERIFY(r.has_value() && !r->handEdited);
        const QString toml = readAll(f.tomlPath());
        // Matching across the line break fixes the place too: the limit comes directly after the
        // line that ends in HEADER_FASTSYNC.
        QVERIFY(toml.contains(QStringLiteral("HEADER_FASTSYNC\"\npeer_max_inbound_count = 8\n")));
        // The digest must change with the file; a stale one would make the next prepare() take the
        // file for hand edited.
        QCOMPARE(readAll(f.digestPath()), textDigest(toml));
    }

    void handEditedFileIsNeverRewritten() {
        QTemporaryDir dir;
        NodeFolder f(dir.path(), Chain::mainnet);
        QVERIFY(f.prepare({}, kPorts).has_value());
        QString edited = readAll(f.tomlPath());
        edited.replace(QStringLiteral("127.0.0.1:3413"), QStringLiteral("127.0.0.1:4413"));
        // Replaces the rest of the line with a single-quoted TOML string. The generated file uses
        // double quotes, so this also checks that the reader takes both.
        edited.replace(QRegularExpression(QStringLiteral("db_root = [^\\n]*")),
                       QStringLiteral("db_root = '/elsewhere/chain'"));
        // The digest file is left alone, and the mismatch is what gives the edit away.
        writeAll(f.tomlPath(), edited.toUtf8());
        NodeTomlOptions o;
        // A changed option, which would cause a rewrite if the file were not hand edited.
        o.maxOutbound = 3;
        const auto r = f.prepare(o, kPorts);
        QVERIFY(r.has_value());
        QVERIFY(r->handEdited);
        QCOMPARE(readAll(f.tomlPath()), edited);
        // The port comes from the file and not from kPorts, so a caller must go on with the
        // returned ports and not those it passed in.
        QCOMPARE(r->apiPort, 4413);
        QCOMPARE(r->tomlDbRoot, std::optional<QString>(QStringLiteral("/elsewhere/chain")));
    }

    void missingDigestMeansHandEdited() {
        QTemporaryDir dir;
        NodeFolder f(dir.path(), Chain::mainnet);
        QVERIFY(f.prepare({}, kPorts).has_value());
        // The configuration itself is untouched. Without a digest nothing shows that, so the file
        // is kept as if edited.
        QFile::remove(f.digestPath());
        const auto r = f.prepare({}, kPorts);
        QVERIFY(r.has_value() && r->handEdited);
    }

    void twoDigestsReducedToOne() {
        QTemporaryDir dir;
        NodeFolder f(dir.path(), Chain::mainnet);
        QVERIFY(f.prepare({}, kPorts).has_value());
        const QString hash = readAll(f.digestPath());
        // A foreign digest first, the right one second. A match on the second line is enough, and
        // preparing leaves just that one.
        writeAll(f.digestPath(),
                 (QString(64, QLatin1Char('a')) + QLatin1Char('\n') + hash + QLatin1Char('\n')).toUtf8());
        QVERIFY(f.prepare({}, kPorts).has_value());
        QCOMPARE(readAll(f.digestPath()), hash);
    }

    void unwritableFolderFails() {
        QTemporaryDir dir;
        // A plain file where the folder should go. Unlike removed write permission, this stops
        // even a privileged user.
        writeAll(dir.path() + QStringLiteral("/node"), "a file, not a folder");
        NodeFolder f(dir.path() + QStringLiteral("/node"), Chain::mainnet);
        QVERIFY(!f.prepare({}, kPorts).has_value());
    }

    void peerLines() {
        QStringList logged;
        NodeFolder f(QStringLiteral("/n"), Chain::mainnet, [&](const QString& l) { logged << l; });
        NodeTomlOptions o;
        // Of eight entries the first is trimmed and kept, the second is then a repeat and goes
        // silently, and [::1]:3000 is kept. The other five are logged: a name, port 0, port 70000,
        // an IPv4 address in brackets and an IPv6 address without them.
        o.preferredPeers = {QStringLiteral(" 10.0.0.1:3000 "), QStringLiteral("10.0.0.1:3000"),
                            QStringLiteral("[::1]:3000"),      QStringLiteral("node.example:3000"),
                            QStringLiteral("10.0.0.1:0"),      QStringLiteral("10.0.0.1:70000"),
                            QStringLiteral("[10.0.0.1]:3000"), QStringLiteral("::1:3000")};
        // 0 is a real limit and is written out, while the negative inbound value below yields no
        // line.
        o.maxOutbound = 0;
        o.maxInbound = -1;
        // The text begins with a line break and ends without one, so it can be appended directly
        // to a line of the template.
        QCOMPARE(
            f.p2pExtra(o),
            QStringLiteral("\npeers_preferred = [\"10.0.0.1:3000\", \"[::1]:3000\"]\npeer_max_outbound_count = 0"));
        QCOMPARE(logged.size(), 5);
        QCOMPARE(logged.front(), QStringLiteral("preferred peer \"node.example:3000\" is not ip:port; left out"));
    }

    void chainDataPathQuoting() {
        NodeFolder f(QStringLiteral("/n"), Chain::mainnet);
        // A path of blanks counts as not set and gives the default inside the chain's folder.
        QCOMPARE(f.dbRoot(NodeTomlOptions{}.copyWith(QStringLiteral("   "))), QStringLiteral("/n/main/chain_data"));
        const QString t = f.render(NodeTomlOptions{}.copyWith(QStringLiteral("/a\"b\\c")), kPorts);
        // In a double-quoted TOML string both the quote and the backslash need a backslash: /a"b\c
        // is written as /a\"b\\c.
        QVERIFY(t.contains(QStringLiteral("db_root = \"/a\\\"b\\\\c\"")));
        // Read back through the configuration's own reader.
        QTemporaryDir dir;
        NodeFolder g(dir.path(), Chain::mainnet);
        QVERIFY(g.prepare(NodeTomlOptions{}.copyWith(QStringLiteral("/a\"b\\c")), kPorts).has_value());
        // The reader undoes the escaping, so the path returns unchanged.
        QCOMPARE(g.readPorts(kPorts).tomlDbRoot, std::optional<QString>(QStringLiteral("/a\"b\\c")));
    }

    void secretReading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("secret");
        QTest::newRow("blanks only") << QByteArray(" \n\t \n") << QString();
        QTest::newRow("after empty lines") << QByteArray("\n\nabc\n") << QStringLiteral("abc");
        // Also checks that the carriage return of a Windows line ending does not become part of
        // the secret.
        QTest::newRow("first line of two") << QByteArray("abc\r\ndef") << QStringLiteral("abc");
    }
    void secretReading() {
        QFETCH(QByteArray, content);
        QFETCH(QString, secret);
        QTemporaryDir dir;
        NodeFolder f(dir.path(), Chain::mainnet);
        // prepare() is not called here, so the folder has to be made by hand before the secret is
        // written.
        QDir().mkpath(f.folder());
        writeAll(f.secretPath(), content);
        const auto got = f.readSecret();
        QCOMPARE(got.value_or(QString()), secret);
        // value_or() above hides the difference between no secret and an empty one. This line
        // demands that a blank file gives no value.
        QCOMPARE(got.has_value(), !secret.isEmpty());
    }

    void chainFolders() {
        QCOMPARE(chainFolderName(Chain::mainnet), QStringLiteral("main"));
        QCOMPARE(chainFolderName(Chain::zevadev), QStringLiteral("zeva"));
        QCOMPARE(chainFolderName(Chain::daridoz), QStringLiteral("user"));
        // The first path ends in a slash, which must not be doubled in the root below.
        const auto l = BuiltInNodeLocation::of(QStringLiteral("/data/"), QStringLiteral("/opt/app"));
        QCOMPARE(l.root, QStringLiteral("/data/node"));
        QCOMPARE(l.program, QStringLiteral("/opt/app/bin/mura"));
    }
};

// Runs the tests without a display.
QTEST_GUILESS_MAIN(NodeConfigTest)
#include "node_config_test.moc"

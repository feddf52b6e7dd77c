// Value checks of the settings keys: host names, addresses, templates and
// every kind, with the problem each refusal names.
#include <QTest>

#include "settings/value_checks.hpp"

using namespace korvo::app::settings;

// Lets the optional travel in a QVariant, which the data table's columns need. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace and before the
// type's first use in a column.
Q_DECLARE_METATYPE(std::optional<ValueProblem>)

namespace {
using Opt = std::optional<ValueProblem>;
// An empty problem means the text was accepted. It is typed as `Opt`, and the rows wrap their
// problems in `Opt(...)`, because the type of streamed data must equal that of its column.
const Opt ok = std::nullopt;
SettingsList ints(std::initializer_list<int> items) {
    SettingsList l;
    for (int i : items) l.emplace_back(i);
    return l;
}
}  // namespace

// Qt Test runs each private slot as a test. `checkers_data` is not run as one: its name ties it to
// `checkers`, which then runs once for each row.
class ValueChecksTest : public QObject {
    Q_OBJECT
  private slots:
    void checkers_data() {
        QTest::addColumn<int>("checker");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Opt>("problem");
        // The position here is the index into `fns` in `checkers`, which cannot see this enum. A
        // new checker has to be put at the same place in both, or the rows would run against the
        // wrong function.
        enum { host, hostPort, node, onion, suffix, explorer, email, relayAddress };
        // The longest label a host name may have; the "label 64" row adds one letter to it.
        const QString label63(63, 'a');
        QTest::newRow("single label") << int(host) << "localhost" << ok;
        QTest::newRow("ipv4") << int(host) << "192.168.0.255" << ok;
        // By its characters alone "256" would be a fine label, so a name of four numbers has to be
        // held to the range of an IPv4 address.
        QTest::newRow("ipv4 256") << int(host) << "192.168.0.256" << Opt(ValueProblem::notHostName);
        QTest::newRow("two dots") << int(host) << "a..b" << Opt(ValueProblem::notHostName);
        QTest::newRow("leading dot") << int(host) << ".a.b" << Opt(ValueProblem::notHostName);
        QTest::newRow("trailing dot") << int(host) << "a.b." << Opt(ValueProblem::notHostName);
        QTest::newRow("hyphen start") << int(host) << "-a.b" << Opt(ValueProblem::notHostName);
        QTest::newRow("hyphen end") << int(host) << "a-.b" << Opt(ValueProblem::notHostName);
        QTest::newRow("underscore") << int(host) << "a_b.c" << Opt(ValueProblem::notHostName);
        QTest::newRow("label 63") << int(host) << label63 + ".x" << ok;
        QTest::newRow("label 64") << int(host) << label63 + "a.x" << Opt(ValueProblem::notHostName);
        // The length is 50 + 4 * 50 + 4 = 254, one over the limit. No label is longer than 50, so
        // only the total can refuse it.
        QTest::newRow("over 253") << int(host) << QString(50, 'a') + ("." + QString(49, 'b')).repeated(4) + ".ccc"
                                  << Opt(ValueProblem::notHostName);
        QTest::newRow("host alone") << int(hostPort) << "relay.example" << ok;
        QTest::newRow("host:443") << int(hostPort) << "relay.example:443" << ok;
        // This row and the next lie just outside the valid ports, 1 to 65535.
        QTest::newRow("port 0") << int(hostPort) << "relay.example:0" << Opt(ValueProblem::notMuraboxServer);
        QTest::newRow("port 65536") << int(hostPort) << "relay.example:65536" << Opt(ValueProblem::notMuraboxServer);
        // The port may be left out, but then the colon has to go too.
        QTest::newRow("empty port") << int(hostPort) << "relay.example:" << Opt(ValueProblem::notMuraboxServer);
        QTest::newRow("empty host") << int(hostPort) << ":443" << Opt(ValueProblem::notMuraboxServer);
        QTest::newRow("ipv6 brackets") << int(hostPort) << "[::1]:443" << Opt(ValueProblem::notMuraboxServer);
        QTest::newRow("node with port") << int(node) << "https://node.example:3000" << ok;
        // A lone slash counts as no path, while "/v2" in the next row is one.
        QTest::newRow("node slash") << int(node) << "https://node.example/" << ok;
        QTest::newRow("node path") << int(node) << "https://node.example/v2" << Opt(ValueProblem::notNodeAddress);
        QTest::newRow("node query") << int(node) << "https://node.example/?a=1" << Opt(ValueProblem::notNodeAddress);
        QTest::newRow("node user") << int(node) << "https://u:p@node.example" << Opt(ValueProblem::notNodeAddress);
        QTest::newRow("node no scheme") << int(node) << "node.example" << Opt(ValueProblem::notNodeAddress);
        QTest::newRow("node ftp") << int(node) << "ftp://node.example" << Opt(ValueProblem::notNodeAddress);
        // The 32 letters of base32 doubled to 64 and cut to 56, so each occurs at least once. The
        // result ends in "x", where a real version 3 address ends in "d": the accepted row shows
        // that only the form is checked.
        const QString onion56 = QString("abcdefghijklmnopqrstuvwxyz234567").repeated(2).left(56);
        QTest::newRow("onion") << int(onion) << onion56 + ".onion" << ok;
        // Upper case is refused here, not folded to lower case.
        QTest::newRow("onion upper") << int(onion) << onion56.toUpper() + ".onion" << Opt(ValueProblem::notOnion);
        QTest::newRow("onion bare") << int(onion) << onion56 << Opt(ValueProblem::notOnion);
        QTest::newRow("suffix dot") << int(suffix) << ".ts.net" << ok;
        QTest::newRow("suffix plain") << int(suffix) << "ts.net" << ok;
        // The leading dot is optional, but something has to follow it.
        QTest::newRow("suffix only dot") << int(suffix) << "." << Opt(ValueProblem::notHostName);
        QTest::newRow("template empty") << int(explorer) << "" << ok;
        QTest::newRow("template") << int(explorer) << "https://x.example/block/{height}" << ok;
        // The same address as the row above without "{height}", so the placeholder is required.
        QTest::newRow("template missing")
            << int(explorer) << "https://x.example/block/" << Opt(ValueProblem::notWebAddress);
        QTest::newRow("email") << int(email) << "help@wallet.example" << ok;
        // The host part breaks the host name rule, yet the refusal names the e-mail problem, the
        // one that fits the whole value.
        QTest::newRow("email bad host") << int(email) << "help@wallet..example" << Opt(ValueProblem::notEmail);
        // The part before the "@" has 38 characters: "es" and three times 12.
        QTest::newRow("relay address") << int(relayAddress)
                                       << "es" + QString("1abcdefghijk").repeated(3) + "@relay.example:444" << ok;
        // Differs from the accepted row in its port alone, and is again reported as a problem of
        // the whole address.
        QTest::newRow("relay address bad port")
            << int(relayAddress) << "es" + QString("1abcdefghijk").repeated(3) + "@relay.example:0"
            << Opt(ValueProblem::notMuraboxAddress);
    }
    void checkers() {
        QFETCH(int, checker);
        QFETCH(QString, text);
        QFETCH(Opt, problem);
        // In the order of the enum in `checkers_data`.
        const Checker fns[] = {checkHostName, checkMuraboxServer, checkNodeAddress, checkOnion,
                               checkSuffix,   explorerBlock,      checkEmail,       checkMuraboxAddress};
        QCOMPARE(fns[checker](text), problem);
    }

    void kinds() {
        // An empty list is refused unless the kind's second argument is true, as it is further
        // down.
        QCOMPARE(checkValue(*intListKind(1440), SettingsValue{SettingsList{}}).problem, Opt(ValueProblem::notList));
        // The 1 is in range, so a single bad item is enough to refuse the list.
        QCOMPARE(checkValue(*intListKind(1440), SettingsValue{ints({1, 0})}).problem, Opt(ValueProblem::notNumber));
        // A number written as text is not converted.
        QCOMPARE(checkValue(*intListKind(1440), SettingsValue{SettingsList{SettingsValue{"5"}}}).problem,
                 Opt(ValueProblem::notNumber));
        // Both ends of the range, 1 and 1440, belong to it.
        QVERIFY(checkValue(*intListKind(1440), SettingsValue{ints({1, 1440})}).ok());
        QVERIFY(checkValue(*intListKind(1440, true), SettingsValue{SettingsList{}}).ok());
        // The flag permits an empty list only; the range of the items stays as it was.
        QCOMPARE(checkValue(*intListKind(1440, true), SettingsValue{ints({0})}).problem, Opt(ValueProblem::notNumber));
        QVERIFY(checkValue(*textListKind(checkHostName), SettingsValue{SettingsList{}}).ok());
        // A wrong item in a list of texts is reported as `notList`, unlike one in a list of
        // numbers, which gives `notNumber`.
        QCOMPARE(
            checkValue(*textListKind(checkHostName), SettingsValue{SettingsList{SettingsValue{"a"}, SettingsValue{1}}})
                .problem,
            Opt(ValueProblem::notList));
        // The key passes the host name check, so the refusal is about the value, a number where
        // text is needed.
        QCOMPARE(checkValue(*textMapKind(anyText, checkHostName),
                            SettingsValue{SettingsMap{{"a.example", SettingsValue{1}}}})
                     .problem,
                 Opt(ValueProblem::notText));
        // A list in place of a map gives `notList`, the same problem as a map in place of a list
        // below.
        QCOMPARE(checkValue(*textMapKind(anyText, checkHostName), SettingsValue{SettingsList{}}).problem,
                 Opt(ValueProblem::notList));
        // The second checker is for the keys: the underscore in "bad_host" is what fails.
        QCOMPARE(checkValue(*textMapKind(anyText, checkHostName),
                            SettingsValue{SettingsMap{{"bad_host", SettingsValue{"x"}}}})
                     .problem,
                 Opt(ValueProblem::notHostName));
        QCOMPARE(checkValue(*textListKind(checkHostName), SettingsValue{SettingsMap{}}).problem,
                 Opt(ValueProblem::notList));
        // The kind reports the problem it was made with, both for a number out of range and, in
        // the next check, for a value of the wrong type.
        QCOMPARE(checkValue(*intKind(1, 65535, ValueProblem::notPort), SettingsValue{70000}).problem,
                 Opt(ValueProblem::notPort));
        QCOMPARE(checkValue(*intKind(1, 86400, ValueProblem::notNumber), SettingsValue{"5"}).problem,
                 Opt(ValueProblem::notNumber));
        QCOMPARE(checkValue(*boolKind(), SettingsValue{1}).problem, Opt(ValueProblem::notSwitch));
        QCOMPARE(checkValue(*textKind(anyText), SettingsValue{true}).problem, Opt(ValueProblem::notText));
        // Equal kinds are one constant.
        QCOMPARE(intKind(1, 10, ValueProblem::notNumber), intKind(1, 10, ValueProblem::notNumber));
    }

    void onionBlocks() {
        const QString onion = QString("a").repeated(56) + ".onion";
        // Leaves out both ports and `tls` so that the filled-in defaults show, and adds "note", a
        // key that is none of the block's fields.
        SettingsMap first{
            {"host", SettingsValue{"relay.example"}}, {"onion", SettingsValue{onion}}, {"note", SettingsValue{"mine"}}};
        SettingsMap second{{"host", SettingsValue{"other.example"}}};
        const Checked one = checkValue(*onionRoutesKind(), SettingsValue{SettingsList{first}});
        QVERIFY(one.ok());
        // Refers into `one`, which therefore has to be a named value that outlives it.
        const SettingsMap& block = *(*one.value->list())[0].map();
        QCOMPARE(*find_entry(block, "port")->integer(), 443);
        QCOMPARE(*find_entry(block, "onion_port")->integer(), 443);
        QCOMPARE(*find_entry(block, "tls")->boolean(), true);
        QCOMPARE(block.back().first, QString("note"));  // extra keys kept, after the fields
        // Rows count from 0. The first block is good, so the report points at row 1 and at the key
        // missing there.
        const Checked two = checkValue(*onionRoutesKind(), SettingsValue{SettingsList{first, second}});
        QCOMPARE(two.problem, Opt(ValueProblem::notOnion));
        QCOMPARE(two.row, std::optional<int>(1));
        QCOMPARE(two.field, std::optional<QString>("onion"));
        // Host and onion are both missing, and the host is the one reported.
        const Checked noHost = checkValue(*onionRoutesKind(), SettingsValue{SettingsList{SettingsMap{}}});
        QCOMPARE(noHost.problem, Opt(ValueProblem::notHostName));
        QCOMPARE(checkValue(*onionRoutesKind(), SettingsValue{SettingsList{SettingsValue{1}}}).row,
                 std::optional<int>(0));
        // The identity can be taken from a block that would not pass the check: the host is put in
        // lower case, and a port that is no number falls back to 443.
        QCOMPARE(onionIdentity(SettingsMap{{"host", SettingsValue{"A.Example"}}, {"port", SettingsValue{"x"}}}),
                 QString("a.example:443"));
    }

    void hostsAndLabels() {
        QCOMPARE(hostOf("https://Node.Example:3000/x"), QString("node.example"));
        // Without a scheme the part after the colon is still read as a port, not the part before
        // it as a scheme.
        QCOMPARE(hostOf("Relay.Example:443"), QString("relay.example"));
        QCOMPARE(hostOf("relay.example"), QString("relay.example"));
        // Port 443 is left out of the label, so a label without a port stands for 443.
        QCOMPARE(muraboxLabel("r.example", 443), QString("r.example"));
        QCOMPARE(muraboxLabel("r.example", 8443), QString("r.example:8443"));
    }
};

// Runs with a QCoreApplication only, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ValueChecksTest)
#include "value_checks_test.moc"

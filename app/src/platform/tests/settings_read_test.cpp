// Reading and completing the two settings files: the shipped files complete,
// every fault is named with its line, and a bad user value never replaces a
// working one.
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "settings/settings_read.hpp"
#include "settings/toml_editor.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::settings;

namespace {

QString asset(const char* name) { return shippedAsset(name); }

QString stateError(const std::expected<AppConfig, std::variant<SettingsSyntaxError, SettingsStateError>>& r) {
    if (r) return {};
    if (auto* s = std::get_if<SettingsStateError>(&r.error())) return s->message;
    return std::get<SettingsSyntaxError>(r.error()).text();
}

/// The shipped app-config with one change made through the editor.
QString configWith(const std::function<void(TomlEditor&)>& change) {
    TomlEditor e(asset("app-config.toml"));
    change(e);
    return e.text();
}

AppConfig shippedConfig() { return *AppConfig::fromText(asset("app-config.toml")); }
HostSettings shippedSettings() { return *HostSettings::fromText(asset("settings.default.toml"), shippedConfig()); }

}  // namespace

class SettingsReadTest : public QObject {
    Q_OBJECT
  private slots:
    void shippedFilesComplete() {
        const auto config = AppConfig::fromText(asset("app-config.toml"));
        QVERIFY2(config.has_value(), qPrintable(stateError(config)));
        const auto settings = HostSettings::fromText(asset("settings.default.toml"), *config);
        QVERIFY(settings.has_value());
        QCOMPARE(settings->localNodeApiPort(), 7413);  // 0 follows node.local.api_port
        QVERIFY(settings->nodeServers().size() >= 1);
        QVERIFY(!settings->muraboxUse().isEmpty());
    }

    void completionFaults_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("no manifests: no update keys needed")
            << configWith([](TomlEditor& e) { e.removeValue("updates.manifests"); }) << QString();
        QTest::newRow("a manifest needs the update timings") << configWith([](TomlEditor& e) {
            (void)e.setValue("updates.manifests", SettingsValue{SettingsList{SettingsValue{"https://u.example/m"}}});
        }) << "app-config.toml: updates.first_check_s is missing (needed with updates.manifests)";
        QTest::newRow("bad value names its line")
            << configWith([](TomlEditor& e) { (void)e.setValue("payments.watch_for_s", SettingsValue{120}); })
            << "app-config.toml, line LINE: payments.watch_for_s is notNumber";
        QTest::newRow("first missing key in table order") << configWith([](TomlEditor& e) {
            // A dotted key part cannot be addressed: drop the table by its text.
            e = TomlEditor(QString(e.text()).remove(QRegularExpression("\\[operators\\]\n[^\\[]*")));
            e.removeValue("node.connect_timeout_s");
        }) << "app-config.toml: operators is missing";
        QTest::newRow("onion block field") << configWith([](TomlEditor& e) {
            (void)e.setTables("tor.onions", {SettingsMap{{"host", SettingsValue{"r.example"}}}});
        }) << "app-config.toml, line LINE: tor.onions is notOnion";
    }
    void completionFaults() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        const auto r = AppConfig::fromText(text);
        if (message.isEmpty()) {
            QVERIFY2(r.has_value(), qPrintable(stateError(r)));
            QVERIFY(r->texts("updates.manifests").isEmpty());
            QVERIFY(!r->value("updates.timeout_s").has_value());
            QCOMPARE(r->value("updates.timeout_s").error().message, QString("not an app-config key"));
            return;
        }
        QVERIFY(!r.has_value());
        // The line is the one the statement map gives for the failing key.
        const TomlScan scan(text);
        QString want = message;
        if (want.contains("LINE")) {
            const QString key = want.section(": ", 1).section(' ', 0, 0);
            QStringList path = key.split('.');
            if (key == "tor.onions")
                path << "#0"
                     << "onion";
            want.replace("LINE", QString::number(scan.lineOf(path).value_or(-1)));
        }
        QCOMPARE(stateError(r), want);
    }

    void userFileKeepsTheLastGoodValue() {
        const HostSettings base = shippedSettings();
        const auto good = readSettings("[local_node]\napi_port = 4000\n", base);
        QVERIFY(good.has_value());
        QCOMPARE(good->settings.localNodeApiPort(), 4000);
        const auto bad = readSettings("# mine\n[local_node]\napi_port = 80\n", base, good->settings);
        QVERIFY(bad.has_value());
        QCOMPARE(bad->issues.size(), std::size_t{1});
        QCOMPARE(bad->issues[0], (ValueIssue{"local_node.api_port", 3, ValueProblem::notPort}));
        QCOMPARE(bad->issues[0].text(), QString("line 3: local_node.api_port notPort"));
        QCOMPARE(bad->settings.localNodeApiPort(), 4000);
        const auto zero = readSettings("[local_node]\napi_port = 0\n", base, good->settings);
        QVERIFY(zero->issues.empty());
        QCOMPARE(zero->settings.localNodeApiPort(), 7413);
    }

    void onlyWhatTheFileSaysChanges() {
        const HostSettings base = shippedSettings();
        const auto r = readSettings("[online]\nprice = true\n", base);
        QVERIFY(r.has_value());
        QVERIFY(r->settings.priceEnabled());
        const auto expected = base.withValues({{"online.price", SettingsValue{true}}});
        QVERIFY(expected.has_value());
        QVERIFY(r->settings == *expected);
    }

    void unknownKeys() {
        const auto r = readSettings("mine = 1\n[node]\nservers = []\nextra = 2\n[stuff]\nx = 1\n", shippedSettings());
        QVERIFY(r.has_value());
        QCOMPARE(r->unknownKeys.size(), std::size_t{3});
        QCOMPARE(r->unknownKeys[0], (UnknownKey{"mine", 1}));
        QCOMPARE(r->unknownKeys[1], (UnknownKey{"node.extra", 4}));
        QCOMPARE(r->unknownKeys[2], (UnknownKey{"stuff", 5}));
        QCOMPARE(r->unknownKeys[1].text(), QString("line 4: unknown node.extra"));
    }

    void syntaxErrorsPointAtTheFirstBadLine() {
        const auto r =
            readSettings("[online]\nprice = true\nbad = [1, 2,\n\n\nstatus_site = false\n", shippedSettings());
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().line, 3);
        QVERIFY(r.error().text().startsWith("settings.toml, line 3: "));
        const auto dup = parseSettingsToml("a = 1\nb = 2\na = 3\n", "app-config.toml");
        QVERIFY(!dup.has_value());
        QCOMPARE(dup.error().line, 3);
        QCOMPARE(dup.error().file, QString("app-config.toml"));
    }

    // A table header that does not start with a key is refused with its line,
    // never handed to the TOML library, which asserts that it does.
    void headersWithoutAKeyAreRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::newRow("equals sign") << "[online]\nprice = true\n[=]\n" << 3;
        QTest::newRow("blank, then equals sign") << "[ =x]\n" << 1;
        QTest::newRow("array of tables") << "a = 1\n[[ =x]]\n" << 2;
        QTest::newRow("bracket at the end") << "a = 1\n\n[" << 3;
        QTest::newRow("brace") << "[{]\n" << 1;
    }

    void headersWithoutAKeyAreRefused() {
        QFETCH(QString, text);
        QFETCH(int, line);
        const auto r = parseSettingsToml(text);
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().line, line);
    }

    // A character past ASCII outside strings and comments is refused with its
    // line before the TOML library reads it (its white-space check of such a
    // character reaches a branch it holds for unreachable); inside strings and
    // comments such characters still read.
    void nonAsciiOutsideStringsIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::newRow("after a value") << QString::fromUtf8("[local_node]\napi_port = 40\u00e9\n") << 2;
        QTest::newRow("macron between values") << QString::fromUtf8("a = 1\nb = 2\u00af\n") << 2;
        QTest::newRow("after a closed string") << QString::fromUtf8("a = \"x\" \u00e9\n") << 1;
        QTest::newRow("after a long string, told at its statement")
            << QString::fromUtf8("a = \"\"\"x\ny\"\"\"\u00e9\n") << 1;
        // The library reads a quote glued to a bare value as part of that value.
        QTest::newRow("in a quote glued to a value") << QString::fromUtf8("a = 4\"\u0452\"\n") << 1;
        QTest::newRow("in an array, in a quote glued to a value")
            << QString::fromUtf8("b = 1\nservers = [\n 4\"muradb\u0452\",\n]\n") << 2;
    }

    void nonAsciiOutsideStringsIsRefused() {
        QFETCH(QString, text);
        QFETCH(int, line);
        const auto r = parseSettingsToml(text);
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().line, line);
    }

    void nonAsciiInStringsAndCommentsStillReads() {
        const auto r = parseSettingsToml(QString::fromUtf8(
            "# caf\u00e9 \u2014 notes\na = \"Stra\u00dfe \\\" \u00e9\"\nb = 'caf\u00e9'\nc = \"\"\"\n\u00e9\n\"\"\"\n"
            "d = '''\n\u00af'''\n\"k\u00e9y\" = 1 # \u00e9\n"));
        QVERIFY2(r.has_value(), r.has_value() ? "" : qPrintable(r.error().text()));
    }

    // A "}" where an array's next value starts is refused before the TOML
    // library reads it (its value reader takes for granted that none starts
    // there); braces inside strings and comments, empty and nested inline
    // tables still read.
    void aBraceWhereAnArrayValueStartsIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::newRow("right after the bracket")
            << QStringLiteral("[tor]\nonions = [} host = \"a.example\", port = 443\n") << 2;
        QTest::newRow("after a comma") << QStringLiteral("a = [1, }\n") << 1;
        QTest::newRow("after a line break and a comment, told at its statement")
            << QStringLiteral("a = [ # values\n\n  }\n") << 1;
        QTest::newRow("an inline table's trailing comma") << QStringLiteral("a = { x = 1, }\n") << 1;
    }

    void aBraceWhereAnArrayValueStartsIsRefused() {
        QFETCH(QString, text);
        QFETCH(int, line);
        const auto r = parseSettingsToml(text);
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().line, line);
    }

    // Keys, tables, arrays and inline tables nested past 64 levels are refused
    // with the line of the statement before the TOML library builds a tree of
    // them (its tree and the conversion of it recurse per level).
    void nestingPastTheLimitIsRefused_data() {
        const auto parts = [](int n) {
            QStringList p;
            for (int i = 0; i < n; ++i) p.append(QStringLiteral("x"));
            return p.join(QLatin1Char('.'));
        };
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::newRow("a dotted key of 30,000 parts") << "a = 1\n" + parts(30'000) + " = 1\n" << 2;
        QTest::newRow("a header of 30,000 parts") << "[" + parts(30'000) + "]\nk = 1\n" << 1;
        QTest::newRow("a header and its key past it together") << "[" + parts(40) + "]\n" + parts(25) + " = 1\n" << 2;
        QTest::newRow("arrays 30,000 deep") << "a = 1\nb = " + QString(30'000, '[') + QString(30'000, ']') + "\n" << 2;
        QTest::newRow("inline tables 65 deep")
            << "a = " + QString("{ b = ").repeated(65) + "1" + QString(" }").repeated(65) << 1;
        // A dotted key inside an inline table opens a table per part.
        QTest::newRow("a dotted key of 25,000 parts in an inline table") << "x = { " + parts(25'000) + " = 1 }\n" << 1;
        QTest::newRow("the same in an inline table in an array") << "a = 1\n\nx = [{ " + parts(25'000) + " = 1 }]\n"
                                                                 << 3;
        QTest::newRow("quoted parts in an inline table") << "x = { " + QString("\"q\".").repeated(70) + "\"q\" = 1 }\n"
                                                         << 1;
        QTest::newRow("dotted keys of inline tables one in another, each within the limit")
            << "x = { " + parts(40) + " = { " + parts(40) + " = 1 } }\n"
            << 1;
        QTest::newRow("a later entry of an inline table") << "x = { a = 1, " + parts(70) + " = 2 }\n" << 1;
        QTest::newRow("over several lines of an array") << "x = [\n  { a = 1 },\n  { " + parts(70) + " = 2 },\n]\n"
                                                        << 1;
    }

    void nestingPastTheLimitIsRefused() {
        QFETCH(QString, text);
        QFETCH(int, line);
        const auto r = parseSettingsToml(text);
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().line, line);
        QCOMPARE(r.error().message, QString("keys, arrays and tables nest deeper than 64 levels"));
        // The reader at start-up gives the same error and keeps nothing of the file.
        const auto read = readSettings(text, shippedSettings());
        QVERIFY(!read.has_value());
        QCOMPARE(read.error().line, line);
    }

    void nestingAtTheLimitStillReads() {
        QStringList parts;
        for (int i = 0; i < 63; ++i) parts.append(QStringLiteral("x"));
        const auto r =
            parseSettingsToml("[t]\n" + parts.join('.') + " = 1\nb = " + QString(64, '[') + QString(64, ']') + "\n");
        QVERIFY2(r.has_value(), r.has_value() ? "" : qPrintable(r.error().text()));
        // An inline table's dotted keys count only while their entry lasts;
        // dots in values are no keys.
        const QString entry = parts.join('.') + " = 1";
        const auto inline_ = parseSettingsToml("x = { " + entry + ", " + QString(entry).replace("x = 1", "y = 2") +
                                               ", f = 1.5, l = [2.5, { g.h = 0.5 }] }\n");
        QVERIFY2(inline_.has_value(), inline_.has_value() ? "" : qPrintable(inline_.error().text()));
    }

    // A file larger than 1 MiB is refused as a whole at its first line,
    // before anything reads it further; one of exactly 1 MiB still reads.
    void aFilePastTheSizeLimitIsRefused() {
        const QString head = QStringLiteral("x = \"");
        const QString exact = head + QString(kMaxSettingsBytes - head.size() - 2, QLatin1Char('a')) + "\"\n";
        QCOMPARE(exact.toUtf8().size(), kMaxSettingsBytes);
        QVERIFY(parseSettingsToml(exact).has_value());
        const auto over = readSettings(exact + " ", shippedSettings());
        QVERIFY(!over.has_value());
        QCOMPARE(over.error().line, 1);
        QCOMPARE(over.error().text(), QString("settings.toml, line 1: the file is larger than 1048576 bytes"));
        // Counted in UTF-8 bytes: fewer characters than the limit may be more bytes.
        const QString wide = head + QString(kMaxSettingsBytes / 2, QChar(0x00e9)) + "\"\n";
        QVERIFY(wide.size() < kMaxSettingsBytes);
        QCOMPARE(parseSettingsToml(wide).error().line, 1);
    }

    // The refusal's line of a large file: a table repeated among 20,000, and
    // an array left open before them, each at its own statement.
    void refusalsOfManyTablesPointAtTheirStatement() {
        QString tables;
        for (int i = 0; i < 20'000; ++i) tables += QStringLiteral("[t%1]\nk = %1\n").arg(i);
        const QString twice = tables + "[t7]\nk = 1\n";
        const auto r = parseSettingsToml(twice);
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().line, 40'001);
        const auto open = parseSettingsToml("a = [1,\n\n" + tables);
        QVERIFY(!open.has_value());
        QCOMPARE(open.error().line, 1);
    }

    void headersAndArraysThatStartWithBracketsStillRead() {
        const auto r = parseSettingsToml(
            "a = [\n  [1, 2],\n  [ +3 ],\n  [{ x = 1 }],\n]\n[ b ]\nc = 1\n[\"d e\"]\n[[f]]\n"
            "g = [ {}, { y = [] } ] # [}\nh = \"[}\"\ni = '[, }'\n");
        QVERIFY2(r.has_value(), r.has_value() ? "" : qPrintable(r.error().text()));
    }

    void operatorsAndServers() {
        const auto config = shippedConfig().withValues(
            {{"operators", SettingsValue{SettingsMap{{"example.org", SettingsValue{"Short"}},
                                                     {"relays.example.org", SettingsValue{"Long"}}}}}});
        QVERIFY(config.has_value());
        QCOMPARE(config->operatorOf("a.relays.example.org"), std::optional<QString>("Long"));
        QCOMPARE(config->operatorOf("EXAMPLE.org"), std::optional<QString>("Short"));
        QCOMPARE(config->operatorOf("badexample.org"), std::nullopt);
        const auto s = MuraboxServer::parse("Relay.Example:8443");
        QVERIFY(s.has_value());
        QCOMPARE(s->host, QString("relay.example"));
        QCOMPARE(s->port, 8443);
        QVERIFY(!MuraboxServer::parse("relay.example:65536").has_value());
        const HostSettings base = shippedSettings();
        const auto one =
            base.withValues({{"node.servers", SettingsValue{SettingsList{SettingsValue{"https://a.example"}}}}});
        QCOMPARE(one->nodeFallback(), QString("https://a.example"));
        const auto none = base.withValues({{"node.servers", SettingsValue{SettingsList{}}}});
        QCOMPARE(none->nodeFallback(), QString());
        const auto badKey = base.withValues({{"node.nope", SettingsValue{1}}});
        QCOMPARE(badKey.error().message, QString("not a settings key"));
        const auto badValue = base.withValues({{"local_node.p2p_port", SettingsValue{80}}});
        QCOMPARE(badValue.error().message, QString("notPort"));
        QCOMPARE(badValue.error().name, QString("local_node.p2p_port"));
    }

    void allHosts() {
        const auto config = shippedConfig().withValues(
            {{"support.donation", SettingsValue{"es" + QString("1abcdefghijk").repeated(3) + "@gifts.example:444"}},
             {"explorer.block", SettingsValue{"https://explorer.example/{height}"}}});
        QVERIFY(config.has_value());
        const auto s = HostSettings::fromText(asset("settings.default.toml"), *config);
        const QSet<QString> hosts = s->allHosts();
        QVERIFY(hosts.contains("gifts.example"));
        QVERIFY(hosts.contains("explorer.example"));
        QVERIFY(hosts.contains("127.0.0.1"));
        QVERIFY(!hosts.contains("murarazo.example"));  // report.keep_domains is not walked
    }

    void portValuesFollowDefaults() {
        const SettingsMap v = localNodePortValues(shippedSettings(), 7413, 9000);
        QCOMPARE(*find_entry(v, "local_node.api_port")->integer(), 0);
        QCOMPARE(*find_entry(v, "local_node.p2p_port")->integer(), 9000);
    }
};

QTEST_GUILESS_MAIN(SettingsReadTest)
#include "settings_read_test.moc"

// The statement map of settings texts: lines and line ends, key paths,
// statement spans and comments, sections, duplicates and line lookup.
#include <QTest>

#include "settings/toml_scan.hpp"

using namespace korvo::app::settings;

namespace {
// Builds a key path part by part, so a part such as b.c may hold a dot without being split.
QStringList P(std::initializer_list<const char*> parts) {
    QStringList out;
    for (const char* p : parts) out.append(QString::fromUtf8(p));
    return out;
}
}  // namespace

// The tests mix two ways of counting: statement fields, sectionEnd and attachedStart count lines
// from 0, while lineOf and duplicateLine count from 1.
class TomlScanTest : public QObject {
    Q_OBJECT
  private slots:
    void linesAndLineEnds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("eol");
        QTest::addColumn<bool>("endsWithNewline");
        // An empty text has no lines at all, whereas a lone line feed makes one empty line. The
        // line end falls back to a line feed when the text has none.
        QTest::newRow("empty") << "" << QStringList{} << "\n" << false;
        QTest::newRow("one line feed") << "\n" << QStringList{""} << "\n" << true;
        QTest::newRow("no final line end") << "a = 1\nb = 2" << QStringList{"a = 1", "b = 2"} << "\n" << false;
        QTest::newRow("crlf on some lines") << "a = 1\r\nb = 2\nc = 3\r\n"
                                            << QStringList{"a = 1", "b = 2", "c = 3"} << "\r\n"
                                            << true;
        // A carriage return counts as part of a line end only directly before a line feed;
        // elsewhere it is content and must survive.
        QTest::newRow("carriage return inside a line stays") << "a = \"x\ry\"\n"
                                                             << QStringList{"a = \"x\ry\""} << "\n"
                                                             << true;
    }
    void linesAndLineEnds() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(QString, eol);
        QFETCH(bool, endsWithNewline);
        const TomlScan s(text);
        QCOMPARE(s.lines(), lines);
        QCOMPARE(s.eol(), eol);
        QCOMPARE(s.endsWithNewline(), endsWithNewline);
        if (text.isEmpty()) QVERIFY(s.stmts().empty());
    }

    void rewrittenCrlfTextUsesCrlfOnEveryLine() {
        const TomlScan s("a = 1\r\nb = 2\nc = 3");
        // By default join ends every line, the last included, so the missing final line end is
        // added. No lines give an empty text rather than a single line end, and a false third
        // argument leaves the last line open.
        QCOMPARE(TomlScan::join(s.lines(), s.eol()), QString("a = 1\r\nb = 2\r\nc = 3\r\n"));
        QCOMPARE(TomlScan::join({}, "\n"), QString());
        QCOMPARE(TomlScan::join({"x"}, "\n", false), QString("x"));
    }

    void keyPaths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("path");
        QTest::newRow("dotted with quoted part") << "a.\"b.c\".d = 1" << P({"a", "b.c", "d"});
        QTest::newRow("blanks around dots") << "a . b = 1" << P({"a", "b"});
        QTest::newRow("literal part") << "'x y'.z = 1" << P({"x y", "z"});
        // The backslash is dropped but the code is not turned into a character, so the part reads
        // au00e9. The simple escapes in the next row are decoded.
        QTest::newRow("unicode escape kept as text") << "\"a\\u00e9\" = 1" << P({"au00e9"});
        QTest::newRow("escapes") << "\"q\\\"\\\\\\t\" = 1" << P({"q\"\\\t"});
        QTest::newRow("key under table") << "[tor]\nport = 1" << P({"tor", "port"});
        // This is not valid TOML, yet the scan still gives a path of two parts instead of dropping
        // the line.
        QTest::newRow("parts separated only by blanks") << "a b = 1" << P({"a", "b"});
    }
    void keyPaths() {
        QFETCH(QString, text);
        QFETCH(QStringList, path);
        const TomlScan s(text);
        const auto k = s.key(path);
        QVERIFY2(k.has_value(), qPrintable(text));
        QCOMPARE(s.stmts()[*k].kind, TomlStmtKind::keyValue);
    }

    void arrayBlocksNumberTheirKeys() {
        // The statements are numbered from 0 in text order: the blocks are 0 and 2, their hosts 1
        // and 3, [tor] is 4 and x is 5. The indexes expected below follow from this.
        const TomlScan s("[[tor.onions]]\nhost = \"a\"\n\n[[tor.onions]]\nhost = \"b\"\n[tor]\nx = 1\n");
        QVERIFY(s.key(P({"tor", "onions", "#1", "host"})).has_value());
        QVERIFY(s.key(P({"tor", "onions", "#0", "host"})).has_value());
        QCOMPARE(s.arrayBlocks(P({"tor", "onions"})).size(), std::size_t{2});
        QCOMPARE(*s.header(P({"tor", "onions", "#1"})), 2);
        QVERIFY(!s.header(P({"tor", "onions", "#5"})).has_value());
        // A block number that cannot be read must give nothing, rather than be taken for block 0.
        QVERIFY(!s.header(P({"tor", "onions", "#x"})).has_value());
        // A header's own path never has the block number.
        QCOMPARE(s.stmts()[2].path, P({"tor", "onions"}));
        QCOMPARE(s.tableIndex(P({"tor"})), 4);
        QCOMPARE(s.keysOf(4).size(), std::size_t{1});
    }

    void leadCommentAndSpan() {
        const TomlScan s(
            "  key   =  \"v\"   # note  \n"
            "list = [1, # first\n  2] # after\n"
            "bare\n"
            "next = 3\n"
            "ml = \"\"\"one\ntwo\"\"\"\"\" # five quotes\n");
        const auto& st = s.stmts();
        QCOMPARE(st.size(), std::size_t{4});
        QCOMPARE(st[0].lead, QString("  key   =  "));
        // The blanks after the comment are cut off, while the lead keeps every blank up to the
        // value.
        QCOMPARE(st[0].comment, std::optional<QString>("# note"));
        QCOMPARE(st[0].endLine, 0);
        QCOMPARE(st[1].line, 1);
        QCOMPARE(st[1].endLine, 2);
        // A comment is reported only for a value on a single line, so neither "# first" nor "#
        // after" appears here.
        QVERIFY(!st[1].comment.has_value());
        // "bare" has no "=": no statement, the next line scans normally.
        QCOMPARE(st[2].path, P({"next"}));
        QCOMPARE(st[2].line, 4);
        QCOMPARE(st[3].line, 5);
        // TOML allows up to two quotes directly before the closing three. The five quotes
        // therefore end the string on this line, with two of them belonging to its content.
        QCOMPARE(st[3].endLine, 6);
        QVERIFY(!st[3].comment.has_value());
    }

    void hashInsideStringsIsNoComment() {
        const TomlScan s("a = \"x # y\" # real\nb = 'p#q'\n");
        QCOMPARE(s.stmts()[0].comment, std::optional<QString>("# real"));
        QVERIFY(!s.stmts()[1].comment.has_value());
    }

    void duplicates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        // Here 0 means that no duplicate was found; otherwise the number is the line of the later
        // statement, counted from 1.
        QTest::newRow("none") << "a = 1\nb = 2\n" << 0;
        QTest::newRow("key twice") << "a = 1\nb = 2\na = 3\n" << 3;
        QTest::newRow("table named like key") << "x = 1\n[x]\ny = 2\n" << 2;
        QTest::newRow("dotted key then its table") << "a.b = 1\n[a.b]\n" << 2;
        QTest::newRow("table twice") << "[t]\na = 1\n[t]\n" << 3;
        QTest::newRow("array blocks never clash") << "[[o]]\nh = 1\n[[o]]\nh = 2\n" << 0;
    }
    void duplicates() {
        QFETCH(QString, text);
        QFETCH(int, line);
        const auto d = TomlScan(text).duplicateLine();
        QCOMPARE(d.value_or(0), line);
    }

    void lineOfFallsBackToTableOrBlock() {
        const TomlScan s("# top\n[node]\nservers = []\n\n[[tor.onions]]\nhost = \"a\"\n");
        QCOMPARE(s.lineOf(P({"node", "servers"})).value_or(0), 3);
        // A missing key is reported at the header of its table, and a missing field of a block at
        // the header of that block, so a message can still point near the right place.
        QCOMPARE(s.lineOf(P({"node", "missing"})).value_or(0), 2);
        QCOMPARE(s.lineOf(P({"tor", "onions", "#0", "port"})).value_or(0), 5);
        QVERIFY(!s.lineOf(P({"absent", "key"})).has_value());
    }

    // Every statement of a large file is looked up once, as the settings
    // reader does for unknown tables: a lookup that searched the statements
    // one by one would take minutes at this size.
    void lineOfEveryStatementOfALargeFile() {
        constexpr int n = 200'000;
        QString text;
        for (int i = 0; i < n; ++i) text += QStringLiteral("[t%1]\nk = %1\n[[b]]\n").arg(i);
        const TomlScan s(text);
        for (int i = 0; i < n; ++i) {
            const QString t = QStringLiteral("t%1").arg(i);
            QCOMPARE(s.lineOf({t}).value_or(0), 3 * i + 1);
            QCOMPARE(s.lineOf({t, QStringLiteral("k")}).value_or(0), 3 * i + 2);
            QCOMPARE(s.lineOf({QStringLiteral("b"), QLatin1Char('#') + QString::number(i)}).value_or(0), 3 * i + 3);
        }
        QCOMPARE(s.arrayBlocks(P({"b"})).size(), std::size_t{n});
    }

    void sectionsAndAttachedComments() {
        const TomlScan s("a = 1\n\n\n# about b\n# more\n[b]\nx = 1\n\n\n# about c\n[c]\n\n");
        // Section before the first header ends at its last non-blank line.
        QCOMPARE(s.sectionEnd(-1), 0);
        const int b = s.tableIndex(P({"b"}));
        QCOMPARE(s.attachedComments(s.stmts()[b]), QStringList({"# about b", "# more"}));
        QCOMPARE(s.sectionEnd(b), 6);
        const int c = s.tableIndex(P({"c"}));
        QCOMPARE(s.sectionEnd(c), 10);  // never above its own header line
        const TomlScan onlyBlanks("\n\n[h]\n");
        // With nothing but blank lines before the header there is no last line, which is reported
        // as -1.
        QCOMPARE(onlyBlanks.sectionEnd(-1), -1);
        // A blank line ends a comment run.
        const TomlScan gap("# far\n\n# near\n[h]\n");
        QCOMPARE(gap.attachedStart(3), 2);
    }
};

QTEST_GUILESS_MAIN(TomlScanTest)
#include "toml_scan_test.moc"

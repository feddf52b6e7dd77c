// The comment-keeping settings editor: every byte it was not asked to change
// stays, additions read like the shipped file, blocks are matched by identity.
#include <QTest>

#include "settings/toml_editor.hpp"

using namespace korvo::app::settings;

namespace {

// Stands in for the shipped settings file that an editor can take comments from. It holds a list
// spanning lines (node.servers), one on a single line (murabox.servers), and two tor.onions blocks
// of which only the second has a comment. Several expected texts below copy its comment lines word
// for word.
const char* kShipped =
    "# Settings of this wallet.\n"
    "\n"
    "# Nodes the wallet reads the chain through.\n"
    "[node]\n"
    "\n"
    "# One address per line.\n"
    "servers = [\n"
    "  \"https://a.example\",\n"
    "]\n"
    "\n"
    "# Relays.\n"
    "[murabox]\n"
    "servers = []\n"
    "\n"
    "[[tor.onions]]\n"
    "host = \"first.example\"\n"
    "\n"
    "# The second shipped route.\n"
    "[[tor.onions]]\n"
    "host = \"relay.example\"\n"
    "onion = \"x\"\n";

// Builds one block with its fields in the order host, port, onion; a newly written block is
// expected to list them in that same order. Without a port the field is left out entirely, which
// is not the same input as passing 443.
SettingsMap route(const char* host, std::optional<int> port = std::nullopt, const char* onion = "o") {
    SettingsMap m{{"host", SettingsValue{host}}};
    if (port) m.emplace_back("port", SettingsValue{*port});
    m.emplace_back("onion", SettingsValue{onion});
    return m;
}

SettingsList texts(std::initializer_list<const char*> items) {
    SettingsList l;
    for (const char* i : items) l.emplace_back(i);
    return l;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot X with a companion X_data once per row.
// Nearly all tests compare the whole text after an edit, so a stray change anywhere in it fails
// them, not just a wrong value.
class TomlEditorTest : public QObject {
    Q_OBJECT
  private slots:
    void setExistingKeyKeepsEverythingButTheValue() {
        // The quoted key must be found by its plain path online.price. The indent, the tab and the
        // blanks around "=" stay, while the three blanks before the comment shrink to one because
        // the line is rewritten from the value on.
        TomlEditor e("# head\n[online]\n  \"price\"\t=   true   # shown in the title bar\nother = 1\n");
        QVERIFY(e.setValue("online.price", SettingsValue{false}).has_value());
        QCOMPARE(e.text(), QString("# head\n[online]\n  \"price\"\t=   false # shown in the title bar\nother = 1\n"));
    }

    void keyInMissingTableTakesShippedComments() {
        // The second argument is the text comments are copied from; its values are not used. Two
        // blank lines end the document, yet only one may stand between x and the added table.
        TomlEditor e("x = 1\n\n\n", QString(kShipped));
        QVERIFY(e.setValue("node.servers", SettingsValue{texts({"https://b.example"})}).has_value());
        // The shipped value spans lines, so the added one does too.
        QCOMPARE(e.text(), QString("x = 1\n"
                                   "\n"
                                   "# Nodes the wallet reads the chain through.\n"
                                   "[node]\n"
                                   "\n"
                                   "# One address per line.\n"
                                   "servers = [\n"
                                   "  \"https://b.example\",\n"
                                   "]\n"));
        // With nothing above it the added table starts at the first line, without a leading blank.
        // Only the comment directly above [murabox] comes along, and the empty list stays on one
        // line.
        TomlEditor empty("", QString(kShipped));
        QVERIFY(empty.setValue("murabox.servers", SettingsValue{SettingsList{}}).has_value());
        QCOMPARE(empty.text(), QString("# Relays.\n[murabox]\nservers = []\n"));
    }

    void rootKeyInEmptyDocumentIsFollowedByABlankLine() {
        TomlEditor e("");
        QVERIFY(e.setValue("version", SettingsValue{2}).has_value());
        QCOMPARE(e.text(), QString("version = 2\n\n"));
        // In TOML a key below a header belongs to that table, so a root key has to go above [t].
        // It must also go above the comment "# about t", otherwise that comment would be cut off
        // from its table.
        TomlEditor withHeader("# about t\n[t]\na = 1\n");
        QVERIFY(withHeader.setValue("v", SettingsValue{"x"}).has_value());
        QCOMPARE(withHeader.text(), QString("v = \"x\"\n\n# about t\n[t]\na = 1\n"));
    }

    void keysAreAddedAfterTheLastKeyOrTheHeader() {
        // Table a already exists, so only the comment of the key y is copied, with a blank line in
        // front of it, and y takes the new 5 rather than the shipped 0. Key z has no shipped
        // counterpart and goes directly below the bare header [b], without a blank line.
        TomlEditor e("[a]\nx = 1\n\n[b]\n", QString("[a]\n# why y\ny = 0\n"));
        QVERIFY(e.setValue("a.y", SettingsValue{5}).has_value());
        QVERIFY(e.setValue("b.z", SettingsValue{true}).has_value());
        QCOMPARE(e.text(), QString("[a]\nx = 1\n\n# why y\ny = 5\n\n[b]\nz = true\n"));
    }

    void listForms_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("multiline");
        // lead "s = " (4) + one-line form; each item "\"aaaaaaaa\"" is 10, joined by ", ".
        QTest::newRow("fits on one line") << "s = []\n" << 8 << false;   // 4 + 2 + 8*10 + 7*2 = 100
        // Together with the row above this brackets the limit: a line of 100 characters is still
        // written whole, one of 112 is split.
        QTest::newRow("one past the limit") << "s = []\n" << 9 << true;  // 4 + 2 + 90 + 16 = 112
        // One item would give a line of just 16 characters, but a value that already spans lines
        // keeps that form whatever its length.
        QTest::newRow("spanned stays multi-line") << "s = [\n  \"q\",\n]\n" << 1 << true;
        // An empty list is the exception to the rule of the row above: it goes back to one line
        // even where the old value spanned three.
        QTest::newRow("empty list one line") << "s = [\n  \"q\",\n]\n" << 0 << false;
    }
    void listForms() {
        QFETCH(QString, before);
        QFETCH(int, items);
        QFETCH(bool, multiline);
        SettingsList l;
        for (int i = 0; i < items; ++i) l.emplace_back("aaaaaaaa");
        TomlEditor e(before);
        QVERIFY(e.setValue("s", SettingsValue{l}).has_value());
        // A one-line result holds a single line feed. The split form has one for the opening
        // bracket, one per item and one for the closing bracket, so 9 items give 11 and 1 item
        // gives 3.
        QCOMPARE(e.text().count('\n') > 1, multiline);
        if (items == 0) QCOMPARE(e.text(), QString("s = []\n"));
    }

    void lineEndsAreKept() {
        // The rewritten line must end as its neighbours do; a plain line feed on the second line
        // alone would leave the file with mixed line ends.
        TomlEditor crlf("a = 1\r\nb = 2\r\n");
        QVERIFY(crlf.setValue("b", SettingsValue{3}).has_value());
        QCOMPARE(crlf.text(), QString("a = 1\r\nb = 3\r\n"));
        // An edit that changes the text also gives the last line its missing line end. Compare the
        // absent key in removeValue_data, where nothing is edited and "a = 1" stays without one.
        TomlEditor noFinal("a = 1");
        QVERIFY(noFinal.setValue("a", SettingsValue{2}).has_value());
        QCOMPARE(noFinal.text(), QString("a = 2\n"));
    }

    void removeValue_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("after");
        // The header, the comment attached to it and the blank lines after the table go together,
        // so exactly one blank line is left between a and [u].
        QTest::newRow("only key of a table takes the table") << "a = 1\n\n# about t\n[t]\nx = 1\n\n\n[u]\ny = 2\n"
                                                             << "t.x"
                                                             << "a = 1\n\n[u]\ny = 2\n";
        // Here the blank line above the table has to go too, since nothing follows that it could
        // separate.
        QTest::newRow("last table leaves no trailing blanks") << "a = 1\n\n[t]\nx = 1\n\n"
                                                              << "t.x"
                                                              << "a = 1\n";
        // The table still has y, so its header stays, and just the key and the comment line
        // directly above it are taken out.
        QTest::newRow("one of several keys with its comments") << "[t]\n# why x\nx = 1\ny = 2\n"
                                                               << "t.x"
                                                               << "[t]\ny = 2\n";
        // Removal covers the statement from its first to its last line; taking only the first
        // would leave " 1," and "]" behind as broken text.
        QTest::newRow("multi-line value") << "s = [\n 1,\n]\nk = 1\n"
                                          << "s"
                                          << "k = 1\n";
        QTest::newRow("absent key changes nothing") << "a = 1"
                                                    << "b"
                                                    << "a = 1";
    }
    void removeValue() {
        QFETCH(QString, before);
        QFETCH(QString, key);
        QFETCH(QString, after);
        TomlEditor e(before);
        e.removeValue(key);
        QCOMPARE(e.text(), after);
    }

    // Hand-written files the full reader may refuse (repeated keys and
    // tables) or that use dotted keys: each edit touches its own statement
    // and leaves every other byte as it was.
    void repeatedAndDottedKeys_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("after");
        // Only the first statement with the path is edited, and its trailing comment stays with
        // it. The later a = 2 remains, so the result still holds the key twice.
        QTest::newRow("repeated root key: the first is set") << "# c\na = 1 # first\n\na = 2 # again\n"
                                                             << "set"
                                                             << "a"
                                                             << "# c\na = 5 # first\n\na = 2 # again\n";
        // The comment "# why" goes with the first x. The second x is untouched, so t.x still
        // exists after the removal, now with the value 2.
        QTest::newRow("repeated key in a table: the first goes") << "[t]\n# why\nx = 1\ny = 0\nx = 2 # mine\n"
                                                                 << "remove"
                                                                 << "t.x"
                                                                 << "[t]\ny = 0\nx = 2 # mine\n";
        // The search for a key goes on past the first [t]. Stopping there would add a second y to
        // the first table instead of changing the one in the second.
        QTest::newRow("repeated table: a key of the second is set in place") << "[t]\nx = 1\n\n# again\n[t]\ny = 2\n"
                                                                             << "set"
                                                                             << "t.y"
                                                                             << "[t]\nx = 1\n\n# again\n[t]\ny = 5\n";
        // A key found in neither table is placed after the last key of the first one, before the
        // blank line and the comment that introduce the second.
        QTest::newRow("repeated table: a new key joins the first") << "[t]\nx = 1\n\n# again\n[t]\ny = 2\n"
                                                                   << "set"
                                                                   << "t.z"
                                                                   << "[t]\nx = 1\nz = 5\n\n# again\n[t]\ny = 2\n";
        QTest::newRow("dotted key before the first table") << "# tor\ntor.mode = 1   # dotted\n\n[node]\nurl = \"u\"\n"
                                                           << "set"
                                                           << "tor.mode"
                                                           << "# tor\ntor.mode = 5 # dotted\n\n[node]\nurl = \"u\"\n";
        // The header's path and the key's own dotted path are joined before matching: tor plus
        // onion.port gives tor.onion.port. The statement keeps its indent and its dotted spelling.
        QTest::newRow("dotted key inside a table") << "[tor]\n  onion.port = 1\nother = 0 # o\n"
                                                   << "set"
                                                   << "tor.onion.port"
                                                   << "[tor]\n  onion.port = 5\nother = 0 # o\n";
        // Quotes around a part do not count in matching, so "onion".port and onion.port are the
        // same path.
        QTest::newRow("quoted dotted key removed") << "[tor]\n\"onion\".port = 1\nother = 0\n"
                                                   << "remove"
                                                   << "tor.onion.port"
                                                   << "[tor]\nother = 0\n";
        QTest::newRow("dotted table: its only key takes the section")
            << "a = 1\n\n# about\n[a.b]\n# why\nx = 1\n\n[c]\ny = 2\n"
            << "remove"
            << "a.b.x"
            << "a = 1\n\n[c]\ny = 2\n";
        QTest::newRow("dotted table next to its parent") << "[a]\nk = 0\n\n[a.b]\nx = 1 # x\n"
                                                         << "set"
                                                         << "a.b.x"
                                                         << "[a]\nk = 0\n\n[a.b]\nx = 5 # x\n";
        // The key handed to the editor is split at its dot into a and b, while the quoted key in
        // the text is the single part a.b. The two differ, so a new table a with the key b is
        // added and the quoted line stays.
        QTest::newRow("a key whose part holds a dot is never matched") << "\"a.b\" = 1 # one key\n"
                                                                       << "set"
                                                                       << "a.b"
                                                                       << "\"a.b\" = 1 # one key\n\n[a]\nb = 5\n";
        // The first route equals the existing block, which therefore keeps its trailing comment;
        // the second matches no block and is appended after a blank line.
        QTest::newRow("blocks beside a repeated key")
            << "[tor]\nmode = 1\nmode = 1 # twice\n\n[[tor.onions]]\nhost = \"h\"\nonion = \"o\" # mine\n"
            << "tables"
            << "tor.onions"
            << "[tor]\nmode = 1\nmode = 1 # twice\n\n[[tor.onions]]\nhost = \"h\"\nonion = \"o\" # mine\n\n"
               "[[tor.onions]]\nhost = \"i\"\nonion = \"o\"\n";
    }
    void repeatedAndDottedKeys() {
        QFETCH(QString, before);
        QFETCH(QString, op);
        QFETCH(QString, key);
        QFETCH(QString, after);
        TomlEditor e(before);
        // Setting writes 5 in every such row, which is why the expected texts hold a 5. Every
        // other operation name than set and remove ends in the last branch and replaces the blocks
        // at the key with routes h and i.
        if (op == "set") {
            QVERIFY(e.setValue(key, SettingsValue{5}).has_value());
        } else if (op == "remove") {
            e.removeValue(key);
        } else {
            QVERIFY(e.setTables(key, {route("h"), route("i")}).has_value());
        }
        QCOMPARE(e.text(), after);
    }

    void blocksAreMatchedByIdentity() {
        TomlEditor e(
            "[tor]\nmode = 1\n\n"
            "# my routes\n"
            "[[tor.onions]]\nhost = \"A.example\"\nonion = \"o\"  # kept\n\n"
            "# second\n"
            "[[tor.onions]]\nhost = \"c.example\"\nport = 8443\nonion = \"o\"\n");
        // The first route differs from its block in the letter case of the host, yet must still
        // match it and keep its comments. The second is new and belongs between the two existing
        // blocks, so the output follows the order of this list while each comment moves with its
        // own block.
        const std::vector<SettingsMap> blocks{route("a.example", std::nullopt, "new"), route("b.example", 443),
                                              route("c.example", 8443)};
        QVERIFY(e.setTables("tor.onions", blocks).has_value());
        // A new block writes the port it was given even when it is 443, unlike an existing block
        // without a port, which stays as it is when given 443.
        QCOMPARE(e.text(), QString("[tor]\nmode = 1\n\n"
                                   "# my routes\n"
                                   "[[tor.onions]]\nhost = \"a.example\"\nonion = \"new\" # kept\n\n"
                                   "[[tor.onions]]\nhost = \"b.example\"\nport = 443\nonion = \"o\"\n\n"
                                   "# second\n"
                                   "[[tor.onions]]\nhost = \"c.example\"\nport = 8443\nonion = \"o\"\n"));
    }

    void blockEditKeepsDefaultsAsWritten() {
        // Setting port back to 443 where the block never had one writes nothing.
        TomlEditor none("[[tor.onions]]\nhost = \"h\"\nonion = \"o\"\n");
        QVERIFY(none.setTables("tor.onions", {route("h", 443)}).has_value());
        QCOMPARE(none.text(), QString("[[tor.onions]]\nhost = \"h\"\nonion = \"o\"\n"));
        // Leaving a field out removes a line holding another value, keeps one
        // holding the default as written.
        TomlEditor other("[[tor.onions]]\nhost = \"h\"\nonion = \"o\"\n# why\nonion_port = 9000 # odd\n");
        // The removed onion_port line takes the comment above it and the one behind it along, so
        // neither ends up attached to something else.
        QVERIFY(other.setTables("tor.onions", {route("h")}).has_value());
        QCOMPARE(other.text(), QString("[[tor.onions]]\nhost = \"h\"\nonion = \"o\"\n"));
        TomlEditor kept("[[tor.onions]]\nhost = \"h\"\nport = 443\nonion = \"o\"\n");
        QVERIFY(kept.setTables("tor.onions", {route("h")}).has_value());
        QCOMPARE(kept.text(), QString("[[tor.onions]]\nhost = \"h\"\nport = 443\nonion = \"o\"\n"));
    }

    void newBlocksTakeShippedCommentsFromTheSecondBlockOn() {
        TomlEditor e("[tor]\nmode = 1\n", QString(kShipped));
        // The routes come in the reverse of the shipped order, which shows that a comment follows
        // the host and not the position. The onion value is the route's "o", not the shipped "x".
        QVERIFY(e.setTables("tor.onions", {route("relay.example"), route("first.example")}).has_value());
        QCOMPARE(e.text(), QString("[tor]\nmode = 1\n\n"
                                   "# The second shipped route.\n"
                                   "[[tor.onions]]\nhost = \"relay.example\"\nonion = \"o\"\n\n"
                                   "[[tor.onions]]\nhost = \"first.example\"\nonion = \"o\"\n"));
    }

    void noBlocksWritesAnEmptyArray() {
        // Both blocks disappear and the array becomes an ordinary key. It has to stand inside
        // [tor], since tor.onions means the key onions of that table. The comment above the first
        // block is kept in its place.
        TomlEditor e("[tor]\nmode = 1\n\n# routes\n[[tor.onions]]\nhost = \"h\"\n\n[[tor.onions]]\nhost = \"i\"\n");
        QVERIFY(e.setTables("tor.onions", {}).has_value());
        QCOMPARE(e.text(), QString("[tor]\nmode = 1\nonions = []\n\n# routes\n"));
    }

    void encoders() {
        QCOMPARE(encodeTomlString(QString(QChar(27)) + QChar(127) + "\"\\\t"),
                 QString("\"\\u001B\\u007F\\\"\\\\\\t\""));
        QCOMPARE(encodeTomlString(QString::fromUtf8("é😀")), QString::fromUtf8("\"é😀\""));
        // A bare TOML key needs at least one character, so an empty key can be written only with
        // quotes.
        QCOMPARE(encodeTomlKey(""), QString("\"\""));
        QCOMPARE(encodeTomlKey("a-b_9"), QString("a-b_9"));
        // Without the quotes this key would read back as two parts, a and b.
        QCOMPARE(encodeTomlKey("a.b"), QString("\"a.b\""));
        SettingsMap m{{"k", SettingsValue{1}}, {"a b", SettingsValue{"v"}}};
        QCOMPARE(*encodeTomlValue(SettingsValue{m}), QString("{ k = 1, \"a b\" = \"v\" }"));
        QCOMPARE(*encodeTomlValue(SettingsValue{SettingsMap{}}), QString("{}"));
        // The second argument asks for the split form: two blanks before each item and a comma
        // after the last one too.
        QCOMPARE(*encodeTomlValue(SettingsValue{texts({"a", "b"})}, true), QString("[\n  \"a\",\n  \"b\",\n]"));
    }

    void aValueOfAnotherKindLeavesTheTextAlone() {
        TomlEditor e("a = 1\n");
        // The key exists, so the place to edit is found before or after the refusal; either way a
        // real number must give an error and leave the old value standing.
        const auto r = e.setValue("a", SettingsValue{SettingsValue::Real{1.5}});
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().message, QString("not a settings value"));
        QCOMPARE(e.text(), QString("a = 1\n"));
        // A block is refused for one field it cannot write. Were the header added before its
        // fields are encoded, a lone [[o]] would be left in the text. The kind decides, not the
        // number: 2 is whole but still held as a real.
        const auto t = e.setTables("o", {SettingsMap{{"host", SettingsValue{SettingsValue::Real{2}}}}});
        QVERIFY(!t.has_value());
        QCOMPARE(e.text(), QString("a = 1\n"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TomlEditorTest)
#include "toml_editor_test.moc"

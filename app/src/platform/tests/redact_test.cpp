// Redaction of log texts: slates, phrases, keyed secrets, identifiers and
// tokens; applying it again changes nothing.
#include <QTest>

#include "log/redact.hpp"

using namespace korvo::app::platform;

namespace {
// Neighbouring words from the start of the English BIP 39 list, so each one counts as a phrase
// word.
const QString kTwelve = "abandon ability able about above absent absorb abstract absurd abuse access accident";
// The ellipsis that stands for the cut part of a shortened identifier.
const QString E = QString(QChar(0x2026));
}  // namespace

class RedactTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test pairs this with redact() by the _data suffix and runs that slot once for each row.
    // Many rows come in pairs, one text that must change and a near miss that must not.
    void redact_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Redaction runs from the opening brace to the end of the text, so the word after the
        // slate goes as well.
        QTest::newRow("slate") << "got slate {\"id\":\"x\",\"participant_data\":[]} end"
                               << "got slate [slate]";
        // With no brace to start from, the whole text is replaced.
        QTest::newRow("slate without brace") << "\"part_sig\" only"
                                             << "[slate]";
        QTest::newRow("twelve words") << "xq: " + kTwelve + " done"
                                      << "xq: [words] done";
        // Builds "1. abandon 2. ability" and so on. The numbers between the words do not break the
        // run; the first one stands before it and therefore stays.
        QString numbered;
        const QStringList w = kTwelve.split(' ');
        for (int i = 0; i < w.size(); ++i) numbered += QString("%1. %2 ").arg(i + 1).arg(w[i]);
        QTest::newRow("numbered words") << numbered.trimmed() << "1. [words]";
        // One word short of a run: the row with two misspelt words shows that eight in a row are
        // replaced.
        QTest::newRow("seven words stay") << "abandon ability able about above absent absorb"
                                          << "abandon ability able about above absent absorb";
        // A single unknown word inside the run is bridged and disappears with it.
        QTest::newRow("one misspelt word")
            << "abandon ability able about above absennt absorb abstract absurd abuse access accident"
            << "[words]";
        // Two unknown words together end the run. The two words before them are too few to be
        // hidden, while the eight after them are replaced.
        QTest::newRow("two misspelt in a row end the run")
            << "abandon ability zzqx qqzx above absent absorb abstract absurd abuse access accident"
            << "abandon ability zzqx qqzx [words]";
        QTest::newRow("password colon") << "password: hunter2 rest"
                                        << "password: [redacted] rest";
        QTest::newRow("Password equals quoted") << "Password=\"hunter2\","
                                                << "Password=\"[redacted]\",";
        QTest::newRow("passwords is no key") << "passwords: hunter2"
                                             << "passwords: hunter2";
        QTest::newRow("pin digits") << "pin 1234 ok"
                                    << "pin [redacted] ok";
        // Three digits are too few to count as a pin, while the four in the row above are hidden.
        QTest::newRow("pin three digits") << "pin 123 ok"
                                          << "pin 123 ok";
        QTest::newRow("pin word") << "pin code"
                                  << "pin code";
        // The scheme and the token are replaced one by one, hence the mark twice.
        QTest::newRow("bearer") << "Authorization: Bearer abc.def"
                                << "Authorization: [redacted] [redacted]";
        QTest::newRow("api_key underscore") << "my_api_key=zzz"
                                            << "my_api_key=[redacted]";
        // The first eight characters stay, so that log lines about the same identifier can still
        // be matched.
        QTest::newRow("uuid") << "id 123e4567-e89b-12d3-a456-426614174000 ok"
                              << "id 123e4567" + E + " ok";
        QTest::newRow("hex hash") << "h=" + QString("ab").repeated(32) << "h=[hex]";
        const QString url = "https://node.example/" + QString("path-to/").repeated(9);
        // The path adds 72 characters, longer than the token in the next row, yet a web address is
        // left whole.
        QTest::newRow("url stays") << url << url;
        QTest::newRow("long token") << "t " + QString("Zq_9").repeated(16) << "t [redacted]";
        // Forty characters shrink to the first six and the ellipsis.
        QTest::newRow("base58") << "addr " + QString("abcdefghij").repeated(4) << "addr abcdef" + E;
    }
    void redact() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        // The full name is needed because inside the class redact means this slot and hides the
        // free function.
        QCOMPARE(korvo::app::platform::redact(in), out);
        // However often a text passes, it stays as the first pass left it.
        QCOMPARE(korvo::app::platform::redact(korvo::app::platform::redact(in)), out);
    }

    // An escaped quote does not end the quoted part, and a quote left open is redacted to the end
    // of the text without a closing mark being added.
    void quoted() {
        QCOMPARE(redactQuoted("error \"secret \\\" still\" and `tick`"), "error \"[redacted]\" and `[redacted]`");
        QCOMPARE(redactQuoted("open \"never closed"), "open \"[redacted]");
        QCOMPARE(redactQuoted("plain"), QString("plain"));
    }

    // Case does not matter, and the start of a list word is not enough to be one.
    void phraseWords() {
        QVERIFY(isPhraseWord("Abandon"));
        QVERIFY(!isPhraseWord("ab"));
        QVERIFY(!isPhraseWord("zzzz"));
    }
};

QTEST_GUILESS_MAIN(RedactTest)
#include "redact_test.moc"

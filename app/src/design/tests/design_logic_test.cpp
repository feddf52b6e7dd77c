// Layout numbers, text algorithms, the shared palette and QR modules.
#include <QFont>
#include <QFontMetricsF>
#include <QtTest>

#include "charts.hpp"
#include "metrics.hpp"
#include "qr.hpp"
#include "text.hpp"
#include "wallet_tokens.hpp"

using namespace korvo::design;

// Qt Test runs a slot that has a _data partner once for each row of that table, and the others
// once. QFETCH finds a column by name, so names and types must agree between the two slots. The
// class has no fields, so no test depends on what another left behind.
class DesignLogicTest : public QObject {
    Q_OBJECT
  private slots:
    void scaleRounding_data();
    void scaleRounding();
    void layoutThresholds_data();
    void layoutThresholds();
    void splitAddress_data();
    void splitAddress();
    void fullAddressLines_data();
    void fullAddressLines();
    void fullAddressEmphasis();
    void shortAddress_data();
    void shortAddress();
    void middleEllipsisBisection_data();
    void middleEllipsisBisection();
    void middleEllipsisWithRealFont();
    void initials_data();
    void initials();
    void ages_data();
    void ages();
    void tokensLerp();
    void qrModules();
    void formReadingOrder_data();
    void formReadingOrder();
    void startDates();
    void sparklinePoints_data();
    void sparklinePoints();
    void heartbeatStretchesAcrossOnly();
    void fitFontSizeTakesTheFirstThatFits_data();
    void fitFontSizeTakesTheFirstThatFits();
    void blurSpreadsAndKeepsTheInk();
};

void DesignLogicTest::scaleRounding_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");
    // 100 % is 1.0625: 8 -> 8.5 rounds away from zero, 14 -> 14.875 -> 15.
    QTest::newRow("100% 8") << 100 << 8.0 << 9;
    QTest::newRow("100% 14") << 100 << 14.0 << 15;
    // 4.25 rounds down to 4.
    QTest::newRow("100% 4") << 100 << 4.0 << 4;
    QTest::newRow("90% 16") << 90 << 16.0 << 15;    // 15.3
    QTest::newRow("90% 36") << 90 << 36.0 << 34;    // 34.425
    QTest::newRow("125% 24") << 125 << 24.0 << 32;  // 31.875
    QTest::newRow("150% 2") << 150 << 2.0 << 3;     // 3.1875
    // Zero stays zero: px sets no minimum of one pixel.
    QTest::newRow("150% 0") << 150 << 0.0 << 0;
    QTest::newRow("110% 200") << 110 << 200.0 << 234;  // 233.75
}

void DesignLogicTest::scaleRounding() {
    QFETCH(int, percent);
    QFETCH(double, value);
    QFETCH(int, expected);
    // Running both functions together means a change to the base factor, the percentage or the
    // rounding shows up here.
    QCOMPARE(px(value, scaleOfPercent(percent)), expected);
}

void DesignLogicTest::layoutThresholds_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("expected");
    // The wrap row keeps one line while control + gap + minimum words fit.
    QTest::newRow("wrap row 384 stays") << "wrap" << 384.0 << false;
    QTest::newRow("wrap row 383 wraps") << "wrap" << 383.0 << true;
    // The seed grid: 480 x 1.0625 = 510 at 100 %.
    QTest::newRow("seed grid 509 two") << "seed4" << 509.0 << false;
    QTest::newRow("seed grid 510 four") << "seed4" << 510.0 << true;
    // The onboarding frame: 760 x 1.0625 = 807.5, rounded to 808.
    QTest::newRow("onboarding 807 narrow") << "onb" << 807.0 << false;
    QTest::newRow("onboarding 808 wide") << "onb" << 808.0 << true;
    // The page gutter breakpoint is not rounded: 600 at 100 %.
    QTest::newRow("gutter 599 small") << "gutter32" << 599.0 << false;
    QTest::newRow("gutter 600 large") << "gutter32" << 600.0 << true;
    // The server row's name from 420 units (446 px), version from 480 units (510 px).
    QTest::newRow("row name 445") << "name" << 445.0 << false;
    // 420 x 1.0625 is 446.25, and the breakpoint is rounded to 446, so a width just under the
    // exact product already shows the name.
    QTest::newRow("row name 446") << "name" << 446.0 << true;
    QTest::newRow("row version 509") << "version" << 509.0 << false;
    QTest::newRow("row version 510") << "version" << 510.0 << true;
}

void DesignLogicTest::layoutThresholds() {
    QFETCH(QString, what);
    QFETCH(double, width);
    QFETCH(bool, expected);
    const double s = scaleOfPercent(100);
    // A name that matches no branch leaves this false, so each name needs its row that expects
    // true to prove that its branch ran.
    bool got = false;
    // 200 + 24 + 160 = 384. The comparison is a strict greater than, so a width of exactly 384
    // still holds one line.
    if (what == "wrap") got = wrapRowWraps(width, 200, 24, 160);
    if (what == "seed4") got = seedGridColumns(width, s) == 4;
    if (what == "onb") got = onboardingWide(width, s);
    // Compared with the scaled gutter, not with 32: at 100 % the wide gutter is 34 pixels and the
    // narrow one 17.
    if (what == "gutter32") got = pageGutter(width, s) == px(32, s);
    if (what == "name") got = serverRowShowsName(width, s);
    if (what == "version") got = serverRowShowsVersion(width, s);
    QCOMPARE(got, expected);
}

// In every row main and tail joined give the address back unchanged, so a split may neither drop
// nor alter a character.
void DesignLogicTest::splitAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("tail");
    QTest::newRow("relay") << "abcdef@relay.example"
                           << "abcdef"
                           << "@relay.example";
    // An @ in first place has nothing before it to serve as the main part, so the address stays
    // whole.
    QTest::newRow("at first") << "@abc"
                              << "@abc"
                              << "";
    // The ending is recognised whatever its case, and its capitals are kept.
    QTest::newRow("onion capitals") << "ABCDEF.ONION"
                                    << "ABCDEF"
                                    << ".ONION";
    // The @ takes precedence: the tail starts there and includes the onion ending.
    QTest::newRow("onion with at") << "a@b.onion"
                                   << "a"
                                   << "@b.onion";
    QTest::newRow("plain") << "plainaddress"
                           << "plainaddress"
                           << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void DesignLogicTest::splitAddress() {
    QFETCH(QString, address);
    QFETCH(QString, main);
    QFETCH(QString, tail);
    // The full name is needed: inside the class, splitAddress alone means this test slot, which
    // takes no arguments. The same holds for the other slots named after the function they test.
    const AddressParts p = korvo::design::splitAddress(address);
    QCOMPARE(p.main, main);
    QCOMPARE(p.tail, tail);
}

void DesignLogicTest::fullAddressLines_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("lines");
    const QString a26 = QString("abcdefghijklmnopqrstuvwxyz");
    const QString b26 = QString("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The 52 characters before the @ fill two lines of 26, and the tail starts a line of its own.
    QTest::newRow("relay 52 + tail") << a26 + b26 + "@relay.mura.example"
                                     << QStringList{a26, b26, "@relay.mura.example"};
    // An onion ending is not set apart like a relay tail: the 4 characters left after 26 + 26
    // share their line with it.
    QTest::newRow("onion 56") << a26 + b26 + "wxyz.onion" << QStringList{a26, b26, "wxyz.onion"};
    // The tail moves to a new line even though all 13 characters would fit on one.
    QTest::newRow("short relay") << "abc@r.example" << QStringList{"abc", "@r.example"};
    // A text that fills the line exactly must not leave an empty second line.
    QTest::newRow("exactly 26") << a26 << QStringList{a26};
    QTest::newRow("27") << a26 + "1" << QStringList{a26, "1"};
}

void DesignLogicTest::fullAddressLines() {
    QFETCH(QString, address);
    QFETCH(QStringList, lines);
    QCOMPARE(korvo::design::fullAddressLines(address, 26), lines);
}

void DesignLogicTest::fullAddressEmphasis() {
    // Writes one mark for each character: t for the tail, E for emphasis, a dot for plain text.
    // The tail is asked about first, so a run that is both shows as t.
    auto emph = [](const QString& a) {
        QString marks;
        for (const AddressRun& r : fullAddressRuns(a, 26))
            for (int i = 0; i < r.text.size(); ++i) marks += r.tail ? 't' : (r.emphasis ? 'E' : '.');
        return marks;
    };
    QCOMPARE(emph("abcdefghijklmn"), QString(14, '.'));             // 14: plain
    QCOMPARE(emph("abcdefghijklmno"), QString("EEEEEE...EEEEEE"));  // 15: 6 + 3 + 6
    // A URL stays plain at any length; this one has 7 + 26 + 8 = 41 characters.
    QCOMPARE(emph("http://abcdefghijklmnopqrstuvwxyz.example"), QString(41, '.'));
    // The length that decides on emphasis excludes the tail: 15 characters stand before the @.
    QCOMPARE(emph("abcdefghijklmno@x"), QString("EEEEEE...EEEEEEtt"));
    // An emphasised end that crosses a line break is cut at the break.
    const auto runs = fullAddressRuns(QString(30, 'x'), 26);
    // Of 30 characters the first 6 and the last 6 are emphasised, the last ones from index 24. The
    // break at 26 cuts that end into 2 and 4, while the 18 between stay one run.
    QCOMPARE(runs.size(), size_t(4));  // 6 | 18 | 2 | 4 (line break after 26)
    QCOMPARE(runs[2].text.size(), 2);
    QVERIFY(runs[2].emphasis);
    QVERIFY(runs[3].breakBefore);
}

void DesignLogicTest::shortAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("expected");
    // Three characters before the @ are too few to shorten.
    QTest::newRow("relay short") << "abc@relay.example" << false << "abc@relay.example";
    // The 20 characters before the @ become the first 6, an ellipsis and the last 6. The relay
    // name stays in full here and is left out in the compact form.
    QTest::newRow("relay long") << "abcdefghijklmnopqrst@relay.example" << false << "abcdef…opqrst@relay.example";
    QTest::newRow("relay compact") << "abcdefghijklmnopqrst@relay.example" << true << "abcdef…opqrst";
    QTest::newRow("onion") << "abcdefghijklmnopqrstuvwxyz.Onion" << false << "abcdef…uvwxyz.Onion";
    QTest::newRow("onion compact") << "abcdefghijklmnopqrstuvwxyz.onion" << true << "abcdef…uvwxyz";
    // Scheme, host and port are kept, and whatever follows the slash becomes an ellipsis.
    QTest::newRow("url path") << "http://node.example:3413/v2/foreign" << false << "http://node.example:3413/…";
    // The compact form drops the scheme and a slash with nothing behind it.
    QTest::newRow("url compact") << "https://node.example/" << true << "node.example";
    // Only the host is cut to 6 + 6 characters; the port survives, as the address would mean
    // another service without it.
    QTest::newRow("url long host") << "http://" + QString(40, 'h') + ":80" << true << "hhhhhh…hhhhhh:80";
    // The colons inside the brackets belong to the host, so only the one after the closing bracket
    // starts the port.
    QTest::newRow("url ipv6") << "http://[::1]:3415" << true << "[::1]:3415";
    QTest::newRow("trimmed") << "  abc  " << false << "abc";
}

void DesignLogicTest::shortAddress() {
    QFETCH(QString, address);
    QFETCH(bool, compact);
    QFETCH(QString, expected);
    QCOMPARE(korvo::design::shortAddress(address, compact), expected);
}

void DesignLogicTest::middleEllipsisBisection_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("expected");
    // A width of "maxChars" characters, every character one unit wide.
    QTest::newRow("short never cut") << "abcd" << 1 << "abcd";
    // Exactly the limit still fits, so nothing is cut.
    QTest::newRow("fits whole") << "abcdefghij" << 10 << "abcdefghij";
    // 20 characters into 15: remove 6 (14 kept + "…"): head 7, tail 7.
    QTest::newRow("even kept") << "abcdefghijklmnopqrst" << 15 << "abcdefg…nopqrst";
    // 20 into 14: remove 7 (13 kept): head 6, tail 7 (tail gets the extra one).
    QTest::newRow("odd kept") << "abcdefghijklmnopqrst" << 14 << "abcdef…nopqrst";
    // When not even a shortened text fits, the whole text comes back rather than a lone ellipsis.
    QTest::newRow("nothing fits") << "abcdefghij" << 0 << "abcdefghij";
    // Two places hold the ellipsis and one kept character. An odd count gives its extra character
    // to the tail, so the head is empty.
    QTest::newRow("only ellipsis and one") << "abcdefghij" << 2 << "…j";
}

void DesignLogicTest::middleEllipsisBisection() {
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(QString, expected);
    // Counts how often the function asks whether a text fits; with a real font each question is a
    // text measurement.
    int probes = 0;
    const QString got = middleEllipsis(text, [&](const QString& c) {
        ++probes;
        return c.size() <= maxChars;
    });
    QCOMPARE(got, expected);
    // The longest text has 20 characters, which halving settles in about five steps. Removing one
    // character at a time would take 1 + 7 probes for the row that cuts 20 to 14, and fail here.
    QVERIFY(probes <= 1 + 6);  // one whole-text check and a bisection over the length
}

void DesignLogicTest::middleEllipsisWithRealFont() {
    QFont f;
    f.setPixelSize(13);
    const QFontMetricsF m(f);
    const QString text = "mura1qpzry9x8gf2tvdw0s3jn54khce6mua7l";
    // A share of the measured width forces a cut whichever font the machine supplies, where a
    // fixed pixel width might not.
    const double width = m.horizontalAdvance(text) * 0.6;
    const QString got = middleEllipsis(text, [&](const QString& c) { return m.horizontalAdvance(c) <= width; });
    QVERIFY(got.contains(QStringLiteral("…")));
    QVERIFY(m.horizontalAdvance(got) <= width);
    // One character more in the middle would no longer fit.
    const qsizetype cut = got.indexOf(QStringLiteral("…"));
    // Splitting at the ellipsis recovers both kept ends, which must be the true start and end of
    // the text.
    const QString head = got.left(cut);
    const QString tail = got.mid(cut + 1);
    QVERIFY(text.startsWith(head) && text.endsWith(tail));
    // The same balance as in the table above: equal halves, or one more character in the tail.
    QVERIFY(tail.size() == head.size() || tail.size() == head.size() + 1);
}

void DesignLogicTest::initials_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "·";
    // A name without a letter or digit is treated like an empty one and gives the dot.
    QTest::newRow("punctuation") << " -- ,. "
                                 << "·";
    QTest::newRow("one letter") << "a"
                                << "A";
    // A single word gives its first two letters; from two words on, the first letter of each of
    // the first two counts and later words are ignored.
    QTest::newRow("one word") << "alice"
                              << "AL";
    QTest::newRow("two words") << "bob marley"
                               << "BM";
    QTest::newRow("three words") << "anna maria lopez"
                                 << "AM";
    // A hyphen separates words just as a space does.
    QTest::newRow("hyphen") << "jean-luc"
                            << "JL";
    // A digit can be an initial, and only the first one of its word is taken.
    QTest::newRow("digits") << "42 club"
                            << "4C";
    QTest::newRow("polish") << "łukasz żak"
                            << "ŁŻ";
    // The letter and its combining accent count as one character; cutting by code unit would lose
    // the accent or take it for the second initial.
    QTest::newRow("combining mark") << QString::fromUtf8("e\u0301mile") << QString::fromUtf8("E\u0301M");
    // This letter takes two UTF-16 units, so taking one QChar would leave half a character.
    QTest::newRow("beyond BMP") << QString::fromUtf8("\U0001D400bc") << QString::fromUtf8("\U0001D400B");
}

void DesignLogicTest::initials() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(avatarInitials(name), expected);
}

void DesignLogicTest::ages_data() {
    QTest::addColumn<qlonglong>("seconds");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<int>("unit");
    QTest::newRow("59 s") << 59LL << 59LL << int(AgeUnit::seconds);
    QTest::newRow("89 min") << 89LL * 60 << 89LL << int(AgeUnit::minutes);
    // Minutes run on to 89, and hours begin at 90 minutes. The value is cut, not rounded: 1.5
    // hours gives 1.
    QTest::newRow("90 min") << 90LL * 60 << 1LL << int(AgeUnit::hours);
    QTest::newRow("47 h") << 47LL * 3600 << 47LL << int(AgeUnit::hours);
    // Hours likewise run on to 47, so a day count starts at 2 and 1 day is not shown.
    QTest::newRow("48 h") << 48LL * 3600 << 2LL << int(AgeUnit::days);
    // A time slightly ahead of the local clock gives a negative age, which becomes 0 seconds.
    QTest::newRow("future clamps") << -5LL << 0LL << int(AgeUnit::seconds);
}

void DesignLogicTest::ages() {
    QFETCH(qlonglong, seconds);
    QFETCH(qlonglong, value);
    QFETCH(int, unit);
    const Age a = ageOf(seconds);
    QCOMPARE(a.value, value);
    QCOMPARE(int(a.unit), unit);
}

void DesignLogicTest::tokensLerp() {
    const WalletTokens d = WalletTokens::dark();
    const WalletTokens l = WalletTokens::light();
    // Without a target the blend returns its own colours, whatever the position.
    QCOMPARE(d.lerp(nullptr, 0.5).bg, d.bg);
    // Halves round up: red goes from 8 to 247, whose middle 127.5 becomes 128 (0x80), and the
    // alpha of accentSoft goes from 36 to 31, whose middle 33.5 becomes 34 (0x22).
    const WalletTokens m = d.lerp(&l, 0.5);
    // bg FF08080A -> FFF7F7F8: the middle of each channel.
    QCOMPARE(m.bg, QColor(0x80, 0x80, 0x81));
    QCOMPARE(m.radiusLg, 14.0);
    QCOMPARE(m.radiusSm, 8.0);
    QCOMPARE(m.controlHeight, 48.0);
    QCOMPARE(m.fontMono, QString("JetBrainsMonoNL"));
    // Alpha blends too: accentSoft 0x24 -> 0x1F.
    QCOMPARE(m.accentSoft.alpha(), 0x22);
    // The desktop palette switches at the midpoint instead of blending.
    QCOMPARE(&switchPalette(d, &l, 0.49), &d);
    // The addresses are compared because switchPalette returns a reference to one of the palettes
    // passed in, not a copy; the chosen palette must outlive its use. The midpoint itself already
    // belongs to the target.
    QCOMPARE(&switchPalette(d, &l, 0.5), &l);
    // The type is spelled out because a bare nullptr gives the compiler nothing to deduce it from.
    // Without a target the current palette stays, even past the midpoint.
    QCOMPARE(&switchPalette<WalletTokens>(d, nullptr, 0.9), &d);
    QCOMPARE(reachAddress("203.0.113.7", 3415), QString("http://203.0.113.7:3415"));
    // Without a host there is no address at all, rather than one that holds only a port.
    QCOMPARE(reachAddress("", 3415), QString());
    // A notice's title and text as one: no ".." or "?." where the title ends its sentence.
    QCOMPARE(joinSentences("Use relay.b on this device?", "On one server…"),
             QString("Use relay.b on this device? On one server…"));
    QCOMPARE(joinSentences("Port 7413 is used by another program.", "Close it."),
             QString("Port 7413 is used by another program. Close it."));
    QCOMPARE(joinSentences("Node stopped", "Restart it."), QString("Node stopped. Restart it."));
    // Full-width punctuation ends a sentence too, and no space follows it.
    QCOMPARE(joinSentences(QString::fromUtf8("要使用吗？"), QString::fromUtf8("同一服务器。")),
             QString::fromUtf8("要使用吗？同一服务器。"));
    // With one side empty the other comes back alone, without an added full stop or space.
    QCOMPARE(joinSentences("Title", ""), QString("Title"));
    QCOMPARE(joinSentences("", "Text"), QString("Text"));
}

void DesignLogicTest::qrModules() {
    auto small = encodeQr("abc");
    QVERIFY(small.has_value());
    QCOMPARE(small->version, 1);  // level H holds 7 bytes in version 1
    // A symbol is 17 + 4 x version modules wide, so version 1 gives 21 and its last index is 20.
    QCOMPARE(small->width, 21);
    // The three finder patterns: dark corners, light separator.
    QVERIFY(small->at(0, 0) && small->at(20, 0) && small->at(0, 20));
    // The top left finder pattern covers 0 to 6 in both directions, so (7, 7) is the corner of the
    // light border around it. The lower right corner has no finder pattern and is not checked.
    QVERIFY(!small->at(7, 7));
    auto longer = encodeQr(QByteArray(100, 'x'));
    QVERIFY(longer.has_value());
    // The exact version is left open; the width must still follow from it.
    QVERIFY(longer->version > small->version);
    QCOMPARE(longer->width, 17 + 4 * longer->version);
    auto tooLong = encodeQr(QByteArray(4000, 'x'));  // beyond version 40 at level H
    QVERIFY(!tooLong.has_value());
    // Reaches the ERANGE branch of encodeQr, which sets too much data apart from other failures.
    QCOMPARE(tooLong.error(), QrError::tooLong);
}

void DesignLogicTest::formReadingOrder_data() {
    QTest::addColumn<QList<QRectF>>("fields");
    // Holds indices into fields in the order they are visited, not the rank of each field: 1, 2, 0
    // means that the second field comes first.
    QTest::addColumn<QList<int>>("order");
    const double h = 40;
    // Declared out of order: the second field stands above the first.
    QTest::newRow("column") << QList<QRectF>{{0, 100, 200, h}, {0, 0, 200, h}, {0, 50, 200, h}} << QList<int>{1, 2, 0};
    // Two fields on one line with tops 15 apart (under half of 40): left first.
    QTest::newRow("one line") << QList<QRectF>{{220, 15, 200, h}, {0, 0, 200, h}, {0, 80, 200, h}}
                              << QList<int>{1, 0, 2};
    // Tops 21 apart count as two lines even when the lower one is further left.
    QTest::newRow("two lines") << QList<QRectF>{{220, 0, 200, h}, {0, 21, 200, h}} << QList<int>{0, 1};
}

void DesignLogicTest::formReadingOrder() {
    QFETCH(QList<QRectF>, fields);
    QFETCH(QList<int>, order);
    const std::vector<QRectF> v(fields.begin(), fields.end());
    const std::vector<int> got = readingOrder(v);
    QCOMPARE(QList<int>(got.begin(), got.end()), order);
    // Enter walks the order and submits (-1) after the last field.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) QCOMPARE(nextField(v, order[i]), order[i + 1]);
    QCOMPARE(nextField(v, order.last()), -1);
    // An index outside the list is never found in the order, so it is not used to read a field.
    QCOMPARE(nextField(v, 99), -1);  // a field the form does not know submits
}

// Days near the start share height 1 because 2879 is taken off the minutes. Two days after the
// first day there are 2749 minutes, still 1; three days after it there are 4189, which gives 1310.
void DesignLogicTest::startDates() {
    const QDate first = mainnetFirstDay();
    QCOMPARE(first, QDate(2019, 9, 3));
    // The chain's first days are clamped to block 1.
    QCOMPARE(mainnetHeightForDate(first), 1LL);
    // One day later: 1567555200 - 1567476608 = 78592 s = 1309 min, less 2879: still 1.
    QCOMPARE(mainnetHeightForDate(QDate(2019, 9, 4)), 1LL);
    // 2020-01-01 00:00 UTC = 1577836800: (1577836800 - 1567476608) / 60 - 2879 = 169790.
    QCOMPARE(mainnetHeightForDate(QDate(2020, 1, 1)), 169790LL);
    // A fixed day keeps the results independent of the clock of the machine that runs the test.
    const QDate today(2026, 12, 17);
    QCOMPARE(clampDay(QDate(2019, 1, 1), first, today), first);
    QCOMPARE(clampDay(QDate(2030, 1, 1), first, today), today);
    // A default QDate is invalid and goes to the first day, not the last.
    QCOMPARE(clampDay(QDate(), first, today), first);
    QCOMPARE(clampDay(QDate(2021, 5, 5), first, today), QDate(2021, 5, 5));
}

void DesignLogicTest::sparklinePoints_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<QPointF>>("points");
    // A 100 x 42 box with one pixel kept clear: y runs from 41 (lowest) to 1 (highest).
    QTest::newRow("none") << QList<double>{} << QList<QPointF>{};
    // A single value still gives two points, so that there is a line to draw.
    QTest::newRow("one: across the middle") << QList<double>{7} << QList<QPointF>{{0, 21}, {100, 21}};
    // The height follows the share of the range: 5 lies halfway from 0 to 10, so y is 41 - 0.5 x
    // 40 = 21.
    QTest::newRow("rising") << QList<double>{0, 5, 10} << QList<QPointF>{{0, 41}, {50, 21}, {100, 1}};
    // Only the place between lowest and highest matters, not the sign: -2 is the highest here and
    // lands at the top.
    QTest::newRow("falling, negative") << QList<double>{-2, -4} << QList<QPointF>{{0, 1}, {100, 41}};
    // Equal values span lo - 1 to hi + 1: the middle, not the top.
    QTest::newRow("equal") << QList<double>{3, 3, 3, 3}
                           << QList<QPointF>{{0, 21}, {100.0 / 3, 21}, {200.0 / 3, 21}, {100, 21}};
}

void DesignLogicTest::sparklinePoints() {
    QFETCH(QList<double>, values);
    QFETCH(QList<QPointF>, points);
    // The box is 100 wide and 42 high, with 1 kept clear at the top and bottom; x uses the full
    // width.
    const auto got = korvo::design::sparklinePoints(std::vector<double>(values.begin(), values.end()), 100, 42, 1);
    QCOMPARE(QList<QPointF>(got.begin(), got.end()), points);
}

void DesignLogicTest::heartbeatStretchesAcrossOnly() {
    // x on a 0 to 700 scale takes the width; y stays in units from the top.
    const auto narrow = heartbeatPoints(350, 1);
    // Twice the 700 of the scale doubles x, while y follows only the second argument: 13 units
    // become 19.5 pixels.
    const auto wide = heartbeatPoints(1400, 1.5);
    QCOMPARE(narrow.size(), std::size_t(11));
    QCOMPARE(narrow.front(), QPointF(0, 13));
    QCOMPARE(narrow[2], QPointF(78, 4));  // (156, 4)
    QCOMPARE(narrow.back(), QPointF(350, 13));
    QCOMPARE(wide[3], QPointF(328, 33));  // (164, 22) at 1.5 pixels a unit
    QCOMPARE(wide.back(), QPointF(1400, 19.5));
}

void DesignLogicTest::fitFontSizeTakesTheFirstThatFits_data() {
    QTest::addColumn<double>("maxWidth");
    QTest::addColumn<double>("extra");
    QTest::addColumn<double>("size");
    // The text is 10 pixels wide per point of size: 440 at 44, 280 at 28, 220 at 22.
    QTest::newRow("room for the largest") << 600.0 << 60.0 << 44.0;
    QTest::newRow("exactly the largest") << 500.0 << 60.0 << 44.0;
    // 440 + 61 = 501 is one pixel too wide, so the next size is tried: 280 + 61 = 341 fits.
    QTest::newRow("the reserve pushes it down") << 500.0 << 61.0 << 28.0;
    QTest::newRow("the smallest") << 300.0 << 60.0 << 22.0;
    // Even 220 + 60 is too wide for 100, yet the last size is returned, so the caller always gets
    // a size and must deal with the overflow itself.
    QTest::newRow("nothing fits: the last") << 100.0 << 60.0 << 22.0;
}

void DesignLogicTest::fitFontSizeTakesTheFirstThatFits() {
    QFETCH(double, maxWidth);
    QFETCH(double, extra);
    QFETCH(double, size);
    // Sizes go from largest to smallest, since the first that fits wins; the other way round would
    // pick 22 wherever it fits.
    QCOMPARE(fitFontSize({44, 28, 22}, maxWidth, extra, [](double s) { return 10 * s; }), size);
}

void DesignLogicTest::blurSpreadsAndKeepsTheInk() {
    // The 5 x 5 square sits in the middle with 18 clear pixels on each side, room for the blur to
    // spread without losing ink at the border.
    QImage image(41, 41, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 18; y <= 22; ++y)
        for (int x = 18; x <= 22; ++x) image.setPixel(x, y, qRgba(255, 0, 0, 255));
    // Ink is the sum of all alpha values: 25 opaque pixels of 255 make 6375 before the blur.
    auto ink = [](const QImage& i) {
        long long sum = 0;
        for (int y = 0; y < i.height(); ++y)
            for (int x = 0; x < i.width(); ++x) sum += qAlpha(i.pixel(x, y));
        return sum;
    };
    const long long before = ink(image);
    blurImage(image, 4);
    // Spread well past the square, faint at its old edge, the total kept.
    QVERIFY(qAlpha(image.pixel(20, 20)) < 255);
    // Six pixels beyond the square's last column, 22, some colour must have arrived.
    QVERIFY(qAlpha(image.pixel(28, 20)) > 0);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // The total may shift by less than 6375 / 50 = 127, which leaves room for the rounding of each
    // pixel.
    QVERIFY(std::abs(ink(image) - before) < before / 50);
    // A premultiplied channel cannot exceed its alpha; red above it would mean that the channels
    // were not blurred alike.
    QVERIFY(qRed(image.pixel(26, 20)) <= qAlpha(image.pixel(26, 20)));  // still premultiplied
}

// Creates the application object before the slots run, which the font measurements need. The moc
// file comes after the class because that class is declared in this source file and not in a
// header.
QTEST_MAIN(DesignLogicTest)
#include "design_logic_test.moc"

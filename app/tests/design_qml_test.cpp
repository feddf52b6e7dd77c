// Loads every QML file of the design module, and the gallery at every scale in
// both themes, and fails on any QML warning. Also checks a few layouts that
// only the views know (wrap row, seed grid, onboarding frame, dialog width).
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "chart_painters.hpp"
#include "design_text.hpp"
#include "desk_selectable.hpp"
#include "draw.hpp"
#include "fonts.hpp"
#include "gallery.hpp"
#include "grid.hpp"
#include "http_reach_notice.hpp"
#include "l10n/app_localizations.h"
#include "l10n/locale_format.h"
#include "log/app_log.hpp"
#include "password_hint.hpp"
#include "theme.hpp"

namespace {
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

// A component made from QML text with the design module imported.
std::unique_ptr<QObject> make(QQmlEngine& engine, const QByteArray& qml, const char* name) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(qml, QUrl(QStringLiteral("qrc:/test/%1.qml").arg(QLatin1String(name))));
    std::unique_ptr<QObject> o(c.create());
    if (!o) qWarning("%s", qPrintable(c.errorString()));
    return o;
}

void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg) g_warnings.append(msg);
    if (g_previous) g_previous(type, ctx, msg);
}
}  // namespace

class DesignQmlTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(collect); }
    void init() { g_warnings.clear(); }
    void cleanup() { QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n'))); }

    void everyFileLoads_data();
    void everyFileLoads();
    void galleryLoads_data();
    void galleryLoads();
    void viewLayouts_data();
    void viewLayouts();
    void dialogWidth();
    void scaleAndThemeRebind();
    void themeColoursMatchThePalette();
    void styledTextEscapes();
    void selectShowsTheValueAndReportsPicks();
    void windowGlyphsSitInTheMiddleHalf();
    void dialogsAreCountedAndCloseTogether();
    void exactAmountTipReadsTheCatalogue();
    void aCopyAsksARefusingClipboardOnceMore_data();
    void aCopyAsksARefusingClipboardOnceMore();
    void aSegmentsTooltipShowsOnHoverAlsoWhileItIsOff();
    void aChosenStartDateTellsTheBlockTheScanStartsFrom();
    void aDialogsCloseButtonIsNamedUnlessItsOwnerNamesIt();
    void passwordHintCountsAtOnceAndEstimatesAfterAPause();
    void passwordHintSpeaksTheCataloguesLanguage();
    void passwordHintMakesItsEstimatorOnlyWhenAHintIsShown();
    void reachNoticeReadsAtStartAndNamesEachAnswer();
    void selectionRunsAcrossBlocksAndSkipsNoSelect();
    void figureFacesHaveEvenDigitsASlashedZeroAndNoAlternates();
    void theQrIconAndAQrCodeAreDrawnApart();
    void theGridFieldInksAsAPainterDrawsItsLines();
    void theGridFieldInksAsAPainterDrawsItsLines_data();
    void aNoticeWithoutATitleHasNoEmptyTitleRow();
    void aPageFooterKeepsThePageGutters();
    void centredWordmarkStandsOnTheMiddle();
    void aTipStandsBelowItsButtonUnlessTheWindowEnds();
    void aSelectsListOpensAboveAFieldAtTheWindowsFoot();
    void theUnlockCardsLinksShareOneCentredLine();
    void chartsInkWhereTheyShould();
    void aTextFitsItsWidthByTheSizesTried();
    void aSettingsRowWrapsItsWordsAtSpacesForItsFinalWidth();
    void aControlBackFromBelowItsWordsTakesItsOwnWidthAgain();
    void everyHelpPictureDrawsInTheThemesColours_data();
    void everyHelpPictureDrawsInTheThemesColours();
};

void DesignQmlTest::everyFileLoads_data() {
    QTest::addColumn<QString>("name");
    QDirIterator it(QStringLiteral(":/qt/qml/Korvo/Design"), {QStringLiteral("*.qml")});
    QStringList names;
    while (it.hasNext()) names.append(QFileInfo(it.next()).baseName());
    names.sort();
    QVERIFY(names.size() > 40);
    for (const QString& n : names) QTest::newRow(qPrintable(n)) << n;
}

void DesignQmlTest::everyFileLoads() {
    QFETCH(QString, name);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(
        QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
                       "Window { width: 800; height: 600; visible: true\n %1 }\n")
            .arg(name == QLatin1String("Theme") ? QStringLiteral("Item { property color c: Theme.accent }")
                 : name == QLatin1String("DeskModalWatch")
                     ? QStringLiteral("Item { property int n: DeskModalWatch.count }")
                 : name == QLatin1String("DeskTipWatch") ? QStringLiteral("Item { property int n: DeskTipWatch.count }")
                 : name == QLatin1String("DeskSelectionTexts")
                     ? QStringLiteral("Item { property string t: DeskSelectionTexts.copy }")
                 : name == QLatin1String("DeskStepBacks")
                     ? QStringLiteral("Item { property bool b: DeskStepBacks.tryStepBack() }")
                     : name + QStringLiteral(" { }"))
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/test/%1.qml").arg(name)));
    std::unique_ptr<QObject> o(c.create());
    QVERIFY2(o, qPrintable(c.errorString()));
    auto* w = qobject_cast<QQuickWindow*>(o.get());
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
}

void DesignQmlTest::galleryLoads_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("dark");
    for (int p : {90, 100, 110, 125, 150})
        for (bool d : {true, false}) QTest::addRow("%d %s", p, d ? "dark" : "light") << p << d;
}

void DesignQmlTest::galleryLoads() {
    QFETCH(int, percent);
    QFETCH(bool, dark);
    QQmlApplicationEngine engine;
    GalleryOptions opt;
    opt.percent = percent;
    opt.dark = dark;
    QQuickWindow* w = loadGalleryPage(engine, opt);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The gallery grows with the scale.
    QTRY_COMPARE(w->width(), qRound(1760 * percent / 100.0 * 1.0625));
}

void DesignQmlTest::viewLayouts_data() {
    QTest::addColumn<QString>("qml");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
    // The wrap row: a 200-wide control, gap 24, minimum words 160 (at 100 % each
    // is 1.0625 times that): 384 of room plus the row's 2 x 20 insets.
    const QString row = QStringLiteral(
        "ESetRow { title: 'x'; wrap: true; width: Theme.px(20) * 2 + %1;"
        " control: Item { implicitWidth: Theme.px(200); implicitHeight: 10 } }");
    QTest::newRow("wrap row 384 stays") << row.arg("Theme.px(24) + Theme.px(160) + Theme.px(200)") << "wrapped"
                                        << QVariant(false);
    QTest::newRow("wrap row one less wraps")
        << row.arg("Theme.px(24) + Theme.px(160) + Theme.px(200) - 1") << "wrapped" << QVariant(true);
    QTest::newRow("seed grid 509") << "ESeedGrid { width: 509 }"
                                   << "columns" << QVariant(2);
    QTest::newRow("seed grid 510") << "ESeedGrid { width: 510 }"
                                   << "columns" << QVariant(4);
    QTest::newRow("onboarding 807") << "EOnbFrame { width: 807; height: 400 }"
                                    << "wide" << QVariant(false);
    QTest::newRow("onboarding 808") << "EOnbFrame { width: 808; height: 400 }"
                                    << "wide" << QVariant(true);
    QTest::newRow("page 599") << "EPage { width: 599; height: 300 }"
                              << "gutter" << QVariant(17);
    QTest::newRow("page 600") << "EPage { width: 600; height: 300 }"
                              << "gutter" << QVariant(34);
    QTest::newRow("server row 445 no name") << "ServerRow { width: 445; name: 'n' }"
                                            << "showName" << QVariant(false);
    QTest::newRow("server row 446 name") << "ServerRow { width: 446; name: 'n' }"
                                         << "showName" << QVariant(true);
    QTest::newRow("server row empty name") << "ServerRow { width: 600; name: '' }"
                                           << "showName" << QVariant(false);
    QTest::newRow("server row 509 no version") << "ServerRow { width: 509 }"
                                               << "showVersion" << QVariant(false);
    QTest::newRow("tor chip without way") << "TorChip { }"
                                          << "width" << QVariant(0.0);
    QTest::newRow("flag outside list") << "LanguageFlag { code: 'fr' }"
                                       << "width" << QVariant(0.0);
    QTest::newRow("mark 324 is 281 wide") << "MuraMark { markHeight: 324 / 1.0625 }"
                                          << "width" << QVariant(281.0);
    QTest::newRow("spinner default 16") << "ESpinner { }"
                                        << "width" << QVariant(17.0);  // 16 x 1.0625 rounded
    QTest::newRow("wordmark small") << "BrandWordmark { size: 12 }"
                                    << "_sub" << QVariant(9.0);
    QTest::newRow("wordmark large") << "BrandWordmark { size: 30 }"
                                    << "_sub" << QVariant(15.0);
    QTest::newRow("node card nothing of the network") << "NodeCard { networkLine: '\u2013' }"
                                                      << "showsNetwork" << QVariant(false);
    QTest::newRow("node card network line") << "NodeCard { networkLine: 'Nodes agree' }"
                                            << "showsNetwork" << QVariant(true);
    QTest::newRow("help art 320") << "HelpArt { artWidth: 320 / 1.0625; name: 'backup' }"
                                  << "height" << QVariant(192.0);
}

void DesignQmlTest::viewLayouts() {
    QFETCH(QString, qml);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    QQmlEngine engine;
    auto o = make(engine, ("import QtQuick\nimport Korvo.Design\n" + qml).toUtf8(), "layout");
    QVERIFY(o);
    const QVariant got = o->property(qPrintable(property));
    QVERIFY2(got.isValid(), qPrintable(property));
    if (expected.typeId() == QMetaType::Double)
        QCOMPARE(got.toDouble(), expected.toDouble());
    else
        QCOMPARE(got, expected);
}

void DesignQmlTest::dialogWidth() {
    QQmlEngine engine;
    auto o = make(engine,
                  "import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
                  "Window { width: 1400; height: 900; visible: true\n"
                  "  property alias a: a; property alias b: b\n"
                  "  EDialog { id: a }\n  EDialog { id: b; maxWidth: 640; closable: false } }\n",
                  "dialog");
    QVERIFY(o);
    auto* a = o->property("a").value<QObject*>();
    auto* b = o->property("b").value<QObject*>();
    QCOMPARE(a->property("width").toDouble(), 510.0);  // 480 at 100 %
    QCOMPARE(b->property("width").toDouble(), 680.0);
    // Without closable there is no close button and Esc is not a close policy.
    QCOMPARE(b->property("closePolicy").toInt(), 0);
}

void DesignQmlTest::scaleAndThemeRebind() {
    // Sizes and colours follow a change of scale or brightness made after creation.
    QQmlEngine engine;
    auto o = make(engine,
                  "import QtQuick\nimport Korvo.Design\n"
                  "Item { property alias s: s; property alias t: t\n"
                  "  ESpinner { id: s }\n  EText { id: t; role: 'caption' } }\n",
                  "rebind");
    QVERIFY(o);
    auto* s = o->property("s").value<QObject*>();
    auto* t = o->property("t").value<QObject*>();
    QCOMPARE(s->property("width").toDouble(), 17.0);  // 16 at 100 %
    QCOMPARE(t->property("color").value<QColor>(), QColor::fromRgba(0xFF8A8A94));
    QObject* theme = engine.singletonInstance<QObject*>(qmlTypeId("Korvo.Design", 1, 0, "DeskTheme"));
    QVERIFY(theme);
    theme->setProperty("percent", 150);
    theme->setProperty("dark", false);
    QCOMPARE(s->property("width").toDouble(), 26.0);  // 16 x 1.59375 = 25.5, rounded up
    QCOMPARE(t->property("color").value<QColor>(), QColor::fromRgba(0xFF6B6B75));
    QCOMPARE(t->property("font").value<QFont>().pixelSize(), qRound(12 * 1.59375));
}

void DesignQmlTest::themeColoursMatchThePalette() {
    // Views bind to the Theme singleton: each of its colours is the palette's, in both brightnesses.
    QQmlEngine engine;
    auto o = make(engine, "import QtQuick\nimport Korvo.Design\nQtObject { property QtObject th: Theme }\n", "palette");
    QVERIFY(o);
    auto* th = o->property("th").value<QObject*>();
    QObject* desk = engine.singletonInstance<QObject*>(qmlTypeId("Korvo.Design", 1, 0, "DeskTheme"));
    QVERIFY(th && desk);
    for (bool dark : {true, false}) {
        desk->setProperty("dark", dark);
        const QMetaObject* mo = desk->metaObject();
        int colours = 0;
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (p.metaType().id() != QMetaType::QColor) continue;
            ++colours;
            QVERIFY2(th->property(p.name()).isValid(), p.name());
            QCOMPARE(th->property(p.name()).value<QColor>(), p.read(desk).value<QColor>());
        }
        QVERIFY(colours > 0);
    }
}

void DesignQmlTest::styledTextEscapes() {
    // Addresses, names and labels are outside input: markup in them stays text.
    DesignText d;
    QCOMPARE(d.span("<b>a&b</b>", QColor::fromRgba(0xFF8AD98A), true),
             QString("<b><font color=\"#ff8ad98a\">&lt;b&gt;a&amp;b&lt;/b&gt;</font></b>"));
    QCOMPARE(d.blockHeadHtml("<img src=x>", QColor(Qt::yellow)), QString("&lt;img src=x&gt;"));
    const QString full = d.fullAddressHtml("abcdefghijklmno<i>@relay", 26, QColor(Qt::yellow), QColor(Qt::gray));
    QVERIFY(!full.contains("<i>"));
    QVERIFY(full.contains("&lt;i&gt;"));
}

namespace {
// The number of distinct advances of the ten digits in a face.
int digitWidths(const QString& family) {
    QFont font(family);
    font.setPixelSize(40);
    const QFontMetricsF metrics(font);
    QSet<qreal> widths;
    for (char16_t c = u'0'; c <= u'9'; ++c) widths.insert(metrics.horizontalAdvance(QChar(c)));
    return int(widths.size());
}

// The glyphs a face shapes a text into (contextual alternates applied).
QList<quint32> shaped(const QString& family, const QString& text) {
    QTextLayout layout(text, QFont(family));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    for (const QGlyphRun& run : layout.glyphRuns()) glyphs += run.glyphIndexes();
    return glyphs;
}
}  // namespace

void DesignQmlTest::figureFacesHaveEvenDigitsASlashedZeroAndNoAlternates() {
    QVERIFY2(loadDesignFonts(), "fonts missing: run scripts/setup");
    const DeskTheme theme;
    QCOMPARE(theme.figures(), QStringLiteral("Montserrat Figures"));
    QCOMPARE(theme.mono(), QStringLiteral("JetBrains Mono Figures"));
    // Amounts in the figure face keep their width as digits change; the
    // display face's own digits are proportional.
    QCOMPARE(digitWidths(theme.figures()), 1);
    QVERIFY(digitWidths(theme.display()) > 1);
    QCOMPARE(digitWidths(theme.mono()), 1);
    // The mono face's zero is another glyph than the original's (the slashed one).
    const QRawFont mono = QRawFont::fromFont(QFont(theme.mono()));
    // The original face, which the application leaves out beside its figure face.
    QVERIFY(QFontDatabase::addApplicationFont(QDir(designFontDir()).filePath("JetBrainsMono-Regular.ttf")) >= 0);
    const QRawFont original = QRawFont::fromFont(QFont(QStringLiteral("JetBrains Mono")));
    QCOMPARE(original.familyName(), QStringLiteral("JetBrains Mono"));
    QVERIFY(mono.glyphIndexesForString(QStringLiteral("0")) != original.glyphIndexesForString(QStringLiteral("0")));
    // "->" and "!=" stay the characters typed in the mono face, where the
    // original joins them.
    for (const QString& text : {QStringLiteral("->"), QStringLiteral("!=")}) {
        QCOMPARE(shaped(theme.mono(), text), mono.glyphIndexesForString(text));
        QVERIFY(shaped(QStringLiteral("JetBrains Mono"), text) != original.glyphIndexesForString(text));
    }
}

QTEST_MAIN(DesignQmlTest)
// The icon "qr" (a button's small glyph) and the QR code of a text are two
// kinds: the glyph is drawn without a text, the code from its text.
void DesignQmlTest::theQrIconAndAQrCodeAreDrawnApart() {
    const auto inked = [](const char* kind, const char* text) {
        EDraw d;
        d.setKind(QString::fromLatin1(kind));
        d.setText(QString::fromLatin1(text));
        d.setColor(Qt::black);
        d.setSize(QSizeF(48, 48));
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        d.paint(&p);
        p.end();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
        return n;
    };
    QVERIFY2(inked("qr", "") > 0, "the qr icon draws nothing");
    QVERIFY2(inked("qr-code", "mura") > 0, "the QR code of a text draws nothing");
}

// The grid field's strips cover the device pixels a painter's antialiased
// one-unit lines cover, in the same shade: every pixel of both pictures
// within a step of 3 in 255, at one and two device pixels per unit.
void DesignQmlTest::theGridFieldInksAsAPainterDrawsItsLines_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("cell");
    QTest::addColumn<double>("dpr");
    QTest::newRow("hero field") << 160.0 << 100.0 << 32.0 << 1.0;
    QTest::newRow("tile of sixths") << 58.0 << 58.0 << 58.0 / 6 << 1.0;
    QTest::newRow("hero field, two pixels a unit") << 160.0 << 100.0 << 32.0 << 2.0;
    QTest::newRow("tile, one and a half") << 58.0 << 58.0 << 58.0 / 6 << 1.5;
}

void DesignQmlTest::theGridFieldInksAsAPainterDrawsItsLines() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, cell);
    QFETCH(double, dpr);
    const QColor color(120, 200, 255, 230);
    const QSize pixels(int(std::ceil(width * dpr)), int(std::ceil(height * dpr)));
    // The painter's field: lines every cell, a radial shade from the corner.
    QImage painter(pixels, QImage::Format_ARGB32_Premultiplied);
    painter.fill(Qt::transparent);
    {
        QPainter p(&painter);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        QRadialGradient g(QPointF(0, 0), 0.9 * std::max(width, height));
        g.setColorAt(0, color);
        QColor end = color;
        end.setAlpha(0);
        g.setColorAt(1, end);
        p.setPen(QPen(QBrush(g), 1));
        for (double x = cell; x < width; x += cell) p.drawLine(QPointF(x, 0), QPointF(x, height));
        for (double y = cell; y < height; y += cell) p.drawLine(QPointF(0, y), QPointF(width, y));
    }
    // The strips, each two triangles of an axis-aligned band, laid over one
    // another in order with the shade taken linearly along them.
    const QVector<EGrid::Vertex> v = EGrid::strips(width, height, cell, color, dpr);
    QCOMPARE(v.size() % 6, 0);
    QVERIFY(!v.isEmpty());
    std::vector<double> alpha(std::size_t(pixels.width()) * pixels.height(), 0.0);
    for (qsizetype i = 0; i < v.size(); i += 6) {
        const EGrid::Vertex& a = v[i];
        const EGrid::Vertex& f = v[i + 4];
        const bool vertical = (v[i + 1].y == a.y);
        for (int py = int(std::floor(a.y * dpr)); py < int(std::ceil(f.y * dpr)); ++py) {
            for (int px = int(std::floor(a.x * dpr)); px < int(std::ceil(f.x * dpr)); ++px) {
                const double cx = (px + 0.5) / dpr;
                const double cy = (py + 0.5) / dpr;
                if (cx < a.x || cx >= f.x || cy < a.y || cy >= f.y || px >= pixels.width() || py >= pixels.height())
                    continue;
                const double t = vertical ? (cy - a.y) / (f.y - a.y) : (cx - a.x) / (f.x - a.x);
                const double shade = ((1 - t) * a.a + t * f.a) / 255.0;
                double& to = alpha[std::size_t(py) * pixels.width() + px];
                to = shade + to * (1 - shade);
            }
        }
    }
    int worst = 0;
    QPoint at;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const int d = std::abs(qAlpha(painter.pixel(x, y)) -
                                   int(std::lround(255 * alpha[std::size_t(y) * pixels.width() + x])));
            if (d > worst) worst = d, at = QPoint(x, y);
        }
    QVERIFY2(worst <= 3, qPrintable(QStringLiteral("alpha %1 apart at %2,%3").arg(worst).arg(at.x()).arg(at.y())));
}

#include "design_qml_test.moc"

namespace {
QImage painted(QQuickPaintedItem& item, QSize size) {
    item.setSize(QSizeF(size));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    item.paint(&p);
    p.end();
    return image;
}
}  // namespace

void DesignQmlTest::chartsInkWhereTheyShould() {
    SparklinePainter spark;
    spark.setColor(Qt::black);
    const QSize box(60, 30);
    // Equal values: the line in the middle (y 15), the faint area under it, nothing above.
    spark.setValues({3, 3, 3});
    QImage image = painted(spark, box);
    QCOMPARE(qAlpha(image.pixel(30, 15)), 255);
    QVERIFY(std::abs(qAlpha(image.pixel(30, 25)) - 31) <= 2);  // 12 %
    QCOMPARE(qAlpha(image.pixel(30, 5)), 0);
    // One value: a line across the middle at 40 %, no area.
    spark.setValues({3});
    image = painted(spark, box);
    QVERIFY(std::abs(qAlpha(image.pixel(30, 15)) - 102) <= 2);
    QCOMPARE(qAlpha(image.pixel(30, 25)), 0);
    // Rising values: the line meets the top at the right.
    spark.setValues({0, 10});
    image = painted(spark, box);
    QVERIFY(qAlpha(image.pixel(58, 1)) > 128);
    QCOMPARE(qAlpha(image.pixel(2, 1)), 0);
    spark.setValues({});
    image = painted(spark, box);
    QCOMPARE(qAlpha(image.pixel(30, 15)), 0);

    // The trace: the thin line on its flat part at 13, the glow around it
    // fainter than the glow's 45 %, the beat rising at 156 of 700.
    HeartbeatPainter trace;
    trace.setColor(Qt::black);
    image = painted(trace, QSize(350, 26));
    QVERIFY(qAlpha(image.pixel(20, 13)) > 150);
    const int glow = qAlpha(image.pixel(20, 18));
    QVERIFY2(glow > 0 && glow < 115, qPrintable(QString::number(glow)));
    QVERIFY(qAlpha(image.pixel(78, 5)) > 100);  // (156, 4) at half the width
}

void DesignQmlTest::aTextFitsItsWidthByTheSizesTried() {
    QVERIFY(loadDesignFonts());
    DesignText t;
    QFont font(QStringLiteral("Montserrat"));
    font.setPixelSize(44);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.32);
    const QString amount = QStringLiteral("87,654,321.4321");
    auto width = [&](int px) {
        QFont f(font);
        f.setPixelSize(px);
        f.setLetterSpacing(QFont::AbsoluteSpacing, -0.03 * px);
        return QFontMetricsF(f).horizontalAdvance(amount);
    };
    const QVariantList sizes{44, 28, 22};
    // Each size is tried with its own letter spacing and the reserve counted.
    QCOMPARE(t.fitFontSize(amount, font, sizes, 1, width(44) + 50, 50), 44.0);
    QCOMPARE(t.fitFontSize(amount, font, sizes, 1, width(44) + 49, 50), 28.0);
    QCOMPARE(t.fitFontSize(amount, font, sizes, 1, width(22) + 50, 50), 22.0);
    QCOMPARE(t.fitFontSize(amount, font, sizes, 1, 10, 50), 22.0);
    // The scale makes pixels of the sizes: at 1.5 the 28 is 42 pixels.
    QCOMPARE(t.fitFontSize(amount, font, sizes, 1.5, width(42) + 50, 50), 28.0);
}

void DesignQmlTest::selectShowsTheValueAndReportsPicks() {
    QQmlEngine engine;
    auto o = make(engine,
                  "import QtQuick\nimport Korvo.Design\n"
                  "ESelect { property var got: []; value: 'b'; label: 'L';"
                  " items: [{value: 'a', label: 'A'}, {value: 'b', label: 'B', line: '/home/x', middle: true}];"
                  " onPicked: (v) => got = got.concat([v]) }",
                  "select");
    QVERIFY(o);
    QCOMPARE(o->property("current").toInt(), 1);
    // Picking the shown value reports nothing; another one reports it, and the
    // select keeps showing the old value until the owner passes the new one in.
    QMetaObject::invokeMethod(o.get(), "_pick", Q_ARG(QVariant, 1));
    QMetaObject::invokeMethod(o.get(), "_pick", Q_ARG(QVariant, 0));
    QCOMPARE(o->property("got").toStringList(), QStringList{QStringLiteral("a")});
    QCOMPARE(o->property("current").toInt(), 1);
    o->setProperty("value", QStringLiteral("zzz"));
    QCOMPARE(o->property("current").toInt(), -1);  // an unknown value shows the first item
}

void DesignQmlTest::windowGlyphsSitInTheMiddleHalf() {
    // On a 16 canvas, inset, stroke 1.5: the glyph box runs from 4 to 12; the
    // square keeps half the stroke inside it.
    const QRectF max = windowGlyphPath(QStringLiteral("max"), 16, 1.5, true).boundingRect();
    QCOMPARE(max.left(), 4.75);
    QCOMPARE(max.top(), 4.75);
    QCOMPARE(max.right(), 11.25);
    QCOMPARE(max.bottom(), 11.25);
    const QRectF min = windowGlyphPath(QStringLiteral("min"), 16, 1.5, true).boundingRect();
    QCOMPARE(min.left(), 4.0);
    QCOMPARE(min.right(), 12.0);
    QCOMPARE(min.top(), 16 * 0.72);
    QCOMPARE(windowGlyphPath(QStringLiteral("close"), 16, 1.5, true).boundingRect(), QRectF(4, 4, 8, 8));
    QCOMPARE(windowGlyphPath(QStringLiteral("close"), 16, 1.5, false).boundingRect(), QRectF(0, 0, 16, 16));
    const QRectF restore = windowGlyphPath(QStringLiteral("restore"), 16, 1.5, true).boundingRect();
    QVERIFY(QRectF(4, 4, 8, 8).contains(restore));
    QVERIFY(windowGlyphPath(QStringLiteral("other"), 16, 1.5, true).isEmpty());
}

void DesignQmlTest::dialogsAreCountedAndCloseTogether() {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
        "Window { width: 800; height: 600; visible: true\n"
        " property int count: DeskModalWatch.count\n"
        " property alias a: a; property alias b: b\n"
        " function closeAll() { DeskModalWatch.closeAll() }\n"
        " EDialog { id: a; title: 'A' }\n EDialog { id: b; title: 'B' } }\n",
        QUrl(QStringLiteral("qrc:/test/count.qml")));
    std::unique_ptr<QObject> o(c.create());
    QVERIFY2(o, qPrintable(c.errorString()));
    QObject* a = o->property("a").value<QObject*>();
    QObject* b = o->property("b").value<QObject*>();
    QMetaObject::invokeMethod(a, "open");
    QMetaObject::invokeMethod(b, "open");
    QTRY_COMPARE(o->property("count").toInt(), 2);
    QMetaObject::invokeMethod(a, "close");
    QTRY_COMPARE(o->property("count").toInt(), 1);
    QMetaObject::invokeMethod(a, "open");
    QTRY_COMPARE(o->property("count").toInt(), 2);
    QMetaObject::invokeMethod(o.get(), "closeAll");
    QTRY_COMPARE(o->property("count").toInt(), 0);
    QTRY_VERIFY(!a->property("visible").toBool());
    QTRY_VERIFY(!b->property("visible").toBool());
}

void DesignQmlTest::exactAmountTipReadsTheCatalogue() {
    QQmlEngine engine;
    auto o = make(engine,
                  "import QtQuick\nimport Korvo.Design\nExactAmountTip { amount: 1; Item { width: 40; height: 20 } }\n",
                  "exact");
    QVERIFY(o);
    // Without a catalogue: English, all 8 decimals.
    QCOMPARE(o->property("tipText").toString(), QStringLiteral("Exact amount: 0.00000001 MURA"));
    auto catalogue = AppLocalizations::lookup(QStringLiteral("de"));
    QVERIFY(catalogue);
    o->setProperty("catalogue", QVariant::fromValue<QObject*>(catalogue->get()));
    o->setProperty("amount", 123456789012.0);
    QCOMPARE(o->property("tipText").toString(), QStringLiteral("Genauer Betrag: 1.234,56789012 MURA"));
    // A language switch gives the new catalogue's words and number format.
    QVERIFY((*catalogue)->setLanguage(QStringLiteral("pl")));
    QCOMPARE(o->property("tipText").toString(), QStringLiteral("Dokładna kwota: 1") +
                                                    QLocale(QStringLiteral("pl")).groupSeparator() +
                                                    QStringLiteral("234,56789012 MURA"));
    // With amounts hidden a tap shows nothing.
    auto* tap = o->findChild<QObject*>(QStringLiteral("exact-amount-tap"));
    QVERIFY(tap);
    QVERIFY(tap->property("enabled").toBool());
    o->setProperty("hidden", true);
    QVERIFY(!tap->property("enabled").toBool());
}

namespace {
// Another program that takes the clipboard back the first `times` times the
// button puts its text there; counts the button's tries.
struct ClipboardTaker {
    int times;
    int tries = 0;
    QMetaObject::Connection conn;
    explicit ClipboardTaker(int t) : times(t) {
        conn = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] {
            QClipboard* c = QGuiApplication::clipboard();
            if (c->text() == QStringLiteral("taken")) return;
            if (++tries <= times) c->setText(QStringLiteral("taken"));
        });
    }
    ~ClipboardTaker() { QObject::disconnect(conn); }
    ClipboardTaker(const ClipboardTaker&) = delete;
    ClipboardTaker& operator=(const ClipboardTaker&) = delete;
};
}  // namespace

void DesignQmlTest::aCopyAsksARefusingClipboardOnceMore_data() {
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("tries");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<int>("warnings");
    QTest::newRow("taken at once") << 0 << 1 << true << 0;
    QTest::newRow("refused once, copied on the second try") << 1 << 2 << true << 1;
    QTest::newRow("refused for good: two tries, no third") << 5 << 2 << false << 2;
}

void DesignQmlTest::aCopyAsksARefusingClipboardOnceMore() {
    QFETCH(int, refusals);
    QFETCH(int, tries);
    QFETCH(bool, copied);
    QFETCH(int, warnings);
    using korvo::app::platform::AppLog;
    using korvo::app::platform::LogLevel;
    using korvo::app::platform::MemoryLogSink;
    AppLog::reset();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QQmlEngine engine;
    auto window = make(engine,
                       "import QtQuick\nimport Korvo.Design\nWindow { width: 160; height: 120; visible: true\n"
                       "ECopyButton { objectName: \"copy\"; value: \"mura1qq\"; label: \"Copy\" } }\n",
                       "copy");
    QVERIFY(window);
    auto* o = window->findChild<QObject*>(QStringLiteral("copy"));
    QVERIFY(o);
    auto* feedback = o->findChild<QObject*>(QStringLiteral("copy-feedback"));
    QVERIFY(feedback);
    ClipboardTaker taker(refusals);
    QVERIFY(QMetaObject::invokeMethod(o, "clicked"));
    QTRY_VERIFY(o->property("copied").toBool() || o->property("copyFailed").toBool());
    QCOMPARE(o->property("copied").toBool(), copied);
    QCOMPARE(taker.tries, tries);
    QCOMPARE(o->property("icon").toString(), copied ? QStringLiteral("check") : QStringLiteral("warning"));
    QCOMPARE(o->property("feedback").toString(), copied ? QStringLiteral("Copied") : QStringLiteral("Not copied"));
    QCOMPARE(o->property("flash").toString(), o->property("feedback").toString());
    QVERIFY(feedback->property("visible").toBool());
    int warned = 0;
    const auto& sink = static_cast<const MemoryLogSink&>(AppLog::sink());
    for (const auto& r : sink.records()) {
        QVERIFY2(!r.message.contains(QStringLiteral("mura1qq")), qPrintable(r.message));
        if (r.level == LogLevel::warn && r.target == QStringLiteral("app.desk")) ++warned;
    }
    QCOMPARE(warned, warnings);
    // The outcome goes after its moment, and no late try follows.
    QTRY_VERIFY_WITH_TIMEOUT(o->property("feedback").toString().isEmpty(), 5000);
    QCOMPARE(taker.tries, tries);
    QVERIFY(!feedback->property("visible").toBool());
    AppLog::reset();
}

void DesignQmlTest::aSegmentsTooltipShowsOnHoverAlsoWhileItIsOff() {
    // The send screen's method choice says why a method is off in the
    // segment's tooltip: the reason must reach the user over the segment.
    QQmlEngine engine;
    auto o =
        make(engine,
             "import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
             "Window { width: 400; height: 200; visible: true\n"
             " property alias seg: seg; property int picks: 0\n"
             " ESegmented { id: seg; x: 20; y: 20; value: 'a'; onChosen: picks++\n"
             "  segments: [{ value: 'a', label: 'Murabox' },\n"
             "             { value: 'b', label: 'Link', enabled: false, tooltip: 'Link is off in Settings' }] } }\n",
             "segtip");
    QVERIFY(o);
    auto* window = qobject_cast<QQuickWindow*>(o.get());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* seg = o->property("seg").value<QQuickItem*>();
    QVERIFY(seg);
    // The segments and their tips, found through the item tree (a repeater's
    // items are not its QObject children).
    QList<QQuickItem*> segments;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
        for (QQuickItem* c : i->childItems()) {
            if (c->objectName() == QStringLiteral("segment-tip")) segments.append(i);
            walk(c);
        }
    };
    walk(seg);
    QCOMPARE(segments.size(), 2);
    std::sort(segments.begin(), segments.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
    auto tipOf = [](QQuickItem* s) {
        for (QQuickItem* c : s->childItems())
            if (c->objectName() == QStringLiteral("segment-tip")) return c;
        return static_cast<QQuickItem*>(nullptr);
    };
    auto centre = [](QQuickItem* s) { return s->mapToScene(QPointF(s->width() / 2, s->height() / 2)).toPoint(); };
    QTest::mouseMove(window, centre(segments[1]));
    QTRY_VERIFY(tipOf(segments[1])->isVisible());
    QCOMPARE(tipOf(segments[1])->property("text").toString(), QStringLiteral("Link is off in Settings"));
    // The segment stays off: a click picks nothing.
    QTest::mouseClick(window, Qt::LeftButton, {}, centre(segments[1]));
    QCOMPARE(o->property("picks").toInt(), 0);
    // A segment without a tooltip shows none.
    QTest::mouseMove(window, centre(segments[0]));
    QTRY_VERIFY(!tipOf(segments[1])->isVisible());
    QVERIFY(!tipOf(segments[0])->isVisible());
}

void DesignQmlTest::aChosenStartDateTellsTheBlockTheScanStartsFrom() {
    // The owner's prompt and note stand only while no day is chosen; a chosen
    // day shows on the button and the note names the first block scanned,
    // whatever note the owner passes (the rescan page passes none).
    QQmlEngine engine;
    auto o = make(engine,
                  "import QtQuick\nimport Korvo.Design\n"
                  "EStartDate { label: 'Pick a date'; note: 'Optional. Pick an earlier date.' }\n",
                  "startdate");
    QVERIFY(o);
    auto* note = o->findChild<QQuickItem*>(QStringLiteral("start-date-note"));
    QVERIFY(note);
    auto* button = o->findChild<QQuickItem*>(QStringLiteral("start-date-pick"));
    QVERIFY(button);
    QCOMPARE(button->property("text").toString(), QStringLiteral("Pick a date"));
    QCOMPARE(note->property("text").toString(), QStringLiteral("Optional. Pick an earlier date."));
    const QDate day(2021, 6, 15);
    DesignText texts;
    const qlonglong height = texts.heightForDate(day);
    QVERIFY(height > 0);
    for (const char* ownerNote : {"Optional. Pick an earlier date.", ""}) {
        o->setProperty("note", QString::fromLatin1(ownerNote));
        o->setProperty("date", QVariant::fromValue(day.startOfDay()));
        QCOMPARE(button->property("text").toString(),
                 QStringLiteral("From ") + korvo::l10n::localDay(AppLocalizations::english(), day.startOfDay()));
        QCOMPARE(note->property("text").toString(),
                 QStringLiteral("Scanning starts two days before this date, from block %1.")
                     .arg(QLocale(QLocale::English).toString(height)));
        QVERIFY(note->isVisible() || !o->property("visible").toBool());
        o->setProperty("date", QVariant());
    }
    // No day and no note: no note line.
    QCOMPARE(note->property("text").toString(), QString());
    QVERIFY(!note->property("visible").toBool());
}

void DesignQmlTest::aDialogsCloseButtonIsNamedUnlessItsOwnerNamesIt() {
    // A closable dialog whose owner gives no name for the close button still
    // has a named button (its tooltip and its accessible name).
    QQmlEngine engine;
    auto o =
        make(engine,
             "import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
             "Window { width: 800; height: 600; visible: true\n"
             "  property alias a: a; property alias b: b\n"
             "  EDialog { id: a; title: 'Plain' }\n  EDialog { id: b; title: 'Named'; closeLabel: 'Done (Esc)' } }\n",
             "dialogclose");
    QVERIFY(o);
    const auto closeOf = [&](const char* name) -> QObject* {
        auto* d = o->property(name).value<QObject*>();
        auto* content = d ? d->property("contentItem").value<QQuickItem*>() : nullptr;
        return content ? content->findChild<QObject*>(QStringLiteral("edialog-close")) : nullptr;
    };
    QVERIFY(closeOf("a"));
    QVERIFY(closeOf("b"));
    QCOMPARE(closeOf("a")->property("label").toString(), QStringLiteral("Close (Esc)"));
    QCOMPARE(closeOf("b")->property("label").toString(), QStringLiteral("Done (Esc)"));
}

void DesignQmlTest::passwordHintCountsAtOnceAndEstimatesAfterAPause() {
    auto estimates = std::make_shared<QStringList>();
    auto e = std::make_shared<PasswordHintEstimator>();
    e->crackSeconds = [estimates](const QString& p) {
        estimates->append(p);
        return double(p.size()) * 3600;
    };
    PasswordHintState::setEstimator(e);
    QQmlEngine engine;
    auto o = make(engine, "import QtQuick\nimport Korvo.Design\nPasswordHint { width: 300 }\n", "hint");
    QVERIFY(o);
    auto* line = o->findChild<QObject*>(QStringLiteral("password-hint-line"));
    auto* info = o->findChild<QQuickItem*>(QStringLiteral("password-hint-info"));
    QVERIFY(line && info);
    // Nothing under a field nothing was typed into.
    QCOMPARE(line->property("text").toString(), QString());
    QVERIFY(!info->isVisible());

    // Typing: the count follows each key, the estimate waits for the pause.
    QElapsedTimer typing;
    typing.start();
    for (const char* typed : {"p", "pa", "pa\xc3\xa4"}) o->setProperty("password", QString::fromUtf8(typed));
    QCOMPARE(line->property("text").toString(), QStringLiteral("3 characters"));
    QVERIFY(info->isVisible());
    QTest::qWait(PasswordHintState::kDelayMs / 3);
    // Told only while the pause has not passed (a loaded machine may hold this thread longer).
    if (typing.elapsed() < PasswordHintState::kDelayMs) QVERIFY(estimates->isEmpty());
    QTRY_COMPARE(line->property("text").toString(), QStringLiteral("3 characters · about 3 hours to crack"));
    QCOMPARE(*estimates, QStringList{QString::fromUtf8("pa\xc3\xa4")});

    // A character outside the basic plane is one character, not two units.
    o->setProperty("password", QString::fromUtf8("a\xf0\x9f\x98\x80"));
    QCOMPARE(line->property("text").toString().left(12), QStringLiteral("2 characters"));
    QTRY_COMPARE(estimates->size(), 2);

    // Cleared: no estimate is left standing and none runs.
    o->setProperty("password", QString());
    QCOMPARE(line->property("text").toString(), QString());
    QTest::qWait(PasswordHintState::kDelayMs * 2);
    QCOMPARE(estimates->size(), 2);
    PasswordHintState::setEstimator(nullptr);
}

void DesignQmlTest::passwordHintSpeaksTheCataloguesLanguage() {
    // The words of the crack time in each unit and plural form, and the line,
    // its info text and a live switch in the window's catalogue.
    auto ru = AppLocalizations::lookup(QStringLiteral("ru"));
    auto zh = AppLocalizations::lookup(QStringLiteral("zh"));
    QVERIFY(ru && zh);
    const AppLocalizations& en = AppLocalizations::english();
    const struct {
        const AppLocalizations* l;
        double seconds;
        const char* text;
    } cases[] = {
        {&en, 59, "under a minute to crack"},
        {&en, std::nan(""), "under a minute to crack"},
        {&en, 60, "about 1 minute to crack"},
        {&en, 90, "about 2 minutes to crack"},
        {&en, 3599, "about 1 hour to crack"},
        {&en, 54.9 * 60, "about 50 minutes to crack"},
        {&en, 55 * 60, "about 1 hour to crack"},
        {&en, 23.6 * 3600, "about 1 day to crack"},
        {&en, 29.6 * 86400, "about 1 month to crack"},
        {&en, 999.6 * 31557600, "about 1,000 years to crack"},
        {&en, 1000.0 * 31557600, "more than 1,000 years to crack"},
        {&en, 3 * 31557600, "about 3 years to crack"},
        // Russian: the genitive after «около» in each plural form.
        {ru->get(), 30, "подбор займёт меньше минуты"},
        {ru->get(), 60, "подбор займёт около 1 минуты"},
        {ru->get(), 3 * 3600, "подбор займёт около 3 часов"},
        {ru->get(), 5 * 86400, "подбор займёт около 5 дней"},
        {ru->get(), 2 * 2629800, "подбор займёт около 2 месяцев"},
        {ru->get(), 1 * 31557600, "подбор займёт около 1 года"},
        {ru->get(), 3000.0 * 31557600, "подбор займёт больше 1000 лет"},
        {zh->get(), 3 * 3600, "破解约需 3 小时"},
    };
    for (const auto& c : cases) QCOMPARE(passwordCrackText(*c.l, c.seconds), QString::fromUtf8(c.text));
    QCOMPARE(passwordCrackRoughly(37), 40);
    QCOMPARE(passwordCrackRoughly(95), 100);
    QCOMPARE(passwordCrackRoughly(1.5), 2);
    QCOMPARE(passwordCrackRoughly(0.3), 1);

    auto e = std::make_shared<PasswordHintEstimator>();
    e->crackSeconds = [](const QString&) { return 1e12; };
    PasswordHintState::setEstimator(e);
    auto catalogue = AppLocalizations::lookup(QStringLiteral("ru"));
    QVERIFY(catalogue);
    QQmlEngine engine;
    auto o = make(engine, "import QtQuick\nimport Korvo.Design\nPasswordHint { width: 300 }\n", "hint");
    QVERIFY(o);
    o->setProperty("catalogue", QVariant::fromValue(static_cast<QObject*>(catalogue->get())));
    auto* line = o->findChild<QObject*>(QStringLiteral("password-hint-line"));
    auto* info = o->findChild<QObject*>(QStringLiteral("password-hint-info"));
    QVERIFY(line && info);
    o->setProperty("password", QStringLiteral("двадцать два символа!!"));
    QTRY_COMPARE(line->property("text").toString(), QString::fromUtf8("22 символа · подбор займёт больше 1000 лет"));
    auto* state = o->findChild<PasswordHintState*>();
    QVERIFY(state);
    QCOMPARE(state->infoText(), (*catalogue)->deskPwEstimateInfo());
    QVERIFY((*catalogue)->setLanguage(QStringLiteral("zh")));
    QCOMPARE(line->property("text").toString(), QString::fromUtf8("22 个字符 · 破解需 1000 年以上"));
    QCOMPARE(state->infoText(), (*catalogue)->deskPwEstimateInfo());
    PasswordHintState::setEstimator(nullptr);
}

void DesignQmlTest::passwordHintMakesItsEstimatorOnlyWhenAHintIsShown() {
    // The word lists are large: a window that shows no new-password field
    // never makes the estimator, the first hint makes it once, and a password
    // typed before it arrived is estimated when it does.
    PasswordHintState::setEstimator(nullptr);
    int made = 0;
    PasswordHintState::setEstimatorSource([&made] { ++made; });
    QCOMPARE(made, 0);
    QQmlEngine engine;
    auto o = make(engine, "import QtQuick\nimport Korvo.Design\nPasswordHint { width: 300 }\n", "hint");
    QVERIFY(o);
    QCOMPARE(made, 1);
    auto second = make(engine, "import QtQuick\nimport Korvo.Design\nPasswordHint { width: 300 }\n", "hint");
    QVERIFY(second);
    QCOMPARE(made, 1);
    auto* line = o->findChild<QObject*>(QStringLiteral("password-hint-line"));
    QVERIFY(line);
    auto* state = o->findChild<PasswordHintState*>();
    QVERIFY(state);
    o->setProperty("password", QStringLiteral("hunter2"));
    QTRY_VERIFY(!state->pending());
    QCOMPARE(line->property("text").toString(), QStringLiteral("7 characters"));

    auto e = std::make_shared<PasswordHintEstimator>();
    e->crackSeconds = [](const QString& p) { return double(p.size()) * 60; };
    PasswordHintState::setEstimator(e);
    QCOMPARE(line->property("text").toString(), QStringLiteral("7 characters · about 7 minutes to crack"));
    PasswordHintState::setEstimator(nullptr);

    // A maker handed in while a hint exists runs at once.
    int late = 0;
    PasswordHintState::setEstimatorSource([&late] { ++late; });
    QCOMPARE(late, 1);
}

void DesignQmlTest::reachNoticeReadsAtStartAndNamesEachAnswer() {
    const QString ip = QStringLiteral("198.51.100.7");
    const struct {
        QVariantMap reach;
        ReachNotice want;
    } rows[] = {
        {{{"needsTorOff", true}, {"publicIp", ip}, {"open", true}}, ReachNotice::torOff},
        {{{"publicIp", QString()}, {"open", true}}, ReachNotice::noAddress},
        {{{"publicIp", ip}, {"open", false}}, ReachNotice::closed},
        {{{"publicIp", ip}}, ReachNotice::unknown},
        {{{"publicIp", ip}, {"open", QVariant()}}, ReachNotice::unknown},
        {{{"publicIp", ip}, {"open", true}}, ReachNotice::open},
    };
    for (const auto& r : rows) QCOMPARE(reachNoticeName(reachNoticeOf(r.reach)), reachNoticeName(r.want));

    HttpReachNoticeState state;
    QSignalSpy reads(&state, &HttpReachNoticeState::readReach);
    QSignalSpy moved(&state, &HttpReachNoticeState::reachChanged);
    QVERIFY(state.checking());
    QCOMPARE(state.result(), QString());
    QTRY_COMPARE(reads.size(), 1);
    state.answer(rows[5].reach);
    QCOMPARE(state.result(), QStringLiteral("open"));
    QVERIFY(!state.checking());
    QCOMPARE(moved.size(), 0);  // the first answer is no change
    state.recheck();
    QCOMPARE(reads.size(), 2);
    QVERIFY(state.checking());
    QCOMPARE(state.result(), QStringLiteral("open"));  // the last answer stands while checking
    state.answer(rows[2].reach);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.front().front().toString(), QStringLiteral("closed"));
    state.answer(rows[2].reach);
    QCOMPARE(moved.size(), 1);
    // Not shown: no reads; shown again: one at once.
    state.setActive(false);
    state.recheck();
    QCOMPARE(reads.size(), 2);
    state.setActive(true);
    QCOMPARE(reads.size(), 3);
}

void DesignQmlTest::selectionRunsAcrossBlocksAndSkipsNoSelect() {
    QQmlEngine engine;
    auto o =
        make(engine,
             "import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
             "Window { width: 500; height: 300; visible: true\n"
             " Item { anchors.fill: parent\n"
             "  Column { id: col; x: 10; y: 10; width: 400\n"
             "   EText { objectName: \"a\"; text: \"First block of text\" }\n"
             "   EText { objectName: \"b\"; width: 120; wrapMode: Text.Wrap; text: \"Second one wraps over lines\" }\n"
             "   NoSelect { EText { text: \"kept out\" } }\n"
             "   EText { objectName: \"c\"; text: \"Third\" }\n"
             "  }\n"
             "  DeskSelectable { objectName: \"sel\"; target: col; anchors.fill: parent }\n"
             " }\n"
             "}\n",
             "select");
    QVERIFY(o);
    auto* window = qobject_cast<QQuickWindow*>(o.get());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* sel = o->findChild<DeskSelectable*>(QStringLiteral("sel"));
    auto* a = o->findChild<QQuickItem*>(QStringLiteral("a"));
    auto* b = o->findChild<QQuickItem*>(QStringLiteral("b"));
    auto* c = o->findChild<QQuickItem*>(QStringLiteral("c"));
    QVERIFY(sel && a && b && c);
    QVERIFY(b->property("lineCount").toInt() > 1);

    // Character positions: the start, the far end, and the start of a wrapped line.
    QCOMPARE(textPositionAt(a, QPointF(-5, 2)), 0);
    QCOMPARE(textPositionAt(a, QPointF(a->width() + 50, 2)), 19);
    const int second = textPositionAt(b, QPointF(0, b->height() - 2));
    QVERIFY2(second > 0 && second < 27, qPrintable(QString::number(second)));

    // A drag by mouse from inside the first block to the end of the last one.
    const QPointF fromA = a->mapToScene(QPointF(0, a->height() / 2));
    const QPointF toC = c->mapToScene(QPointF(c->width() + 30, c->height() / 2));
    const int fromPos = textPositionAt(a, a->mapFromScene(fromA + QPointF(1, 0)));
    QTest::mousePress(window, Qt::LeftButton, {}, (fromA + QPointF(1, 0)).toPoint());
    QTest::mouseMove(window, ((fromA + toC) / 2).toPoint());
    QTest::mouseMove(window, toC.toPoint());
    QTest::mouseRelease(window, Qt::LeftButton, {}, toC.toPoint());
    QVERIFY(sel->hasSelection());
    QCOMPARE(sel->selectedText(), QStringLiteral("First block of text").mid(fromPos) +
                                      QStringLiteral("\nSecond one wraps over lines\nThird"));
    QVERIFY(!sel->highlightRects().empty());
    // Backwards from the end gives the same text; a click clears.
    sel->selectBetween(sel->mapFromScene(toC), sel->mapFromScene(b->mapToScene(QPointF(0, 2))));
    QCOMPARE(sel->selectedText(), QStringLiteral("Second one wraps over lines\nThird"));
    QTest::mouseClick(window, Qt::LeftButton, {}, toC.toPoint());
    QVERIFY(!sel->hasSelection());
    sel->selectAll();
    QVERIFY(!sel->selectedText().contains(QStringLiteral("kept out")));
    QVERIFY(sel->selectedText().startsWith(QStringLiteral("First block")));
}

void DesignQmlTest::aNoticeWithoutATitleHasNoEmptyTitleRow() {
    QQmlEngine engine;
    auto o = make(engine,
                  "import QtQuick\nimport Korvo.Design\n"
                  "Column { width: 400\n"
                  " property alias bare: bare; property alias titled: titled\n"
                  " property string bareName: bare.Accessible.name\n"
                  " ENotice { id: bare; width: 400; text: 'Wallet busy. Try again in a moment.' }\n"
                  " ENotice { id: titled; width: 400; title: 'Busy'; text: 'Wallet busy. Try again in a moment.' } }",
                  "notice");
    QVERIFY(o);
    auto* bare = o->property("bare").value<QQuickItem*>();
    auto* titled = o->property("titled").value<QQuickItem*>();
    // The title's line is left out, not kept empty: the text stands where the title would.
    QVERIFY2(bare->implicitHeight() + 12 < titled->implicitHeight(),
             qPrintable(QStringLiteral("%1 vs %2").arg(bare->implicitHeight()).arg(titled->implicitHeight())));
    QCOMPARE(o->property("bareName").toString(), QStringLiteral("Wallet busy. Try again in a moment."));
}

void DesignQmlTest::aPageFooterKeepsThePageGutters() {
    // A narrow page's bottom bar (the send page's total and review) stands in
    // the page's gutters and takes their width, clear of the sidebar's edge.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(
        "import QtQuick\nimport QtQuick.Window\nimport QtQuick.Layouts\nimport Korvo.Design\n"
        "Window { width: 700; height: 500; visible: true\n"
        " property alias page: page; property alias bar: bar\n"
        " EPage { id: page; anchors.fill: parent\n"
        "  footer: RowLayout { id: bar; Text { text: 'Total' } Item { Layout.fillWidth: true } } } }\n",
        QUrl(QStringLiteral("qrc:/test/footer.qml")));
    std::unique_ptr<QObject> o(c.create());
    QVERIFY2(o, qPrintable(c.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QQuickWindow*>(o.get())));
    auto* page = o->property("page").value<QQuickItem*>();
    auto* bar = o->property("bar").value<QQuickItem*>();
    QVERIFY(page && bar);
    const int gutter = page->property("gutter").toInt();
    QVERIFY(gutter > 0);
    QTRY_COMPARE(bar->mapToItem(page, QPointF(0, 0)).x(), double(gutter));
    QCOMPARE(bar->width(), page->width() - 2 * gutter);
    QVERIFY(bar->mapToItem(page, QPointF(0, bar->height())).y() <= page->height());
}

void DesignQmlTest::centredWordmarkStandsOnTheMiddle() {
    // On the welcome page the wordmark's two lines stand on the middle line of
    // the column; the variant word's ink, not its trailing letter space, counts.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
        "Window { width: 600; height: 200; visible: true\n"
        " property alias mark: mark\n"
        " BrandWordmark { id: mark; x: 100; y: 20; size: 28; centred: true; name: 'Mura Razo'; variant: 'Desktop' } "
        "}\n",
        QUrl(QStringLiteral("qrc:/test/centred.qml")));
    std::unique_ptr<QObject> o(c.create());
    QVERIFY2(o, qPrintable(c.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QQuickWindow*>(o.get())));
    auto middle = [](QQuickItem* i, double inset = 0) {
        return i->mapToScene(QPointF((i->width() - inset) / 2, 0)).x();
    };
    auto* mark = o->property("mark").value<QQuickItem*>();
    const auto lines = mark->childItems();
    QCOMPARE(lines.size(), 2);
    const double spacing = lines[1]->property("font").value<QFont>().letterSpacing();
    QVERIFY(spacing > 0);
    QVERIFY(std::abs(middle(lines[0]) - middle(mark)) < 1);
    QVERIFY2(std::abs(middle(lines[1], spacing) - middle(mark)) < 1,
             qPrintable(QStringLiteral("%1 vs %2").arg(middle(lines[1], spacing)).arg(middle(mark))));
}

void DesignQmlTest::aTipStandsBelowItsButtonUnlessTheWindowEnds() {
    // A page's top-row button (Refresh) over a pane's Close: each tip stands
    // under its own button, never over the title bar or the other button; a
    // button at the window's foot has its tip above.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
        "Window { width: 400; height: 400; visible: true\n"
        " property alias top: top; property alias foot: foot\n"
        " EIconButton { id: top; x: 300; y: 80; icon: 'node'; label: 'Refresh' }\n"
        " EIconButton { id: foot; x: 300; y: 360; icon: 'close'; label: 'Close' } }\n",
        QUrl(QStringLiteral("qrc:/test/tipplace.qml")));
    std::unique_ptr<QObject> o(c.create());
    QVERIFY2(o, qPrintable(c.errorString()));
    auto* window = qobject_cast<QQuickWindow*>(o.get());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto tipOf = [](QObject* button) -> QObject* {
        for (QObject* child : button->findChildren<QObject*>())
            if (child->inherits("QQuickToolTip")) return child;
        return nullptr;
    };
    for (const char* name : {"top", "foot"}) {
        auto* button = o->property(name).value<QQuickItem*>();
        // A tip is made the first time it is to show.
        QVERIFY(!tipOf(button));
        QTest::mouseMove(window, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QObject* tip = nullptr;
        QTRY_VERIFY((tip = tipOf(button)) && tip->property("opened").toBool());
        const double y = tip->property("y").toDouble();
        if (qstrcmp(name, "top") == 0)
            QVERIFY2(y >= button->height(), qPrintable(QString::number(y)));
        else
            QVERIFY2(y + tip->property("height").toDouble() <= 0, qPrintable(QString::number(y)));
    }
}

void DesignQmlTest::aSelectsListOpensAboveAFieldAtTheWindowsFoot() {
    // Seven choices (the auto-lock list): under a field at the top they open
    // below it; under a field near the window's foot, above it, all of the
    // list inside the window.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
        "Window { width: 400; height: 500; visible: true\n"
        " property var choices: [1, 2, 5, 10, 15, 30, 60].map((m) => ({value: m, label: m + ' min'}))\n"
        " property alias top: top; property alias foot: foot\n"
        " ESelect { id: top; y: 40; label: 'Top'; items: choices; value: 5; onPicked: {} }\n"
        " ESelect { id: foot; y: 430; label: 'Foot'; items: choices; value: 5; onPicked: {} } }\n",
        QUrl(QStringLiteral("qrc:/test/selectplace.qml")));
    std::unique_ptr<QObject> o(c.create());
    QVERIFY2(o, qPrintable(c.errorString()));
    auto* window = qobject_cast<QQuickWindow*>(o.get());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    for (const char* name : {"top", "foot"}) {
        auto* select = o->property(name).value<QQuickItem*>();
        QVERIFY(select);
        QObject* menu = nullptr;
        for (QObject* child : select->findChildren<QObject*>())
            if (child->inherits("QQuickDialog")) menu = child;
        QVERIFY(menu);
        QMetaObject::invokeMethod(select, "openMenu");
        QTRY_VERIFY(menu->property("opened").toBool());
        const double y = menu->property("y").toDouble(), h = menu->property("height").toDouble();
        const double sceneTop = select->mapToScene(QPointF(0, y)).y();
        const QString where = QStringLiteral("%1: y %2, height %3").arg(QLatin1String(name)).arg(y).arg(h);
        if (qstrcmp(name, "top") == 0)
            QVERIFY2(y >= select->height(), qPrintable(where));
        else
            QVERIFY2(y + h <= 0, qPrintable(where));
        QVERIFY2(sceneTop >= 0 && sceneTop + h <= window->height(), qPrintable(where));
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());
    }
}

void DesignQmlTest::theUnlockCardsLinksShareOneCentredLine() {
    // "Forgot password?" shows once a wallet is chosen, beside "Add a wallet":
    // the pair shares one line on the card's middle; alone, "Add a wallet"
    // stands on the middle too.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
        "Window { width: 800; height: 700; visible: true\n"
        " property alias card: card; property alias forgot: forgot; property alias add: add\n"
        " EAuthCard { id: card; x: 100; y: 20; title: 'Unlock wallet'; lead: 'Keys stay here.'\n"
        "  form: Item { implicitHeight: 40 }\n"
        "  links: [ ELink { id: forgot; visible: false; text: 'Forgot password?' },"
        " ELink { id: add; text: 'Add a wallet' } ] } }\n",
        QUrl(QStringLiteral("qrc:/test/links.qml")));
    std::unique_ptr<QObject> o(c.create());
    QVERIFY2(o, qPrintable(c.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QQuickWindow*>(o.get())));
    auto* card = o->property("card").value<QQuickItem*>();
    auto* forgot = o->property("forgot").value<QQuickItem*>();
    auto* add = o->property("add").value<QQuickItem*>();
    auto left = [](QQuickItem* i) { return i->mapToScene(QPointF(0, 0)); };
    const double middle = left(card).x() + card->width() / 2;
    auto centred = [&](double from, double to) { return std::abs((from + to) / 2 - middle) < 1; };
    QTRY_VERIFY(centred(left(add).x(), left(add).x() + add->width()));
    forgot->setVisible(true);
    QTRY_COMPARE(left(forgot).y(), left(add).y());
    QTRY_VERIFY(left(add).x() > left(forgot).x() + forgot->width());
    QVERIFY2(
        centred(left(forgot).x(), left(add).x() + add->width()),
        qPrintable(
            QStringLiteral("%1 to %2, middle %3").arg(left(forgot).x()).arg(left(add).x() + add->width()).arg(middle)));
    forgot->setVisible(false);
    QTRY_VERIFY(centred(left(add).x(), left(add).x() + add->width()));
}

void DesignQmlTest::everyHelpPictureDrawsInTheThemesColours_data() {
    QTest::addColumn<QString>("name");
    // The help page's sections, its support bar and the backup group.
    for (const char* n : {"help-start", "help-how", "help-safety", "help-network", "help-trouble", "help-maintenance",
                          "help-support", "backup"})
        QTest::newRow(n) << QString::fromLatin1(n);
}

void DesignQmlTest::everyHelpPictureDrawsInTheThemesColours() {
    QFETCH(QString, name);
    QQmlEngine engine;
    // Colours no picture holds of its own: each one found was put there by the theme.
    auto o = make(engine,
                  ("import QtQuick\nimport Korvo.Design\n"
                   "HelpArt { artWidth: 160; dim: '#ff0000'; accent: '#00ff00'; panel: '#0000ff'; name: '" +
                   name + "' }\n")
                      .toUtf8(),
                  "helpart");
    auto* item = qobject_cast<QQuickPaintedItem*>(o.get());
    QVERIFY(item);
    QImage image(int(item->width()), int(item->height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        item->paint(&p);
    }
    QCOMPARE(item->property("renders").toInt(), 1);
    bool dim = false, accent = false, panel = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 255) continue;
            dim |= c == QColor(255, 0, 0);
            accent |= c == QColor(0, 255, 0);
            panel |= c == QColor(0, 0, 255);
        }
    QVERIFY2(dim && accent && panel, "a picture drawn without one of the theme's three colours");
}

namespace {
/// The text item among an item's descendants that shows the given words.
QQuickItem* textShowing(QQuickItem* root, const QString& words) {
    for (QQuickItem* c : root->childItems()) {
        if (c->property("text").toString() == words && c->property("lineCount").isValid()) return c;
        if (QQuickItem* found = textShowing(c, words)) return found;
    }
    return nullptr;
}
}  // namespace

void DesignQmlTest::aSettingsRowWrapsItsWordsAtSpacesForItsFinalWidth() {
    // German rows of a narrow page: their width reaches them after they were
    // first laid out at the row's own implicit width. A long word of a title
    // beside a wide field stays whole, a title with room keeps one line, a
    // title too long for its room wraps at its space only, and the line below
    // the words stands under the hint's last line.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(
        "import QtQuick\nimport QtQuick.Window\nimport QtQuick.Layouts\nimport Korvo.Design\n"
        "Window { id: win; width: 690; height: 900; visible: true\n"
        " property alias label: label; property alias backup: backup; property alias narrow: narrow\n"
        " property alias stateLine: stateLine\n"
        " ColumnLayout { width: win.width; spacing: 0\n"
        "  ESetRow { id: label; Layout.fillWidth: true; title: 'Bezeichnung'; hint: 'Nur auf diesem Computer.'\n"
        "   control: Item { implicitWidth: Theme.px(260); implicitHeight: 44 } }\n"
        "  ESetRow { id: backup; Layout.fillWidth: true; title: 'Wallet-Daten exportieren'\n"
        "   text: 'Zahlungen mit Bezeichnungen und Notizen, Kontakte, Rechnungen und Einstellungen in einer Datei,"
        " die nur dieses Wallet \u00f6ffnet.'\n"
        "   below: EText { id: stateLine; role: 'small'; wrapMode: Text.Wrap;"
        " text: 'Letzter Export 3. Okt. 2026, 14:02 \u00b7 seitdem 12 Zahlungen.' }\n"
        "   control: Item { implicitWidth: Theme.px(150); implicitHeight: 36 } }\n"
        "  ESetRow { id: narrow; Layout.preferredWidth: 380; title: 'Wallet-Daten exportieren'\n"
        "   control: Item { implicitWidth: Theme.px(150); implicitHeight: 36 } } } }\n",
        QUrl(QStringLiteral("qrc:/test/setrow.qml")));
    std::unique_ptr<QObject> o(c.create());
    QVERIFY2(o, qPrintable(c.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QQuickWindow*>(o.get())));
    auto* label = o->property("label").value<QQuickItem*>();
    auto* data = o->property("backup").value<QQuickItem*>();
    auto* narrow = o->property("narrow").value<QQuickItem*>();
    auto* state = o->property("stateLine").value<QQuickItem*>();
    QVERIFY(label && data && narrow && state);
    QTRY_VERIFY(label->width() == 690 && narrow->width() == 380);
    QQuickItem* word = textShowing(label, QStringLiteral("Bezeichnung"));
    QQuickItem* title = textShowing(data, QStringLiteral("Wallet-Daten exportieren"));
    QQuickItem* tight = textShowing(narrow, QStringLiteral("Wallet-Daten exportieren"));
    QQuickItem* hint = textShowing(data, data->property("text").toString());
    QVERIFY(word && title && tight && hint);
    const auto lines = [](QQuickItem* t) { return t->property("lineCount").toInt(); };
    QTRY_COMPARE(lines(word), 1);
    QVERIFY2(word->width() >= word->implicitWidth(),
             qPrintable(QStringLiteral("%1 < %2").arg(word->width()).arg(word->implicitWidth())));
    QCOMPARE(lines(title), 1);
    QCOMPARE(lines(tight), 2);
    // Each of the two lines holds one of the words whole: the wider word fits.
    QFontMetricsF metrics(tight->property("font").value<QFont>());
    QVERIFY2(tight->width() >= metrics.horizontalAdvance(QStringLiteral("exportieren")),
             qPrintable(QString::number(tight->width())));
    const qreal hintBottom = hint->mapToItem(data, QPointF(0, hint->height())).y();
    QVERIFY2(hint->height() >= hint->implicitHeight(), "the hint is cut to fewer lines than it has");
    QVERIFY2(state->mapToItem(data, QPointF(0, 0)).y() >= hintBottom,
             qPrintable(QStringLiteral("%1 above %2").arg(state->mapToItem(data, QPointF(0, 0)).y()).arg(hintBottom)));
    QVERIFY(data->implicitHeight() >= state->mapToItem(data, QPointF(0, state->height())).y());
}

// A row whose control goes below its words while something runs (the recheck)
// and comes back beside them: below, the control is as wide as the row; back,
// it is as wide as itself again, and follows its own width when its text
// changes ("Recheck" to "Recheck again"). It kept the row's width and its
// label stood outside the row: a blank button.
void DesignQmlTest::aControlBackFromBelowItsWordsTakesItsOwnWidthAgain() {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Korvo.Design\n"
        "Window { width: 600; height: 300; visible: true\n"
        " property alias row: row; property alias button: button\n"
        " ESetRow { id: row; width: 600; text: 'Reads the chain again.'\n"
        "  control: EButton { id: button; kind: E.Primary; size: E.Sm; text: 'Recheck' } } }\n",
        QUrl(QStringLiteral("qrc:/test/setrow-below.qml")));
    std::unique_ptr<QObject> o(c.create());
    QVERIFY2(o, qPrintable(c.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QQuickWindow*>(o.get())));
    auto* row = o->property("row").value<QQuickItem*>();
    auto* button = o->property("button").value<QQuickItem*>();
    QVERIFY(row && button);
    const auto inside = [&] {
        const qreal right = button->mapToItem(row, QPointF(button->width(), 0)).x();
        return right <= row->width() && qAbs(button->width() - button->implicitWidth()) < 1;
    };
    QTRY_VERIFY(inside());
    row->setProperty("controlBelow", true);
    QTRY_VERIFY(button->width() > button->implicitWidth() + 100);
    row->setProperty("controlBelow", false);
    QTRY_VERIFY2(
        inside(),
        qPrintable(QStringLiteral("%1 wide, %2 of its own").arg(button->width()).arg(button->implicitWidth())));
    button->setProperty("text", QStringLiteral("Recheck again"));
    QTRY_VERIFY2(
        inside(),
        qPrintable(QStringLiteral("%1 wide, %2 of its own").arg(button->width()).arg(button->implicitWidth())));
}

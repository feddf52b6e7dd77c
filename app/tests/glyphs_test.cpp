// Every text of every language's catalogue and help can be drawn: laid out in
// the application's faces (its own, and the system's faces that the text
// layout falls back to for other scripts), no glyph comes out as the missing
// glyph. With --expect-missing LANG the run passes only when some text of LANG
// cannot be drawn: a run without that language's face shows the check finds it.
// And the longest texts of the languages written without spaces (Thai,
// Chinese) wrap, word-wrapped as the settings rows are, inside the narrowest
// width a row's text has, never breaking a Latin word (Thai breaks need
// libthai at run time).
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>

#include "fonts.hpp"
#include "theme.hpp"

namespace {

// The texts of a catalogue or help file: every string value but the ids.
void collect(const QJsonValue& v, const QString& key, QStringList& out) {
    static const QStringList ids{QStringLiteral("id"), QStringLiteral("section"), QStringLiteral("art"),
                                 QStringLiteral("kind"), QStringLiteral("params")};
    if (ids.contains(key)) return;
    if (v.isString()) {
        out << v.toString();
    } else if (v.isArray()) {
        for (const QJsonValue& item : v.toArray()) collect(item, key, out);
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) collect(it.value(), it.key(), out);
    }
}

// The text as shown: without parameters, bold marks and link places.
QString shown(QString text) {
    static const QRegularExpression params(QStringLiteral("\\{\\d+\\}|\\{n\\}"));
    static const QRegularExpression links(QStringLiteral("\\|[^\\]]*\\]\\]"));
    text.remove(params);
    text.replace(links, QStringLiteral("]]"));
    text.remove(QStringLiteral("**"));
    text.remove(QStringLiteral("[["));
    text.remove(QStringLiteral("]]"));
    return text;
}

// Whether a text laid out in the face, with the system's fallbacks, comes out
// with the missing glyph anywhere.
bool hasMissingGlyph(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return true;
    return false;
}

// The characters of a text that the face, with the system's fallbacks, draws
// as the missing glyph: a line that has one is looked at character by character.
QString undrawable(const QFont& font, const QString& text) {
    QString missing;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty() || !hasMissingGlyph(font, line)) continue;
        for (QChar c : line)
            if (!c.isSpace() && !c.isSurrogate() && !missing.contains(c) && hasMissingGlyph(font, QString(c)))
                missing += c;
        if (missing.isEmpty()) missing += QStringLiteral("?");  // a sequence, not one character
    }
    return missing;
}

// The lines of a text word-wrapped at `width`: each line's natural width and
// whether it breaks a Latin word.
struct Wrapped {
    int lines = 0;
    qreal widest = 0;
    bool brokenWord = false;
};
Wrapped wrapped(const QFont& font, const QString& text, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    Wrapped w;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++w.lines;
        w.widest = std::max(w.widest, line.naturalTextWidth());
        const qsizetype end = line.textStart() + line.textLength();
        auto latin = [](QChar c) { return c.isLetter() && c.unicode() < 0x250; };
        if (end > 0 && end < text.size() && latin(text[end - 1]) && latin(text[end])) w.brokenWord = true;
    }
    layout.endLayout();
    return w;
}

// The settings rows' narrowest text: the window's narrowest page less the row's
// control and paddings, in design pixels at 100 %.
constexpr qreal kNarrowest = 220;

int wrapFaults(const QFont& font, const QString& language, const QStringList& texts) {
    QStringList longest;
    for (const QString& t : texts)
        if (!t.contains(QLatin1Char('\n'))) longest << shown(t);
    std::sort(longest.begin(), longest.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    longest = longest.mid(0, 40);
    int faults = 0;
    for (const QString& text : longest) {
        const Wrapped w = wrapped(font, text, kNarrowest);
        if (w.widest > kNarrowest + 0.5 || w.brokenWord) {
            ++faults;
            std::fprintf(stderr, "glyphs: %s: \"%s\" %s at %g px\n", qPrintable(language), qPrintable(text),
                         w.brokenWord ? "breaks a Latin word" : "does not wrap", kNarrowest);
        }
    }
    return faults;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QString expectMissing;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--expect-missing")); at >= 0 && at + 1 < args.size())
        expectMissing = args[at + 1];
    if (!loadDesignFonts()) {
        std::fprintf(stderr, "glyphs: the application's faces are missing: run scripts/setup\n");
        return 1;
    }
    const DeskTheme theme;
    const QList<QFont> faces{QFont(theme.display()), QFont(theme.mono())};
    int faults = 0;
    bool expectedFound = false;
    for (const char* folder : {KORVO_L10N_DIR, KORVO_HELP_DIR}) {
        const QDir dir(QString::fromUtf8(folder));
        for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "glyphs: cannot read %s\n", qPrintable(file.fileName()));
                return 1;
            }
            QStringList texts;
            collect(QJsonDocument::fromJson(file.readAll()).object(), QString(), texts);
            const QString language = name.chopped(5);
            if (expectMissing.isEmpty() && (language == QLatin1String("th") || language == QLatin1String("zh")))
                faults += wrapFaults(faces.first(), language, texts);
            QString missing;
            for (const QString& text : texts)
                for (const QFont& face : faces)
                    for (QChar c : undrawable(face, shown(text)))
                        if (!missing.contains(c)) missing += c;
            if (missing.isEmpty()) continue;
            if (language == expectMissing) {
                expectedFound = true;
                continue;
            }
            ++faults;
            std::fprintf(stderr, "glyphs: %s/%s: no face draws %s\n", folder, qPrintable(name), qPrintable(missing));
        }
    }
    if (!expectMissing.isEmpty() && !expectedFound) {
        std::fprintf(stderr, "glyphs: every %s text was drawn, though its face was taken away\n",
                     qPrintable(expectMissing));
        return 1;
    }
    if (faults == 0) std::printf("glyphs: every text of every language can be drawn\n");
    return faults == 0 ? 0 : 1;
}

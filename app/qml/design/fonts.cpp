#include "fonts.hpp"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QSet>

QString designFontDir() {
    const QString dir = qEnvironmentVariable("KORVO_FONT_DIR");
    return dir.isEmpty() ? QStringLiteral(":/fonts") : dir;
}

bool loadDesignFonts() {
    const QString dir = designFontDir();
    QString display, mono, figures;
    bool all = true;
    // Registers the faces and tells whether each was there.
    auto add = [&](std::initializer_list<const char*> files) {
        bool found = true;
        for (const char* f : files) {
            const int id = QFontDatabase::addApplicationFont(QDir(dir).filePath(QString::fromLatin1(f)));
            const QStringList fam = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            if (fam.isEmpty()) {
                found = false;
                continue;
            }
            const QString& family = fam.first();
            if (family == QLatin1String("Montserrat Figures"))
                figures = family;
            else if (family == QLatin1String("JetBrains Mono Figures"))
                mono = family;
            else if (family.startsWith(QLatin1String("Montserrat")))
                display = family;
            else if (mono.isEmpty())
                mono = family;
        }
        return found;
    };
    // The figure faces are the originals with other default figures, made by
    // scripts/figure-fonts at set-up (Qt 6.4 cannot switch font features on).
    all = add({"Montserrat_400Regular.ttf", "Montserrat_500Medium.ttf", "Montserrat_600SemiBold.ttf",
               "MontserratFigures-Regular.ttf", "MontserratFigures-Medium.ttf", "MontserratFigures-SemiBold.ttf"});
    // The mono face is the figure face; the original is registered only where that is missing.
    if (!add({"JetBrainsMonoFigures-Regular.ttf", "JetBrainsMonoFigures-Medium.ttf",
              "JetBrainsMonoFigures-SemiBold.ttf"})) {
        all = false;
        add({"JetBrainsMono-Regular.ttf", "JetBrainsMono-Medium.ttf", "JetBrainsMono-SemiBold.ttf"});
    }
    setDesignFontFamilies(display, mono, figures);
    return all;
}

QString hanFaceOf(const QString& language) {
    if (language == QLatin1String("zh")) return QStringLiteral("Noto Sans CJK SC");
    return {};
}

QString languageFace(const QString& family, const QString& language) {
    const QString han = hanFaceOf(language);
    if (han.isEmpty()) return family;
    const QString name = family + QStringLiteral(" \u00b7 ") + language;
    // The window's thread only: the faces are asked for by its bindings.
    static QSet<QString> made;
    if (!made.contains(name)) {
        QFont::insertSubstitutions(name, {family, han});
        made.insert(name);
    }
    return name;
}

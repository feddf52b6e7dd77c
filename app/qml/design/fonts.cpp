#include "fonts.hpp"

#include <QDir>
#include <QFontDatabase>

bool loadDesignFonts() {
    QString dir = qEnvironmentVariable("KORVO_FONT_DIR");
#ifdef KORVO_FONT_DIR
    if (dir.isEmpty()) dir = QString::fromUtf8(KORVO_FONT_DIR);
#endif
    QString display, mono, figures;
    bool all = true;
    // The figure faces are the originals with other default figures, made by
    // scripts/figure-fonts at set-up (Qt 6.4 cannot switch font features on).
    for (const char* f :
         {"Montserrat_400Regular.ttf", "Montserrat_500Medium.ttf", "Montserrat_600SemiBold.ttf",
          "JetBrainsMono-Regular.ttf", "JetBrainsMono-Medium.ttf", "JetBrainsMono-SemiBold.ttf",
          "MontserratFigures-Regular.ttf", "MontserratFigures-Medium.ttf", "MontserratFigures-SemiBold.ttf",
          "JetBrainsMonoFigures-Regular.ttf", "JetBrainsMonoFigures-Medium.ttf", "JetBrainsMonoFigures-SemiBold.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QDir(dir).filePath(QString::fromLatin1(f)));
        if (id < 0) {
            all = false;
            continue;
        }
        const QStringList fam = QFontDatabase::applicationFontFamilies(id);
        if (fam.isEmpty()) continue;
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
    setDesignFontFamilies(display, mono, figures);
    return all;
}

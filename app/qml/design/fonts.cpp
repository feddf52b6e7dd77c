#include "fonts.hpp"

#include <QDir>
#include <QFontDatabase>

bool loadDesignFonts() {
    QString dir = qEnvironmentVariable("KORVO_FONT_DIR");
#ifdef KORVO_FONT_DIR
    if (dir.isEmpty()) dir = QStringLiteral(KORVO_FONT_DIR);
#endif
    QString display, mono;
    bool all = true;
    for (const char* f : {"Montserrat_400Regular.ttf", "Montserrat_500Medium.ttf", "Montserrat_600SemiBold.ttf",
                          "JetBrainsMono-Regular.ttf", "JetBrainsMono-Medium.ttf", "JetBrainsMono-SemiBold.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QDir(dir).filePath(QString::fromLatin1(f)));
        if (id < 0) {
            all = false;
            continue;
        }
        const QStringList fam = QFontDatabase::applicationFontFamilies(id);
        if (fam.isEmpty()) continue;
        if (fam.first().startsWith(QLatin1String("Montserrat")))
            display = fam.first();
        else
            mono = fam.first();
    }
    setDesignFontFamilies(display, mono);
    return all;
}

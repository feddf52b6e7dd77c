// The gallery program's start: fonts, sample texts, the chosen page, scale and
// theme, and optionally one screenshot of the first settled frame.
#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

struct GalleryOptions {
    QString page = QStringLiteral("Gallery");  // Gallery, KeyboardFixture, RowsBench
    int percent = 100;
    bool dark = true;
    QString shot;  // file to write the first settled frame to, then quit
    bool reducedMotion = false;
};

// Parses the command line; unknown arguments are an error with a usage text.
bool parseGalleryOptions(const QStringList& args, GalleryOptions& out, QString& error);
// The gallery's sample texts (never literal in QML).
QVariantMap galleryTexts();

// Loads the fonts (once) and the page into the engine; the page's window, or
// null with the engine's errors already reported.
QQuickWindow* loadGalleryPage(QQmlApplicationEngine& engine, const GalleryOptions& opt, const QVariantMap& extra = {});

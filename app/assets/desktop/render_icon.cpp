// Draws the application's icon at the hicolor theme's sizes, at build time:
//   render_icon <icon.svg> <folder> <size>...
// writes <folder>/<size>x<size>/apps/<name of the drawing>.png for each size.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: render_icon <icon.svg> <folder> <size>...\n");
        return 2;
    }
    // The platform plugin is chosen when QGuiApplication is constructed, so the variable has to be
    // set before that line. With "offscreen" the tool runs on a build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString svg = QString::fromLocal8Bit(argv[1]);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: %s is not a drawing\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size <= 0) return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels; without this fill, whatever the drawing leaves
        // uncovered would be noise.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, size, size));
        // Painting must have ended before the image is saved below.
        p.end();
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        // completeBaseName drops only the last suffix, so "a.b.svg" at size 48 becomes
        // 48x48/apps/a.b.png.
        const QString out = dir + QLatin1Char('/') + QFileInfo(svg).completeBaseName() + QStringLiteral(".png");
        if (!QDir().mkpath(dir) || !image.save(out, "PNG")) {
            std::fprintf(stderr, "render_icon: %s not written\n", qPrintable(out));
            return 1;
        }
    }
    return 0;
}

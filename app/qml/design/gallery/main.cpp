// design_gallery: every control of the design system in every state.
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "fonts.hpp"
#include "gallery.hpp"

Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  GalleryOptions opt;
  QString error;
  if (!parseGalleryOptions(app.arguments(), opt, error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 2;
  }
  if (!loadDesignFonts()) std::fprintf(stderr, "design_gallery: fonts missing, run scripts/setup\n");
  QFont f(QStringLiteral("Montserrat"));
  QGuiApplication::setFont(f);

  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.setInitialProperties({{QStringLiteral("texts"), galleryTexts()},
                               {QStringLiteral("percent"), opt.percent},
                               {QStringLiteral("dark"), opt.dark},
                               {QStringLiteral("reducedMotion"), opt.reducedMotion}});
  engine.load(QUrl(QStringLiteral("qrc:/gallery/gallery/%1.qml").arg(opt.page)));
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) return 1;
  if (!opt.shot.isEmpty()) {
    // Grab once the scene has settled: a few frames after the first one.
    auto frames = std::make_shared<int>(0);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, frames, opt] {
      if (++*frames < 3) {
        window->update();
        return;
      }
      if (*frames > 3) return;
      QTimer::singleShot(0, window, [window, opt] {
        const QImage img = window->grabWindow();
        const bool ok = img.save(opt.shot);
        std::fprintf(stderr, "design_gallery: %s %s\n", ok ? "wrote" : "could not write", qPrintable(opt.shot));
        QCoreApplication::exit(ok ? 0 : 1);
      });
    });
    window->update();
  }
  return app.exec();
}

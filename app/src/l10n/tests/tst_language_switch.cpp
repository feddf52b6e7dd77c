// Qt Quick tests of the catalogue as the screens use it: the singleton L10n,
// called from bindings of a module compiled ahead of time.
#include "l10n/app_localizations.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT

  public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        AppLocalizations::registerForQml(&catalogue_);
    }

  private:
    AppLocalizations catalogue_;
};

QUICK_TEST_MAIN_WITH_SETUP(l10n, Setup)
#include "tst_language_switch.moc"

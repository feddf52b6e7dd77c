// Qt Quick tests of the catalogue as the screens use it: the singleton L10n.
#include "l10n/app_localizations.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT

  public slots:
    void qmlEngineAvailable(QQmlEngine*) { AppLocalizations::registerForQml(&catalogue_); }

  private:
    AppLocalizations catalogue_;
};

QUICK_TEST_MAIN_WITH_SETUP(l10n, Setup)
#include "tst_language_switch.moc"

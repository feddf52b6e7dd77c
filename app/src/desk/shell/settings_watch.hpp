#pragma once
// Hand edits of settings.toml while the application runs: each notice of
// the settings file becomes a short message (risk for a file that cannot be
// read or written, warning otherwise), and a node or relay changed by hand
// is applied to the open wallet.
#include <QObject>
#include <QPointer>

#include <functional>

#include "desk_controller.hpp"
#include "settings/settings_controller.hpp"

class AppLocalizations;

namespace korvo::app::desk {

class DeskSettingsFileWatch : public QObject {
    Q_OBJECT
  public:
    /// `show` receives the tone ("risk", "warn" or "ok") and the text.
    DeskSettingsFileWatch(settings::SettingsFileController* file, DeskController* controller,
                          const AppLocalizations* l10n, std::function<void(QString, QString)> show,
                          QObject* parent = nullptr);
    /// Shows the notices raised before the window was there, once.
    void showPending();

    static QString toneOf(settings::SettingsNoticeKind kind);

  private:
    void notice(const settings::SettingsNotice& notice);
    void use(const settings::UseChange& change);

    QPointer<settings::SettingsFileController> file_;
    QPointer<DeskController> controller_;
    const AppLocalizations* l10n_;
    std::function<void(QString, QString)> show_;
};

}  // namespace korvo::app::desk

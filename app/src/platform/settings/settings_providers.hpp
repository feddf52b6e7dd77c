#pragma once
// The settings of the run, opened once at start: the installed settings
// file controller, the two process-wide streams of changes (they keep
// working across a change of controller), one write function for code that
// holds no state object, and the state objects views and services watch.
#include <QObject>
#include <QSet>
#include <QString>

#include <expected>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "settings/settings_controller.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::settings {

/// The process-wide streams behind `hostSettingsChanges` and
/// `hostUseChanges`, delivered synchronously.
class HostSettingsStreams : public QObject {
    Q_OBJECT
  public:
    static HostSettingsStreams& instance();
  signals:
    void changed(const korvo::app::settings::SettingsChange& change);
    void useChanged(const korvo::app::settings::UseChange& change);
};

/// Reads the shipped "settings.default.toml" and "app-config.toml" from the
/// assets folder, opens "settings.toml" in the data folder (written from the
/// shipped text when missing), installs the controller and forwards its
/// streams. Start-up calls it once.
/// The controller `openAppSettings` installed (a record, since a bare
/// pointer in an expected breaks the task machinery's comparisons).
struct OpenedSettings {
    SettingsFileController* controller{nullptr};
};
QCoro::Task<std::expected<OpenedSettings, SettingsStateError>> openAppSettings(QString dataFolder,
                                                                               QString assetsFolder);
/// The installed controller, or none.
SettingsFileController* installedSettingsController();
/// Installs a controller made elsewhere (tests); the process owns it from then on.
void installSettingsController(std::unique_ptr<SettingsFileController> controller);
/// Forgets the installed controller (tests).
void uninstallSettingsController();

/// Writes values: through the installed controller (which may refuse a key),
/// else into the settings in use in memory only.
QCoro::Task<std::expected<void, std::variant<SettingsArgError, SettingsStateError>>> writeHostSettings(
    SettingsMap values);

/// The settings in use as a state object: follows the installed
/// controller's changes, or holds the in-memory settings without one.
class HostSettingsNotifier : public QObject {
    Q_OBJECT
  public:
    static std::expected<std::unique_ptr<HostSettingsNotifier>, SettingsStateError> create();
    const HostSettings& state() const { return state_; }
    QCoro::Task<std::expected<void, std::variant<SettingsArgError, SettingsStateError>>> set(QString key,
                                                                                             SettingsValue value);
    QCoro::Task<std::expected<void, std::variant<SettingsArgError, SettingsStateError>>> setAll(SettingsMap values);
  signals:
    void stateChanged();

  private:
    explicit HostSettingsNotifier(HostSettings first);
    HostSettings state_;
};

/// The settings notices still to show. A dismissed notice stays hidden, and
/// so does every equal one, for the life of this object.
class SettingsNoticesNotifier : public QObject {
    Q_OBJECT
  public:
    SettingsNoticesNotifier();
    const std::vector<SettingsNotice>& state() const { return state_; }
    void dismiss(const SettingsNotice& notice);
    /// Builds the state again from the installed controller (a new one was installed).
    void rebuild();
  signals:
    void stateChanged();

  private:
    std::vector<SettingsNotice> state_;
    QSet<SettingsNotice> dismissed_;
    QMetaObject::Connection subscription_;
};

}  // namespace korvo::app::settings

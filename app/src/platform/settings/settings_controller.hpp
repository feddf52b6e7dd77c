#pragma once
// Owns settings.toml for the running application: reads it at start and
// whenever another program changes it, keeps the settings in use in step
// with it, writes the application's own changes without disturbing the
// user's text, and never lets a damaged or missing file stop the
// application. What it has to tell the user becomes a notice.
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "settings/settings_backend.hpp"
#include "settings/settings_notice.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::settings {

struct SettingsChange {
    HostSettings settings;
};

/// The node or relay in use changed: "node" or "murabox", before and after.
struct UseChange {
    QString what;
    QString from;
    QString to;
    bool byApp{false};
    bool isNode() const { return what == QLatin1String("node"); }
    /// "UseChange(node: a -> b, app)"
    QString text() const;
};

class SettingsFileController : public QObject {
    Q_OBJECT
  public:
    using Now = std::function<QDateTime()>;

    /// A controller over the shipped settings; `start` makes its first read.
    static std::expected<std::unique_ptr<SettingsFileController>, SettingsStateError> create(
        std::shared_ptr<FileSettingsBackend> backend, const AppConfig& config, QString shippedText,
        Now now = [] { return QDateTime::currentDateTime(); });
    /// The first read of the file (written from the shipped text when missing),
    /// then watching the file for changes by other programs.
    QCoro::Task<void> start();
    ~SettingsFileController() override;

    const HostSettings& settings() const { return settings_; }
    const std::vector<SettingsNotice>& notices() const { return notices_; }

    /// Queues a re-read of the file; returns when it has run.
    QCoro::Task<void> reload();
    /// Checks every entry, then queues their write; returns when it has run.
    QCoro::Task<std::expected<void, SettingsArgError>> setAll(SettingsMap values);
    /// Skips queued work, stops watching, waits for the running task.
    QCoro::Task<void> close();

  signals:
    void noticeRaised(const korvo::app::settings::SettingsNotice& notice);
    void changed(const korvo::app::settings::SettingsChange& change);
    void useChanged(const korvo::app::settings::UseChange& change);

  private:
    SettingsFileController(std::shared_ptr<FileSettingsBackend> backend, QString shippedText, HostSettings shipped,
                           Now now);
    QString queueKey() const;
    QCoro::Task<void> reloadNow();
    QCoro::Task<void> recreate();
    QCoro::Task<void> write(SettingsMap values);
    void take(const QString& text, const QSet<QString>& appKeys = {});
    void use(const HostSettings& next, const QSet<QString>& appKeys);
    QString goodText() const;
    void raise(SettingsNotice notice);
    void watch();

    std::shared_ptr<FileSettingsBackend> backend_;
    QString shippedText_;
    HostSettings shipped_;
    HostSettings settings_;
    Now now_;
    std::optional<QString> lastTaken_;
    std::optional<QString> lastRejected_;
    std::vector<ValueIssue> issues_;
    QSet<QString> unknownSeen_;
    std::vector<SettingsNotice> notices_;
    std::unique_ptr<SettingsWatcher> watcher_;
    QTimer debounce_;
    bool closed_{false};
    bool streamsClosed_{false};
};

/// Writes one settings key into an editor: removed when it equals the key's
/// empty value, blocks for tables, else the value.
std::expected<void, SettingsArgError> applyEdit(TomlEditor& editor, const QString& key, const SettingsValue& value);

}  // namespace korvo::app::settings

#pragma once
// The logs group of the help page: the log level (normal, or detailed for a
// day), how much room the log files take, opening their folder and clearing
// them. The level is the run's `LogsController`; the files come from the
// application log unless a test hands in its own.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_controller.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "logs_view.hpp"

namespace korvo::app::desk {

/// What the group reads and does with the log files.
struct LogFilesAccess {
    std::function<std::vector<platform::LogFileInfo>()> files;
    std::function<void()> clear;
    /// None while the log is kept in memory only.
    std::function<std::optional<QString>()> folder;
    /// Yes when the desktop could show the folder.
    std::function<QCoro::Task<bool>(QString)> openFolder;
    /// The application log's files and the desktop's opener.
    static LogFilesAccess app();
};

/// The log files take at most this much: the current file and one older one.
inline constexpr qint64 kLogFilesLimit = 2097152;

class LogsGroupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::LogsController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ texts WRITE setTexts NOTIFY changed)
    /// The desktop whose advanced choices say whether the group is shown.
    Q_PROPERTY(korvo::app::desk::DeskController* desk READ desk WRITE setDesk NOTIFY changed)
    Q_PROPERTY(bool featureOn READ featureOn NOTIFY changed)
    Q_PROPERTY(bool detailed READ detailed NOTIFY changed)
    Q_PROPERTY(QString levelLine READ levelLine NOTIFY changed)
    Q_PROPERTY(QString sizeLine READ sizeLine NOTIFY changed)
    /// Known to be empty: nothing to clear.
    Q_PROPERTY(bool canClear READ canClear NOTIFY changed)
  public:
    /// Over the run's logs controller and the application log.
    explicit LogsGroupModel(QObject* parent = nullptr);

    LogsController* controller() const { return controller_; }
    void setController(LogsController* c);
    AppLocalizations* texts() const { return texts_; }
    void setTexts(AppLocalizations* t);
    void setAccess(LogFilesAccess access) { access_ = std::move(access); }
    DeskController* desk() const { return desk_; }
    void setDesk(DeskController* d);
    /// The logs feature is on in Advanced.
    bool featureOn() const;

    bool detailed() const { return controller_ && controller_->detailed(); }
    QString levelLine() const;
    QString sizeLine() const;
    bool canClear() const { return !total_ || *total_ > 0; }
    /// None until the file list was read.
    const std::optional<qint64>& total() const { return total_; }

    /// Reads the file list (the page calls it once, when the group is shown).
    Q_INVOKABLE void read();
    Q_INVOKABLE void setDetailed(bool on);
    Q_INVOKABLE void openFolder();
    /// After the user said yes to clearing: clears, reads again, says so.
    Q_INVOKABLE void clearLogs();
    /// The open-folder step (tests await it).
    QCoro::Task<void> openFolderTask();

  signals:
    void changed();
    /// A toast: tone ("ok", "warn"), title, text.
    void notice(const QString& tone, const QString& title, const QString& text);

  private:
    QString untilText(const QDateTime& until) const;

    QPointer<LogsController> controller_;
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection stateWatch_;
    QMetaObject::Connection textsWatch_;
    QPointer<DeskController> desk_;
    QMetaObject::Connection deskWatch_;
    LogFilesAccess access_{LogFilesAccess::app()};
    std::optional<qint64> total_;
};

}  // namespace korvo::app::desk

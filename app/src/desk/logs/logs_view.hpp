#pragma once
// The logs page of the settings: detailed logging that switches itself off
// after a day and is remembered across starts, the description of the log
// files a problem report includes, and opening a web page or a folder with
// the desktop's opener.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_store.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"

namespace korvo::app::desk {

struct LogsState {
    /// Detailed logging is on until then; none is normal logging.
    std::optional<QDateTime> until;
    /// The core was started while detailed logging was on, so it logs in detail too.
    bool coreToo{false};
    /// "normal", "detailed" or "detailed (app only)".
    QString label() const;
    bool operator==(const LogsState&) const = default;
};

/// Detailed logging lasts a day from the moment it is switched on.
inline constexpr std::chrono::seconds kDetailedFor{86400};

/// Run once at start, before the settings file is opened: brings back a
/// detailed level saved earlier that has not run out, and clears one that has.
QCoro::Task<void> applySavedLogLevel(std::shared_ptr<DeskStore> store, DeskClockPtr clock = systemDeskClock());

class LogsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool detailed READ detailed NOTIFY stateChanged)
    Q_PROPERTY(QString label READ label NOTIFY stateChanged)
  public:
    /// Starts from the process-wide level, then reads the saved one. Without
    /// a store (the demonstration) nothing is read or written.
    /// The one made last is the one the screens find.
    LogsController(std::shared_ptr<DeskStore> store, DeskClockPtr clock = systemDeskClock(), QObject* parent = nullptr);
    /// The run's controller; none before start-up made it.
    static LogsController* installed();

    const LogsState& state() const { return state_; }
    bool detailed() const { return state_.until.has_value(); }
    QString label() const { return state_.label(); }
    const DeskClockPtr& clock() const { return clock_; }

    /// The level changes at once; a failure to save it is only logged.
    QCoro::Task<void> setDetailed(bool on);
    /// The read `build` started (tests await it).
    QCoro::Task<void> loaded();

  signals:
    void stateChanged();

  private:
    QCoro::Task<void> load();
    void apply(std::optional<QDateTime> until);

    std::shared_ptr<DeskStore> store_;
    DeskClockPtr clock_;
    LogsState state_;
    bool loaded_{false};
};

/// One line per log file, in order, saying how much of it a problem report
/// includes: 256 KiB are spent from the first file on.
QStringList describeLogFiles(const std::vector<platform::LogFileInfo>& files, const AppLocalizations& l);
inline constexpr qint64 kReportLogBudget = 262144;
/// "56 KB" (whole kilobytes, rounded up) or "1.5 MB" from 1 MiB on.
QString logSize(qint64 bytes, const AppLocalizations& l);

/// Opens an https page with the desktop's opener; any other address is refused.
QCoro::Task<bool> openInBrowser(QString address);
QCoro::Task<bool> openInFileManager(QString path);
/// The program the openers start (tests point it at a stand-in).
void setDesktopOpener(QString program);

}  // namespace korvo::app::desk

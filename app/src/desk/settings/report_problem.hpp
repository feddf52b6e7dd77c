#pragma once
// "Report a problem": the user's description and contact, a few facts about
// the application and, unless unticked, the newest part of the application
// log, cleaned of secrets by the support-report service. The dialog shows
// the very text that is sent or saved; the report is built off the UI thread
// and a save goes through the platform's owner-only atomic file writing.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_controller.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "outlet/feedback_outlet.hpp"
#include "support/support_report.hpp"

namespace korvo::app::desk {

/// What a report dialog reads and delivers through; start-up sets the
/// application's, tests their own.
struct ReportServices {
    std::function<std::vector<platform::LogFileInfo>()> logFiles;
    /// The newest part of the log, or why it could not be read.
    std::function<std::expected<QString, QString>(qint64 maxBytes)> logTail;
    /// The address reports may be sent to; none when sending is off.
    std::function<std::optional<QUrl>()> url;
    std::shared_ptr<platform::FeedbackOutlet> outlet;
    std::function<QString()> platform;
    /// The application's version text with its build.
    std::function<QString()> version;
    std::function<QDateTime()> now;
    platform::CleanContext clean;
    /// The pause after a change before the preview is rebuilt.
    int previewDelayMs{300};
};

/// The application log, the settings' feedback address, no outlet.
ReportServices defaultReportServices();
void setReportServices(ReportServices services);
const ReportServices& reportServices();

/// The state facts of a report, read from the desktop state now.
platform::FeedbackDetails reportDetails(const DeskState& state, const QString& platformText, const QString& version);

class ReportProblemModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString contact READ contact WRITE setContact NOTIFY changed)
    Q_PROPERTY(bool attachLog READ attachLog WRITE setAttachLog NOTIFY changed)
    /// "Describe what happened." after a Send with an empty description.
    Q_PROPERTY(QString descriptionError READ descriptionError NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString savedNote READ savedNote NOTIFY changed)
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
    Q_PROPERTY(QString sentText READ sentText NOTIFY changed)
    /// "Report text · …": what goes with the report.
    Q_PROPERTY(QString parts READ parts NOTIFY changed)
    /// The report exactly as it is sent or saved; empty until built.
    Q_PROPERTY(QString preview READ preview NOTIFY changed)
    Q_PROPERTY(bool previewPending READ previewPending NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    /// Why sending is off; empty when it is possible.
    Q_PROPERTY(QString offReason READ offReason NOTIFY changed)
  public:
    explicit ReportProblemModel(QObject* parent = nullptr);
    ~ReportProblemModel() override;

    DeskController* controller() const { return controller_; }
    void setController(DeskController* controller);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    /// Replaces the services of the process (tests); before the dialog opens.
    void setServices(ReportServices services);

    QString description() const { return description_; }
    void setDescription(const QString& text);
    QString contact() const { return contact_; }
    void setContact(const QString& text);
    bool attachLog() const { return attachLog_; }
    void setAttachLog(bool on);

    QString descriptionError() const;
    bool sending() const { return sending_; }
    bool saving() const { return saving_; }
    QString error() const { return error_; }
    QString savedNote() const { return savedNote_; }
    bool sent() const { return sentRef_.has_value(); }
    QString sentText() const;
    QString parts() const;
    QString preview() const { return preview_; }
    bool previewPending() const { return preview_.isEmpty() || (attachLog_ && !logRead_); }
    bool canSend() const;
    QString offReason() const;

    /// Reads the log and builds the first preview (the dialog calls it when it opens).
    Q_INVOKABLE void open();
    Q_INVOKABLE void send();
    Q_INVOKABLE void save();
    /// The dialog closed: no preview is rebuilt and late results are dropped.
    Q_INVOKABLE void close();

  signals:
    void changed();
    void previewChanged();
    void closeRequested();

  private:
    const AppLocalizations& l() const;
    void readLog();
    void refreshPreview();
    QCoro::Task<void> rebuildPreview();
    QCoro::Task<std::expected<platform::SupportReport, platform::SupportError>> report();
    QCoro::Task<void> runSend();
    QCoro::Task<void> runSave();
    std::optional<QUrl> address() const;

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> texts_;
    std::optional<ReportServices> own_;
    QString description_;
    QString contact_;
    bool attachLog_{true};
    bool tried_{false};
    bool sending_{false};
    bool saving_{false};
    bool closed_{false};
    QString error_;
    QString savedNote_;
    std::optional<QString> sentRef_;
    std::vector<platform::LogFileInfo> logFiles_;
    std::optional<QString> logText_;
    bool logRead_{false};
    std::optional<QDateTime> at_;
    QString preview_;
    QTimer previewTimer_;
    int generation_{0};
};

}  // namespace korvo::app::desk

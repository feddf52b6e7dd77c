#pragma once
// Settings › Recheck balance: reads the chain again for the open wallet,
// with its progress and log, a Stop that works from the moment the recheck
// starts, and a result that compares the balance before and after. A scan
// counts as finished only when the wallet reported it complete; anything
// else that ended without an error was stopped (a later recheck carries on
// from the wallet's checkpoint).
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

#include "desk_controller.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

class SettingsRescanModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    /// "running" starts a recheck at once, for a picture; anything else is none.
    Q_PROPERTY(QVariant demo READ demo WRITE setDemo NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool stopping READ stopping NOTIFY changed)
    /// "finished", "stopped" or "" (none yet, or running).
    Q_PROPERTY(QString ended READ ended NOTIFY changed)
    Q_PROPERTY(bool fromHeightOffered READ fromHeightOffered NOTIFY changed)
    Q_PROPERTY(bool datesOk READ datesOk NOTIFY changed)
    /// "date", "height" or "wholeChain": the user's choice, else the default.
    Q_PROPERTY(QString startKind READ startKind WRITE setStartKind NOTIFY changed)
    Q_PROPERTY(QDate startDate READ startDate WRITE setStartDate NOTIFY changed)
    Q_PROPERTY(QString heightText READ heightText WRITE setHeightText NOTIFY changed)
    Q_PROPERTY(bool deleteUnconfirmed READ deleteUnconfirmed WRITE setDeleteUnconfirmed NOTIFY changed)
    Q_PROPERTY(QString startError READ startError NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    /// -1 before the scan reported one.
    Q_PROPERTY(int percent READ percent NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QStringList log READ log NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY changed)
    Q_PROPERTY(QString blockReason READ blockReason NOTIFY changed)
    Q_PROPERTY(bool restoreRunning READ restoreRunning NOTIFY changed)
    Q_PROPERTY(int restorePercent READ restorePercent NOTIFY changed)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY changed)
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)
    /// The result's facts as {label, value} maps, in their order.
    Q_PROPERTY(QVariantList resultFacts READ resultFacts NOTIFY changed)
  public:
    explicit SettingsRescanModel(QObject* parent = nullptr);
    /// A recheck still running is stopped: none runs without its page.
    ~SettingsRescanModel() override;

    DeskController* controller() const { return controller_; }
    void setController(DeskController* controller);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    QVariant demo() const;
    void setDemo(const QVariant& demo);

    bool running() const { return running_; }
    bool stopping() const { return stopping_; }
    QString ended() const;
    bool fromHeightOffered() const;
    bool datesOk() const;
    QString startKind() const;
    void setStartKind(const QString& kind);
    QDate startDate() const { return startDate_; }
    void setStartDate(const QDate& date);
    QString heightText() const { return heightText_; }
    void setHeightText(const QString& text);
    bool deleteUnconfirmed() const { return deleteUnconfirmed_; }
    void setDeleteUnconfirmed(bool on);
    QString startError() const { return startError_; }
    QString failure() const { return failure_; }
    int percent() const { return percent_.value_or(-1); }
    QString statusText() const;
    QStringList log() const { return log_; }
    bool canStart() const;
    QString startLabel() const;
    QString blockReason() const;
    bool restoreRunning() const;
    int restorePercent() const;
    QString resultTitle() const;
    QString resultText() const;
    QVariantList resultFacts() const;

    /// The start height the choices give: (go on, height); a refusal sets the start error.
    std::pair<bool, std::optional<std::int64_t>> startHeight();
    Q_INVOKABLE void start();
    /// Stops the running recheck; works before its first step too.
    Q_INVOKABLE void stop();

  signals:
    void changed();

  private:
    enum class From { date, height, wholeChain };
    enum class End { finished, stopped };
    From from() const;
    QCoro::Task<void> run(bool deletes, std::optional<std::int64_t> height);
    QCoro::Task<std::optional<std::int64_t>> total();
    bool onStep(const ScanStep& step);
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection stateWatch_;
    bool demo_{false};
    bool demoStarted_{false};
    bool running_{false};
    bool stopping_{false};
    std::optional<End> end_;
    bool deleteUnconfirmed_{false};
    std::optional<From> startKind_;
    QDate startDate_;
    QString heightText_;
    QString startError_;
    bool runDeletes_{false};
    QString failure_;
    std::optional<int> percent_;
    bool finished_{false};
    std::optional<ScanCounts> counts_;
    std::optional<std::int64_t> before_, after_;
    QStringList log_;
    bool gotStep_{false};
    /// Counts runs: the steps and end of an older run are not this one's.
    int run_{0};
    /// The port the running scan was started on, to stop it when the page goes.
    DeskWalletApiPtr port_;
};

}  // namespace korvo::app::desk

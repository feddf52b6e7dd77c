#pragma once
// Settings › Privacy: the Tor switch with the live state of Tor, Retry when
// it failed, and the use of the status site. A switch-over that fails is
// shown as off with its reason (the settings go back to what they were),
// and one that never answers ends the busy state after a limit: the page is
// never busy for good.
#include <QObject>
#include <QPointer>

#include <optional>

#include "desk_clock.hpp"
#include "desk_controller.hpp"
#include "l10n/app_localizations.h"
#include "net_views.hpp"

namespace korvo::app::desk {

using platform::NetworkMode;

/// A state line: main text, detail and the design system's tone.
struct TorLine {
    QString text;
    QString detail;
    /// ok, active, warn, risk, off as the design system numbers them.
    int tone{0};
    bool operator==(const TorLine&) const = default;
};
TorLine torStateLine(const AppLocalizations& l, TorState state, const std::optional<ServiceStatus>& status,
                     bool torAvailable);

/// The help pictures' fixed Tor situations.
enum class PrivacyDemo { torOn, torFailed };

class SettingsPrivacyModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    /// "torOn" or "torFailed" for a fixed picture; anything else is none.
    Q_PROPERTY(QVariant demo READ demo WRITE setDemo NOTIFY changed)
    Q_PROPERTY(bool switching READ switching NOTIFY changed)
    Q_PROPERTY(bool torShownOn READ torShownOn NOTIFY changed)
    Q_PROPERTY(bool torUsable READ torUsable NOTIFY changed)
    Q_PROPERTY(bool showState READ showState NOTIFY changed)
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(QString stateDetail READ stateDetail NOTIFY changed)
    Q_PROPERTY(int stateTone READ stateTone NOTIFY changed)
    /// The Advanced mode's line ("Tor only is on in Advanced."), empty in the standard mode.
    Q_PROPERTY(QString modeLine READ modeLine NOTIFY changed)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY changed)
    Q_PROPERTY(bool showTurnOff READ showTurnOff NOTIFY changed)
    /// Why the last switch-over did not happen; empty after one that did.
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(bool statusSiteShown READ statusSiteShown CONSTANT)
    Q_PROPERTY(QString statusSiteHost READ statusSiteHost CONSTANT)
    Q_PROPERTY(bool useStatusSite READ useStatusSite NOTIFY changed)
  public:
    /// A switch-over that has not answered by then lets the controls through again.
    static constexpr Millis kBusyLimit{45000};

    explicit SettingsPrivacyModel(QObject* parent = nullptr);
    ~SettingsPrivacyModel() override;

    DeskController* controller() const { return controller_; }
    void setController(DeskController* controller);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    QVariant demo() const;
    void setDemo(const QVariant& demo);
    void setClock(DeskClockPtr clock) { clock_ = std::move(clock); }

    bool switching() const { return switching_; }
    bool torShownOn() const;
    bool torUsable() const;
    bool showState() const { return mode() != NetworkMode::offline; }
    QString stateText() const { return line().text; }
    QString stateDetail() const { return line().detail; }
    int stateTone() const { return line().tone; }
    QString modeLine() const;
    bool showRetry() const;
    /// Turning Tor off is offered when it failed, and while a start has not
    /// reached the Tor network for a minute.
    bool showTurnOff() const { return (showRetry() || torStartStalled()) && mode() != NetworkMode::torOnly; }
    bool torStartStalled() const;
    QString failure() const { return failure_; }
    bool statusSiteShown() const;
    QString statusSiteHost() const;
    bool useStatusSite() const;

    /// Runs one switch-over; nothing while one runs.
    Q_INVOKABLE void setTor(bool on);
    Q_INVOKABLE void setUseStatusSite(bool on);

  signals:
    void changed();
    /// A failed switch-over: its title and the error's text.
    void failed(const QString& title, const QString& text);

  private:
    std::optional<ServiceStatus> status() const;
    bool torAvailable() const;
    NetworkMode mode() const;
    TorLine line() const;
    QCoro::Task<void> switchTor(bool on);
    void endSwitching();
    void putBack(bool tor, bool autostart);
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> texts_;
    std::optional<PrivacyDemo> demo_;
    bool demoStarted_{false};
    DeskClockPtr clock_{systemDeskClock()};
    bool switching_{false};
    int busyTimer_{0};
    /// Counts switch-overs: an answer for an older one that timed out is late.
    int attempt_{0};
    QString failure_;
    QMetaObject::Connection stateWatch_, textsWatch_;
};

}  // namespace korvo::app::desk

#pragma once
// Settings › Transactions (the receiving page): which payment methods are
// offered, the relay and HTTP listeners with their live state lines, the
// Tor address's state, the default send method and, with the send options
// shown, the output preferences; and the HTTP options block (who reaches
// the HTTP address, its port, the internet guide).
//
// A listener switch that fails is shown off with the reason under its row,
// never on: a refused switch puts back the settings it changed, a listener
// whose start failed (a port taken) shows its method off, and a switch that
// never answers ends the busy state after a limit.
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <optional>

#include "desk_clock.hpp"
#include "desk_controller.hpp"
#include "l10n/app_localizations.h"
#include "server_panel.hpp"

namespace korvo::app::desk {

/// The port of a typed text: trimmed, decimal, 1 to 65535; none otherwise.
std::optional<int> parseHttpPort(const QString& text);

class SettingsReceivingModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    /// A fixed state for the help pictures ("httpFailed", "torStopped", ...); none is the live page.
    Q_PROPERTY(QVariant demo READ demo WRITE setDemo NOTIFY changed)
    /// The state's relay list and service status are read.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    // The payment methods offered (the method rows' switches).
    Q_PROPERTY(bool muraboxOn READ muraboxOn NOTIFY changed)
    Q_PROPERTY(bool httpOn READ httpOn NOTIFY changed)
    Q_PROPERTY(bool torOn READ torOn NOTIFY changed)
    Q_PROPERTY(bool fileOn READ fileOn NOTIFY changed)
    // The listeners.
    Q_PROPERTY(bool muraboxListening READ muraboxListening NOTIFY changed)
    Q_PROPERTY(bool muraboxBusy READ muraboxBusy NOTIFY changed)
    Q_PROPERTY(bool httpBusy READ httpBusy NOTIFY changed)
    Q_PROPERTY(bool torBusy READ torBusy NOTIFY changed)
    Q_PROPERTY(QVariantMap muraboxLine READ muraboxLine NOTIFY changed)
    Q_PROPERTY(QVariantMap httpLine READ httpLine NOTIFY changed)
    Q_PROPERTY(QVariantMap torLine READ torLine NOTIFY changed)
    /// Why the last switch of the method did not happen; empty after one that did.
    Q_PROPERTY(QString muraboxFailure READ muraboxFailure NOTIFY changed)
    Q_PROPERTY(QString httpFailure READ httpFailure NOTIFY changed)
    Q_PROPERTY(QString torFailure READ torFailure NOTIFY changed)
    Q_PROPERTY(bool muraboxDetails READ muraboxDetails NOTIFY changed)
    Q_PROPERTY(bool httpDetails READ httpDetails NOTIFY changed)
    Q_PROPERTY(bool torDetails READ torDetails NOTIFY changed)
    Q_PROPERTY(bool muraboxAutostart READ muraboxAutostart NOTIFY changed)
    /// Link · Tor is on and Tor is off.
    Q_PROPERTY(bool torNeedsTor READ torNeedsTor NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    /// Tor is on: the HTTP listener is off meanwhile.
    Q_PROPERTY(bool httpOffWhileTor READ httpOffWhileTor NOTIFY changed)
    Q_PROPERTY(QString listenPort READ listenPort NOTIFY changed)
    // The relay server row.
    Q_PROPERTY(korvo::app::desk::ServerListPanelModel* relayPanel READ relayPanel CONSTANT)
    /// The host the relays' health figures come from; empty without a status site.
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    Q_PROPERTY(bool switchingRelay READ switchingRelay NOTIFY changed)
    // The send group.
    Q_PROPERTY(bool sendGroupShown READ sendGroupShown NOTIFY changed)
    /// One entry per send choice: value ("murabox", "linkHttp", "directFile"), label, icon.
    Q_PROPERTY(QVariantList sendChoices READ sendChoices NOTIFY changed)
    Q_PROPERTY(QString sendChoice READ sendChoice NOTIFY changed)
    Q_PROPERTY(bool sendOptions READ sendOptions NOTIFY changed)
    Q_PROPERTY(QString strategy READ strategy NOTIFY changed)
    Q_PROPERTY(bool split READ split NOTIFY changed)
    // The HTTP options block.
    Q_PROPERTY(bool publicMode READ publicMode NOTIFY changed)
    Q_PROPERTY(bool httpRunning READ httpRunning NOTIFY changed)
    Q_PROPERTY(QString portText READ portText NOTIFY changed)
    Q_PROPERTY(QString portError READ portError NOTIFY changed)
  public:
    /// A switch that has not answered by then lets the controls through again.
    static constexpr Millis kBusyLimit{45000};

    explicit SettingsReceivingModel(QObject* parent = nullptr);
    ~SettingsReceivingModel() override;

    DeskController* controller() const { return controller_; }
    void setController(DeskController* controller);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    void setClock(DeskClockPtr clock);
    QVariant demo() const { return demo_.isEmpty() ? QVariant() : QVariant(demo_); }
    void setDemo(const QVariant& demo);

    bool loaded() const;
    bool muraboxOn() const { return prefs().murabox; }
    /// Link · HTTP is offered and its listener has not failed.
    bool httpOn() const;
    bool torOn() const { return prefs().linkTor; }
    bool fileOn() const { return prefs().directFile; }
    bool muraboxListening() const;
    bool muraboxBusy() const { return busy_.contains(TxMethod::murabox); }
    bool httpBusy() const { return busy_.contains(TxMethod::http); }
    bool torBusy() const { return busy_.contains(TxMethod::tor); }
    QVariantMap muraboxLine() const { return lineOf(TxMethod::murabox); }
    QVariantMap httpLine() const { return lineOf(TxMethod::http); }
    QVariantMap torLine() const { return lineOf(TxMethod::tor); }
    QString muraboxFailure() const { return failureOf(TxMethod::murabox); }
    QString httpFailure() const { return failureOf(TxMethod::http); }
    QString torFailure() const { return failureOf(TxMethod::tor); }
    bool muraboxDetails() const { return prefs().murabox; }
    bool httpDetails() const;
    bool torDetails() const { return prefs().linkTor; }
    bool muraboxAutostart() const { return controller_ && controller_->state().settings.muraboxAutostart; }
    bool torNeedsTor() const { return controller_ && prefs().linkTor && !controller_->state().settings.tor; }
    bool offline() const;
    bool httpOffWhileTor() const { return controller_ && controller_->state().settings.tor; }
    QString listenPort() const;

    ServerListPanelModel* relayPanel() const { return relayPanel_; }
    QString siteHost() const;
    bool switchingRelay() const { return switchingRelay_; }
    /// The test of a typed relay server: the message to show, none when it answered.
    QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> testRelay(QString text);
    /// Moves the wallet to another relay server.
    QCoro::Task<void> switchRelay(QString address);
    /// How a relay is probed (tests give their own).
    using RelayProbe = std::function<QCoro::Task<std::expected<bool, net::ProbeNotRun>>(net::MuraboxRelay)>;
    void setRelayProbe(RelayProbe probe) { probe_ = std::move(probe); }

    bool sendGroupShown() const;
    QVariantList sendChoices() const;
    QString sendChoice() const;
    bool sendOptions() const;
    QString strategy() const;
    bool split() const;

    bool publicMode() const { return controller_ && controller_->state().settings.publicMode; }
    bool httpRunning() const;
    QString portText() const;
    QString portError() const { return portError_; }

    /// A method row's switch ("murabox", "linkHttp", "linkTor", "directFile").
    Q_INVOKABLE void setMethod(const QString& kind, bool on);
    /// A listener switch or retry ("murabox", "http", "tor"); nothing while that method switches.
    Q_INVOKABLE void toggle(const QString& method, bool on);
    /// The answer to `askMuraboxOff`.
    Q_INVOKABLE void answerMuraboxOff(bool turnOff);
    Q_INVOKABLE void setAutostart(bool on);
    Q_INVOKABLE void setSendChoice(const QString& kind);
    Q_INVOKABLE void setStrategy(const QString& name);
    Q_INVOKABLE void setSplit(bool on);
    /// Opens Privacy at its Tor group.
    Q_INVOKABLE void openPrivacy();

    // HTTP options.
    Q_INVOKABLE void applyPort(const QString& text);
    Q_INVOKABLE void setPublic(bool on);
    /// "From the internet": at once once the guide was seen, else the guide first.
    Q_INVOKABLE void pickPublic();
    Q_INVOKABLE void openGuide();
    /// The guide's answer: "public", "local", "tor" or empty (closed).
    Q_INVOKABLE void answerGuide(const QString& choice);

    QCoro::Task<void> toggleTask(TxMethod method, bool on);

  signals:
    void changed();
    /// A toast: its title, text and tone ("risk" or "warn").
    void notify(const QString& title, const QString& text, const QString& tone);
    /// Relay payments wait for their replies: the page asks before the relay goes off.
    void askMuraboxOff(int count);
    /// The page shows the internet guide for this port and reach.
    void guideRequested(int port, bool isPublic);

  private:
    /// The state's service status, with a picture's fixed failure in place.
    std::optional<ServiceStatus> status() const;
    void startDemo();
    QCoro::Task<void> runDemo(QString demo);
    PaymentPrefs prefs() const { return controller_ ? controller_->state().settings.payments : PaymentPrefs{}; }
    QVariantMap lineOf(TxMethod method) const;
    QString failureOf(TxMethod method) const;
    void savePayments(const PaymentPrefs& payments);
    void save(const DeskSettings& settings, QString title);
    void setMurabox(bool on);
    /// The settings a switch changed before it failed, put back.
    void putBack(TxMethod method, const DeskSettings& before);
    void endBusy(TxMethod method);
    void updateRelayPanel();
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> texts_;
    ServerListPanelModel* relayPanel_{nullptr};
    bool switchingRelay_{false};
    /// What the relay panel was last given.
    QString relayShown_;
    RelayProbe probe_;
    QString demo_;
    bool demoStarted_{false};
    DeskClockPtr clock_{systemDeskClock()};
    std::map<TxMethod, int> busy_;  // method → its limit's timer
    std::map<TxMethod, int> attempt_;
    std::map<TxMethod, QString> failure_;
    /// The text typed in the port field; none until typed.
    QString portError_;
    QMetaObject::Connection stateWatch_, textsWatch_, outputsWatch_;
};

}  // namespace korvo::app::desk

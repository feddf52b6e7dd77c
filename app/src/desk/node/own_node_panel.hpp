#pragma once
// The panel of a node of the user's own on the node settings page: its
// status line, its five facts, where the network's tip came from, and, once
// the user gave its owner secret, the node's own sync stage, peers and
// mempool through its owner API; with the owner access row (add, update,
// remove the secret). It asks the node again at the configured interval.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_controller.hpp"
#include "desk_failover.hpp"
#include "desk_node_api.hpp"
#include "l10n/app_localizations.h"
#include "node_card.hpp"
#include "node_views.hpp"
#include "owner_access.hpp"
#include "peers_tab.hpp"

namespace korvo::app::desk {

/// The five facts of an own node: height, version, latency, whether it accepts transactions, mempool.
std::vector<NodeCardFact> ownNodeFacts(const AppLocalizations& l, const std::optional<node::NodeInfo>& info,
                                       const QDateTime& now);
/// "empty", "1 waiting", "{n} waiting".
QString poolText(const AppLocalizations& l, std::int64_t count);
/// Where the tip the node is compared with came from.
QString ownSourceLine(const AppLocalizations& l, const std::optional<node::NodeInfo>& info, const QString& siteHost);
/// The owner access row's text for what is known of the secret.
QString ownAccessText(const AppLocalizations& l, const QString& address, bool hasSecret,
                      const std::optional<OwnerUnavailable>& refusal, bool torBlocks);

/// What the panel says of a fail-over, or of a node that syncs: the header's
/// extra words and one notice with its actions ("tryBack", "keep", "use", "wait").
struct OwnFailoverView {
    QString extra;
    QString title;
    QString text;
    /// "risk", "info" or "neutral"; empty without a notice.
    QString tone;
    QStringList actions;
    bool operator==(const OwnFailoverView&) const = default;
};
/// `host` is the public node's host; `answered` the user's answer for this node, if any.
OwnFailoverView ownFailoverView(const AppLocalizations& l, const std::optional<node::NodeFailover>& failover,
                                bool syncing, std::optional<bool> answered, const QString& host);

/// A sample series of the panel: at most one sample per ask interval less a second, the newest 120 kept.
struct OwnSeries {
    static constexpr std::size_t kSamples = 120;
    std::vector<std::pair<QDateTime, double>> samples;
    void push(const QDateTime& now, std::optional<double> value, std::chrono::seconds every);
    std::vector<double> values() const;
};

class OwnNodePanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    /// The health the page reports for the node (a ServiceHealth).
    Q_PROPERTY(int health READ health WRITE setHealth NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    /// The page's controller: the node access of its port.
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    /// The address is a node of the user's own (not a public node): the panel shows.
    Q_PROPERTY(bool isOwn READ isOwn NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(int statusState READ statusState NOTIFY changed)
    /// The header's second half: the node's label and its address.
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString shownAddress READ shownAddress NOTIFY changed)
    /// Facts: label, value, note, tone (-1 for none).
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
    Q_PROPERTY(QString sourceLine READ sourceLine NOTIFY changed)
    Q_PROPERTY(bool hasSecret READ hasSecret NOTIFY changed)
    /// The owner API answered: the status block shows.
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    /// Tiles: title, value, note, values.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
    Q_PROPERTY(double bar READ bar NOTIFY changed)
    Q_PROPERTY(QString progressLeft READ progressLeft NOTIFY changed)
    Q_PROPERTY(QString progressRight READ progressRight NOTIFY changed)
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(QStringList stepNames READ stepNamesList NOTIFY changed)
    Q_PROPERTY(QString stripLabel READ stripLabelText NOTIFY changed)
    Q_PROPERTY(QString accessText READ accessText NOTIFY changed)
    Q_PROPERTY(bool refused READ refused NOTIFY changed)
    Q_PROPERTY(bool offerAdd READ offerAdd NOTIFY changed)
    Q_PROPERTY(bool offerUpdate READ offerUpdate NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::OwnerAccessModel* access READ access CONSTANT)
    /// The node's peers through its owner API (read again at each ask).
    Q_PROPERTY(korvo::app::desk::PeersTabModel* peers READ peers CONSTANT)
    /// The address the page names; the panel describes the own node of a fail-over instead.
    Q_PROPERTY(QString pageAddress READ pageAddress WRITE setPageAddress NOTIFY changed)
    Q_PROPERTY(QString headerExtra READ headerExtra NOTIFY changed)
    /// The notice: title, text, tone, actions (each: action, label); empty map for none.
    Q_PROPERTY(QVariantMap notice READ notice NOTIFY changed)
    /// A fail-over to a public node is in force for this node.
    Q_PROPERTY(bool failingOver READ failingOver NOTIFY changed)
    /// A demonstration's fail-over (from, to, since) in place of the run's; an empty map keeps the run's.
    Q_PROPERTY(QVariantMap demoFailover READ demoFailover WRITE setDemoFailover NOTIFY changed)
  public:
    explicit OwnNodePanelModel(QObject* parent = nullptr);

    /// For tests: the node, the clock, Tor and the ask interval; the run's otherwise.
    void setNode(DeskNodeApi* node);
    void setTorOn(std::function<bool()> torOn) { torOn_ = std::move(torOn); }
    void setNow(std::function<QDateTime()> now) { now_ = std::move(now); }
    void setAskEvery(std::chrono::seconds every);
    void setPrefs(SettingsPrefsController* prefs);

    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    QString pageAddress() const { return pageAddress_; }
    void setPageAddress(const QString& address);
    /// For tests: the fail-over in force, in place of the run's watch.
    void setFailover(std::optional<node::NodeFailover> failover);
    QVariantMap demoFailover() const { return demoFailover_; }
    void setDemoFailover(const QVariantMap& failover);
    QString headerExtra() const { return failoverView().extra; }
    QVariantMap notice() const;
    bool failingOver() const { return failover_.has_value(); }
    OwnFailoverView failoverView() const;
    QString address() const { return address_; }
    void setAddress(const QString& address);
    int health() const { return int(health_); }
    void setHealth(int health);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    bool isOwn() const;
    QString statusText() const { return view_.title; }
    int statusState() const { return int(view_.tone); }
    QString label() const;
    QString shownAddress() const { return ownAddress(address_); }
    QVariantList facts() const;
    QString sourceLine() const;
    bool hasSecret() const { return hasSecret_; }
    bool hasStatus() const { return status_.has_value(); }
    QVariantList tiles() const;
    bool showProgress() const;
    double bar() const;
    QString progressLeft() const;
    QString progressRight() const;
    int step() const;
    QStringList stepNamesList() const;
    QString stripLabelText() const;
    QString accessText() const;
    bool refused() const { return refusal_ && refusal_->reason == OwnerOff::refused; }
    bool offerAdd() const;
    bool offerUpdate() const { return refused(); }
    OwnerAccessModel* access() const { return access_; }
    PeersTabModel* peers() const { return peers_; }
    const std::optional<OwnNodeStatus>& status() const { return status_; }
    const std::optional<OwnerUnavailable>& refusal() const { return refusal_; }

    /// Asks the node again: its facts, whether a secret is kept, its owner status.
    Q_INVOKABLE void refresh();
    QCoro::Task<void> refreshNow();
    /// Opens the access dialog's state for this node (the page shows the dialog).
    Q_INVOKABLE void addAccess();
    Q_INVOKABLE void removeAccess();
    /// A notice's action: "tryBack", "keep", "use" or "wait".
    Q_INVOKABLE void act(const QString& action);
    QCoro::Task<void> removeNow();

  signals:
    void changed();
    void toast(const QString& tone, const QString& title, const QString& detail);

  private:
    QCoro::Task<void> accessFinished(bool added);
    bool mine() const;
    void followHealth();
    void followFailover();
    void describe();
    bool syncing() const;
    QString publicHost() const;
    QCoro::Task<void> keepPublic(QString address);
    bool torOn() const { return torOn_ ? torOn_() : false; }
    QDateTime now() const { return now_ ? now_() : QDateTime::currentDateTime(); }
    void rebuild();
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskNodeApi> node_;
    QPointer<DeskController> controller_;
    QMetaObject::Connection stateWatch_, failoverWatch_;
    QPointer<DeskFailoverWatch> watch_;
    QString pageAddress_;
    std::optional<node::NodeFailover> failover_;
    bool failoverGiven_{false};
    QVariantMap demoFailover_;
    QPointer<SettingsPrefsController> prefs_;
    QPointer<AppLocalizations> texts_;
    std::function<bool()> torOn_;
    std::function<QDateTime()> now_;
    OwnerAccessModel* access_;
    PeersTabModel* peers_;
    QString address_;
    ServiceHealth health_{ServiceHealth::checking};
    std::optional<node::NodeInfo> info_;
    bool hasSecret_{false};
    std::optional<OwnNodeStatus> status_;
    std::optional<OwnerUnavailable> refusal_;
    OwnSeries sync_, pool_;
    std::chrono::seconds every_{15};
    NodeView view_;
    QTimer ask_;
    bool asking_{false};
    /// Counts addresses: answers about an earlier address are dropped.
    int run_{0};
};

}  // namespace korvo::app::desk

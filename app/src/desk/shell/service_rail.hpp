#pragma once
// The service rail: one row per service an open wallet depends on (node,
// relay, HTTP listener, Tor), each with a status word, a tone, a one-line
// summary and the details of its tooltip. The rules are plain functions over
// the desktop state; `DeskRail` keeps them current and holds the two timers:
// a node outage shows only after it has lasted 30 s, and the shown node's
// information is dropped every `node.refresh_s` so it is fetched again.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "desk_clock.hpp"
#include "desk_state.hpp"
#include "l10n/app_localizations.h"
#include "node_failover.hpp"
#include "node_views.hpp"
#include "settings/settings_read.hpp"
#include "settings_prefs.hpp"

namespace korvo::app::desk {

class DeskController;

struct RailItem {
    /// The status icon: "node", "murabox", "http" or "tor".
    QString icon;
    QString name;
    QString status;
    NodeTone tone{NodeTone::off};
    QString line;
    std::optional<QString> extra;
    QStringList details;
    std::optional<QString> note;
    QString action;
    SettingsJump jump{SettingsJump::node};

    /// The same service in a state that says it all: the word is status and
    /// line, the reason the one detail; no extra, no note.
    RailItem restated(const QString& word, NodeTone toneNow, const QString& reason) const;
    /// The same service while the network is switched off in Advanced.
    RailItem offline(const AppLocalizations& l) const;
    bool operator==(const RailItem&) const = default;
};

/// The text of an HTTP listener problem with the port it tried.
QString httpProblemText(const AppLocalizations& l, HttpProblem problem, int port);

RailItem nodeRailItem(const AppLocalizations& l, const NodeView& view);
/// Relay, HTTP listener and Tor, in this order; `status` is none before the first status.
std::vector<RailItem> receivingRailItems(const AppLocalizations& l, const std::optional<ServiceStatus>& status,
                                         const DeskSettings& settings);

/// What the node row reads besides the desktop state.
struct RailNodeInputs {
    SettingsPrefs prefs;
    /// The built-in node's latest state.
    std::optional<node::LocalNodeState> localNode;
    /// The latest information of the shown remote node.
    std::optional<node::NodeInfo> info;
    std::optional<node::NodeFailover> failover;
    /// The node health after settling (none during the first 30 s of an outage).
    std::optional<ServiceHealth> health;
    std::optional<QDateTime> downSince;
};
/// The remote node the rail shows, none for the built-in node or before the first status.
std::optional<QString> railRemoteNode(const DeskState& state, const SettingsPrefs& prefs);
/// Every item of the rail: the node row, then the receiving rows.
std::vector<RailItem> railItems(const AppLocalizations& l, const DeskState& state, const RailNodeInputs& in);

/// `node.refresh_s` from the settings files.
std::expected<std::chrono::seconds, settings::SettingsStateError> railNodeRefresh();

/// A node outage shows only after it has lasted 30 s: during the first 30 s
/// `pass` gives no health (and asks to be called again when they are up);
/// any other health ends the outage, so a new one waits 30 s again.
class OutageSettle {
  public:
    static constexpr Millis kSettle{30000};
    OutageSettle(DeskClockPtr clock, std::function<void()> again);
    ~OutageSettle();
    OutageSettle(const OutageSettle&) = delete;
    OutageSettle& operator=(const OutageSettle&) = delete;
    std::optional<ServiceHealth> pass(ServiceHealth health);
    /// When the outage began (wall time), none outside an outage.
    const std::optional<QDateTime>& since() const { return since_; }

  private:
    DeskClockPtr clock_;
    std::function<void()> again_;
    std::optional<QDateTime> since_;
    std::optional<qint64> at_;
    int timer_{0};
};

/// The rail's live state for the views.
class DeskRail : public QObject {
    Q_OBJECT
    /// One map per item: icon, name, status, state (the tone as the design
    /// system's status number: `NodeTone` keeps its order), line, extra,
    /// details, note, action, jump (a name), glyphLabel, buttonLabel, hint.
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
  public:
    struct Sources {
        std::function<std::optional<node::LocalNodeState>()> localNode;
        std::function<std::optional<node::NodeInfo>(const QString& url)> nodeInfo;
        /// Drops the cached information of a node so it is fetched again.
        std::function<void(const QString& url)> dropNodeInfo;
        std::function<std::optional<node::NodeFailover>()> failover;
    };

    DeskRail(DeskController* controller, SettingsPrefsController* prefs, DeskClockPtr clock, QObject* parent = nullptr);
    ~DeskRail() override;

    void setTexts(const AppLocalizations* texts);
    void setSources(Sources sources);
    const std::vector<RailItem>& railItems() const { return items_; }
    QVariantList items() const;
    /// The remote node shown last, none for the built-in node or no node.
    const std::optional<QString>& shownNode() const { return shown_; }

    /// A tap on a row: the settings page of its service.
    Q_INVOKABLE void open(const QString& jump);
    /// Builds the rail again (a watched source changed).
    Q_INVOKABLE void rebuild();

  signals:
    void itemsChanged();

  private:
    void armRefresh();

    QPointer<DeskController> controller_;
    QPointer<SettingsPrefsController> prefs_;
    DeskClockPtr clock_;
    const AppLocalizations* texts_{nullptr};
    Sources sources_;
    std::vector<RailItem> items_;
    std::optional<QString> shown_;
    OutageSettle settle_;
    int refreshTimer_{0};
};

}  // namespace korvo::app::desk

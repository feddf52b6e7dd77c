#pragma once
// The node failover of the open wallet: follows the health of the node in
// use in the desktop state, moves the wallet's session to the first node
// of the list that answers after the node has been down for the configured
// time, and returns to the user's own node after two healthy checks. The
// fail-over in force is dropped when another wallet opens or the user picks
// a node. The saved node choice never changes.
#include <QObject>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "desk_state.hpp"
#include "failover_watch.hpp"

namespace korvo::app::desk {

class DeskController;

/// The watch's times: "node.failover_after_s", "node.failover_probe_s" and
/// "node.own_node_ask_s" of the settings file over the application's.
struct DeskFailoverTimes {
    std::chrono::milliseconds after{60000};
    std::chrono::milliseconds probe{30000};
    std::chrono::milliseconds ownAsk{3600000};
    static std::expected<DeskFailoverTimes, settings::SettingsStateError> fromSettings();
};

/// What the user's settings say of one node for the fail-over.
struct DeskOwnNodePrefs {
    /// The built-in node is the chosen node.
    bool builtin{false};
    /// The user marked the address as their own.
    bool mine{false};
    /// Another node may stand in while this own node syncs ("Use … meanwhile").
    bool whileSyncing{false};
};

class DeskFailoverWatch : public QObject {
    Q_OBJECT
  public:
    /// Whether the node at `url` answers within `limit`.
    using Probe = std::function<QCoro::Task<bool>(QString url, std::chrono::milliseconds limit)>;

    DeskFailoverWatch(DeskController* controller, DeskFailoverTimes times, Probe probe = probeNode,
                      QObject* parent = nullptr);
    ~DeskFailoverWatch() override;
    /// The watch of this run (the one made last that still lives), for the node
    /// settings page's view of a fail-over; none before the run made one.
    static DeskFailoverWatch* installed();

    /// The fail-over in force, if any.
    const std::optional<node::NodeFailover>& failover() const { return watch_->failover(); }
    node::NodeFailoverWatch& watch() { return *watch_; }
    /// The own-node panel's action: back after one healthy check.
    QCoro::Task<> tryBack() { return watch_->tryBack(); }

    /// The user's settings of a node, read at every check; none set: a node
    /// of the user's own only by where it lives, never left while it syncs.
    std::function<DeskOwnNodePrefs(const QString& url)> prefsOf;

    /// A node answers when its foreign API gives the chain tip in time.
    static QCoro::Task<bool> probeNode(QString url, std::chrono::milliseconds limit);

  signals:
    /// A move to another node: the host now in use (the shell's toast).
    void switched(const QString& host);
    void failoverChanged();

  private:
    void follow();
    QCoro::Task<bool> use(QString url);

    DeskController* controller_;
    std::unique_ptr<node::NodeFailoverWatch> watch_;
    std::optional<std::optional<QString>> wallet_;
    bool using_{false};
};

}  // namespace korvo::app::desk

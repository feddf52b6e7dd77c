#pragma once
// The node failover watch: when the node in use is reported down, waits
// the configured time, asks whether a move may go ahead, probes the
// candidates one after another and moves to the first that answers; with
// no candidate that answers (or while Tor is not ready) it tries again
// after the same time as long as the node stays down. It checks the user's
// own node every while: one that syncs is left for another node when the
// user allowed it, and the wallet goes back once it is synced; after a move
// because it was down, back after two healthy checks in a row. The user's
// saved choice never changes.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "node_failover.hpp"
#include "records/node_info_records.hpp"

namespace korvo::app::node {

class NodeFailoverWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString nodeInUse READ nodeInUse NOTIFY nodeInUseChanged)
    Q_PROPERTY(bool failedOver READ failedOver NOTIFY nodeInUseChanged)

  public:
    /// Whether a node answers within the probe time.
    using Probe = std::function<QCoro::Task<bool>(QString url)>;
    /// Moves the wallet to a node (reopens its session there); false when that failed.
    using Use = std::function<QCoro::Task<bool>(QString url)>;
    /// What the user's own node says of itself (none: nothing); unexpected
    /// when it could not be asked.
    using Report = std::function<QCoro::Task<std::expected<std::optional<NodeHead>, QString>>(QString url)>;

    NodeFailoverWatch(QString chosen, Probe probe, Use use, QObject* parent = nullptr);

    // Inputs, read at every decision.
    std::function<QStringList()> nodes{[] { return QStringList(); }};
    std::function<FailoverHealth(const QString&)> health{[](const QString&) { return FailoverHealth::unknown; }};
    std::function<NetworkMode()> mode{[] { return NetworkMode::standard; }};
    std::function<TorState()> tor{[] { return TorState::off; }};
    std::function<bool()> enabled{[] { return true; }};
    /// The built-in node is the chosen node: it is never left.
    std::function<bool()> builtin{[] { return false; }};
    std::function<bool(const QString&)> overTor{[](const QString&) { return true; }};
    std::function<void(const QString&)> log;
    /// Whether an address is the user's own node, the one the way back and
    /// the stand-in while it syncs are for.
    std::function<bool(const QString&)> own{[](const QString&) { return true; }};
    /// Whether the user allowed another node while this own node syncs.
    std::function<bool(const QString&)> whileSyncing{[](const QString&) { return false; }};
    /// The switch logs its own refusals, with their reason; the watch then adds no line of its own.
    bool useTellsRefusals{false};
    /// The own node's report; while unset, a node that answers the probe
    /// counts as synced and one that does not as down.
    Report report;
    /// How long the node must be down before the first move, and the pause before each retry.
    std::chrono::milliseconds after{30000};
    /// Time between checks of the user's own node.
    std::chrono::milliseconds checkEvery{30000};
    /// Healthy checks in a row before going back.
    int healthyToReturn{2};

    const QString& nodeInUse() const { return inUse_; }
    bool failedOver() const { return failover_.has_value(); }
    bool down() const { return down_; }
    bool moving() const { return moving_; }
    /// The switch under way is the way back to the own node.
    bool returning() const { return returning_; }
    const std::optional<NodeFailover>& failover() const { return failover_; }

    /// The node in use stopped answering: a move is tried after `after`.
    void reportDown();
    /// The node in use answers again: a pending move is dropped.
    void reportUp();
    /// The user picked a node: the move ends, the watch follows the new choice.
    void choose(const QString& url);

    /// One move attempt now (the timer's work); `syncing`: away from an own
    /// node that answers but syncs.
    QCoro::Task<> tryMove(bool syncing = false);
    /// One check of the user's own node now (the return timer's work).
    QCoro::Task<> checkReturn();
    /// The check of the own node at once, back after one healthy check (the
    /// own-node panel's actions).
    QCoro::Task<> tryBack();
    /// Checks the user's own node every `checkEvery` from now on, moved or not.
    void watchOwn();

  signals:
    void nodeInUseChanged(const QString& url);

  private:
    void say(const QString& line) const;
    /// Answers whether to try again later.
    QCoro::Task<bool> move(bool syncing);
    QCoro::Task<> ask(int needed);
    QCoro::Task<std::expected<std::optional<NodeHead>, QString>> reportOf(QString url);
    void askAgainLater();

    QString chosen_;
    QString inUse_;
    Probe probe_;
    Use use_;
    std::optional<NodeFailover> failover_;
    QTimer moveTimer_, returnTimer_;
    bool moving_{false};
    bool returning_{false};
    bool down_{false};
    bool watchingOwn_{false};
    int healthyInARow_{0};
};

}  // namespace korvo::app::node

#pragma once
// What the network lets the send page do: the blocking notice and its
// actions, the Tor note and chip, and which methods can be chosen.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "desk_controller.hpp"
#include "send_notice.hpp"

class AppLocalizations;

namespace korvo::app::desk {
class DeskNetViews;
}

namespace korvo::app::desk::transfer {

class SendModel;

/// The peer count the node at `url` reports through its owner status (none
/// on any failure). The built-in node answers only with its API secret,
/// which goes to the built-in node's own address and nowhere else.
QCoro::Task<std::optional<std::int64_t>> offlineNodePeers(QString url);
/// Whether a node address is the built-in node's own API address (this
/// computer, the port its configuration names).
bool builtInNodeAddress(const QString& url, int apiPort);
/// The network views that follow `controller` for the send page (the no-peers
/// notice): made at the first call with `peerCount` and kept as its child;
/// none without a controller.
DeskNetViews* sendNetViewsOf(
    DeskController* controller,
    std::function<QCoro::Task<std::optional<std::int64_t>>(QString)> peerCount = offlineNodePeers);

/// A view of the page's method, recipient and pairing against the
/// controller's state; its own state is the notice's running actions.
class SendNetwork : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString blockKey READ blockKey NOTIFY changed)
    Q_PROPERTY(QString blockTitle READ blockTitle NOTIFY changed)
    Q_PROPERTY(QString blockText READ blockText NOTIFY changed)
    Q_PROPERTY(QString blockTone READ blockTone NOTIFY changed)
    Q_PROPERTY(QStringList blockActions READ blockActions NOTIFY changed)
    Q_PROPERTY(QString turnOnLabel READ turnOnLabel NOTIFY changed)
    Q_PROPERTY(bool turningOn READ turningOn NOTIFY changed)
    Q_PROPERTY(QString actionFailedTitle READ actionFailedTitle NOTIFY changed)
    Q_PROPERTY(QString actionFailedText READ actionFailedText NOTIFY changed)
    Q_PROPERTY(QString torNote READ torNote NOTIFY changed)
    Q_PROPERTY(bool torAvailable READ torAvailable NOTIFY changed)
    Q_PROPERTY(bool torSwitching READ torSwitching NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool linkEnabled READ linkEnabled NOTIFY changed)
    Q_PROPERTY(QString linkReason READ linkReason NOTIFY changed)
    Q_PROPERTY(bool muraboxEnabled READ muraboxEnabled NOTIFY changed)
    Q_PROPERTY(QString muraboxReason READ muraboxReason NOTIFY changed)
    Q_PROPERTY(bool fileOffered READ fileOffered NOTIFY changed)
    Q_PROPERTY(QString fileNote READ fileNote NOTIFY changed)
    Q_PROPERTY(int torChipWay READ torChipWay NOTIFY changed)
    Q_PROPERTY(QString torChipLabel READ torChipLabel NOTIFY changed)
  public:
    explicit SendNetwork(SendModel& face);

    /// What the blocks are decided from: the page's form and the controller's state.
    SendBlockInput blockInput() const;
    QString blockKey() const;
    /// The blocking notice's own action: "Turn on Murabox receiving" while
    /// the relay listener is off, "Turn on Link · HTTP" (or Tor) while that
    /// method is off; "" when the notice has none.
    QString turnOnLabel() const;
    bool turningOn() const { return turningOn_; }
    /// Runs the notice's action; a second press while it runs does nothing.
    Q_INVOKABLE void turnOn() {
        turnOnTask().then([] {});
    }
    QCoro::Task<void> turnOnTask();
    /// The note under the recipient about Tor: "needs" (an onion address
    /// while Tor is off), "clearnet" (Link · HTTP goes directly while Tor is
    /// on or starting) or "".
    QString torNote() const;
    /// Tor is in this installation (the status says so, or there is no status yet).
    bool torAvailable() const;
    bool torSwitching() const { return torSwitching_; }
    /// Turns Tor on from the note.
    Q_INVOKABLE void turnOnTor() {
        turnOnTorTask().then([] {});
    }
    QCoro::Task<void> turnOnTorTask();
    /// What the last notice action could not do, until the next one starts.
    QString actionFailedTitle() const;
    QString actionFailedText() const { return actionFailure_ ? actionFailure_->text : QString(); }
    Q_INVOKABLE void dismissActionFailure() {
        actionFailure_.reset();
        emit changed();
    }

    /// No network, node, relay or Tor block holds the send back and no sent
    /// payment is shown; an HTTP link in Tor-only mode never goes.
    bool canSend() const;
    /// The blocking notice's title, text, tone ("warn", "risk", "info",
    /// "neutral") and its buttons ("turnOn", "settings", "advanced",
    /// "nodeSettings", "torRetry", "torOff"); empty without a notice.
    QString blockTitle() const;
    QString blockText() const;
    QString blockTone() const;
    QStringList blockActions() const;
    /// Switches Tor on or off from the notice; a second press while it runs does nothing.
    Q_INVOKABLE void switchTor(bool on) {
        switchTorTask(on).then([] {});
    }
    QCoro::Task<void> switchTorTask(bool on);

    /// The local node's peer count while offline (the no-peers notice) comes
    /// from these views; without a call, from the views of the controller
    /// (`sendNetViewsOf`).
    void setNetViews(DeskNetViews* views);
    /// The page's controller changed: its views, unless views were given.
    void follow(DeskController* controller);

    /// Whether the Link segment can be chosen, and why not.
    bool linkEnabled() const { return linkReason().isEmpty(); }
    QString linkReason() const;
    bool muraboxEnabled() const { return muraboxReason().isEmpty(); }
    QString muraboxReason() const;
    /// The File segment is offered: file payments are on, the method is file,
    /// or the relay method is on while the relay is off or down.
    bool fileOffered() const;
    /// The File segment's note while offline mode still uses the node.
    QString fileNote() const;
    /// The page's Tor chip: the design set's way (-1 none, 1 over Tor, 2 wait,
    /// 3 blocked, 4 needs Tor) and its label; none for a file, offline or a direct way.
    int torChipWay() const;
    QString torChipLabel() const;

  signals:
    void changed();

  private:
    struct ActionFailure {
        QString (AppLocalizations::*title)() const;
        /// Set instead of `title` for a method that was not turned on.
        QString method;
        QString text;
    };
    /// Runs one turn-on action with its busy flag set; keeps its failure.
    QCoro::Task<void> runTurnOn(bool SendNetwork::*busy, ActionFailure failure, std::function<DeskTask<void>()> action);
    void useNetViews(DeskNetViews* views);

    SendModel& face_;
    /// The page's controller.
    const QPointer<DeskController>& controller_;
    bool turningOn_{false};
    bool torSwitching_{false};
    std::optional<ActionFailure> actionFailure_;
    QPointer<DeskNetViews> netViews_;
    /// The views were given by `setNetViews`, not taken from the controller.
    bool netViewsGiven_{false};
};

}  // namespace korvo::app::desk::transfer

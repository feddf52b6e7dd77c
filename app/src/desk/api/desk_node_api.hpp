#pragma once
// The built-in node as a backend hands it to the desktop: its state, start
// and stop, peer options and peers, its log, facts about running it here,
// chain-data folders, information about any node address, the user's answer
// about using a public node while it syncs, and the owner API of a node of
// the user's own. The real one drives the node services; the demonstration
// one answers from fixed samples.
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_models.hpp"
#include "own_node_access.hpp"
#include "records/node_info_records.hpp"
#include "records/node_records.hpp"

namespace korvo::app::desk {

using node::FallbackChoice;
using node::LocalNodeState;

/// A failure of a node operation.
///
/// A view reads it only through `text(catalogue)`: the words it was made
/// with in the window's language, else the catalogue's plain failure. The
/// English of the layer below is kept for the logs (`logText()`).
struct DeskNodeError {
    DeskNodeError() = default;
    /// A failure told by no words of its own: `english` goes to the logs only.
    DeskNodeError(QString english, std::optional<OwnerUnavailable> off = std::nullopt)
        : owner(std::move(off)), logText_(std::move(english)) {}
    /// A failure told by the catalogue; `english` (the cause's) is for the logs, else the words' English.
    DeskNodeError(DeskText words, QString english = {})
        : logText_(english.isEmpty() ? words.logText() : std::move(english)), words_(std::move(words)) {}
    /// Set when an owner call could not run or the node refused the secret.
    std::optional<OwnerUnavailable> owner;
    /// Why a start, stop or restart of the built-in node failed (with the port
    /// it found taken), for the window's own words; none for other calls.
    std::optional<node::NodeFailure> failure;
    std::optional<int> port;

    /// The text for the user in `catalogue`'s language.
    QString text(const ::AppLocalizations& catalogue) const;
    /// The English, for a log line and the tests only: never for a view.
    const QString& logText() const { return logText_; }  // not shown: its definition

  private:
    QString logText_;
    std::optional<DeskText> words_;
};
/// A node setting that could not be written (the settings file's English is `why`, for the logs).
DeskNodeError nodeSettingsNotSaved(const QString& why);
/// A node setting that could not be read.
DeskNodeError nodeSettingsNotRead(const QString& why);

template <typename T>
using NodeTask = QCoro::Task<std::expected<T, DeskNodeError>>;

/// Peer options to change; an absent member keeps the current value.
struct PeerOptionsChange {
    std::optional<QStringList> preferred;
    std::optional<std::optional<int>> maxInbound;
    std::optional<std::optional<int>> maxOutbound;
};

/// The demonstration node service's seeding of the node page's prepared
/// states; the real node service has none.
class DeskNodeDemoSeeds {
  public:
    virtual ~DeskNodeDemoSeeds() = default;
    /// Puts the facts of a page demonstration ("behind", "old", "limited", "down") under the
    /// address's host, or for any other name removes them; true when the entry changed.
    virtual bool seedDemoCard(const QString& address, const QString& demo) = 0;
    /// Puts the own node of an own-node demonstration under the address's host and sets the
    /// owner status it reports ("ownSyncing": syncing; any other: the normal one).
    virtual void seedDemoOwn(const QString& address, const QString& demo) = 0;
};

class DeskNodeApi : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~DeskNodeApi() override = default;

    /// The seeding of the node page's demonstrations; none but on the demonstration service.
    virtual DeskNodeDemoSeeds* demoSeeds() { return nullptr; }

    /// The name of the chain this node service serves ("mainnet", "zevadev");
    /// the built-in node serves mainnet.
    virtual QString chain() const { return QStringLiteral("mainnet"); }
    /// The last state seen; none before the node was first read.
    virtual std::optional<LocalNodeState> state() const = 0;
    /// Starts following the node: `stateChanged` from now on.
    virtual QCoro::Task<void> follow() = 0;

    virtual NodeTask<void> start() = 0;
    /// Fails when the node outlived its stop (it may still hold its ports).
    virtual NodeTask<void> stop() = 0;
    /// The stop's failure, else the start's.
    virtual NodeTask<void> restart() = 0;
    virtual QCoro::Task<bool> startWithApp() = 0;
    virtual NodeTask<void> setStartWithApp(bool on) = 0;
    virtual QCoro::Task<node::NodeTomlOptions> options() = 0;
    virtual NodeTask<void> setPeerOptions(PeerOptionsChange change) = 0;
    virtual QString logPath() const = 0;
    virtual QCoro::Task<QStringList> logTail() = 0;

    /// Peers every 10 s while watched (`peersChanged`).
    virtual void watchPeers(bool on) = 0;
    virtual std::vector<node::PeerCountSample> peerHistory() const = 0;
    virtual NodeTask<void> ban(QString address) = 0;
    virtual NodeTask<void> unban(QString address) = 0;

    virtual QCoro::Task<node::NodeInfo> nodeInfo(QString address, bool mine) = 0;
    virtual QCoro::Task<node::LocalNodeFacts> facts() = 0;
    virtual QCoro::Task<node::LocalNodeProbe> probe(std::optional<QString> url) = 0;
    virtual QCoro::Task<bool> portInUse(int port) = 0;

    virtual QCoro::Task<std::vector<node::ChainDataInfo>> chainDataCandidates() = 0;
    virtual NodeTask<void> reuseChainData(node::ChainDataInfo candidate) = 0;
    virtual NodeTask<void> changeDataFolder(QString folder, node::FolderChange change, node::Progress progress) = 0;
    virtual QCoro::Task<node::MovePlan> planMove(QString folder) = 0;
    virtual NodeTask<std::int64_t> deleteChainData() = 0;

    virtual QCoro::Task<FallbackChoice> fallbackChoice() = 0;
    virtual NodeTask<void> setFallbackChoice(FallbackChoice choice) = 0;

    // A node of the user's own, through its owner API and its owner secret.
    virtual QCoro::Task<bool> hasOwnerSecret(QString address) = 0;
    virtual NodeTask<OwnerCheck> addOwnerSecret(QString address, QString secret) = 0;
    virtual NodeTask<void> removeOwnerSecret(QString address) = 0;
    virtual NodeTask<OwnNodeStatus> ownerStatus(QString address, std::optional<std::int64_t> tip) = 0;
    virtual NodeTask<node::PeerSnapshot> ownPeers(QString address) = 0;
    virtual NodeTask<void> ownBan(QString address, QString peer) = 0;
    virtual NodeTask<void> ownUnban(QString address, QString peer) = 0;
    virtual std::vector<node::PeerCountSample> ownPeerHistory(const QString& address) const = 0;

  signals:
    void stateChanged(const korvo::app::node::LocalNodeState& state);
    void peersChanged(const korvo::app::node::PeerSnapshot& peers);
};

}  // namespace korvo::app::desk

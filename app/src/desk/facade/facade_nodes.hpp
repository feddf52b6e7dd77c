#pragma once
// The nodes of the open wallet: the node list (the public nodes, the status
// site's statuses, the user's own nodes) with each node's last check, the
// choice of node for good or for the session, the built-in node with its
// start notice and its fallback while it syncs, and the status the screens
// show. The sync itself is the wallet's; its part of the status comes from
// the context.
#include <QMetaObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "built_in_node.hpp"
#include "desk_wallet_api.hpp"
#include "facade_context.hpp"
#include "facade_receiving.hpp"
#include "status_directory.hpp"

namespace korvo::app::desk::facade {

class FacadeNodes : public NodesApi {
  public:
    FacadeNodes(FacadeContext& context, FacadeReceiving& receiving);
    ~FacadeNodes() override;
    FacadeNodes(const FacadeNodes&) = delete;
    FacadeNodes& operator=(const FacadeNodes&) = delete;

    DeskTask<std::vector<NodeServer>> nodes() override;
    DeskTask<void> addNode(NodeServer node) override;
    /// Asks a node for its tip, timed, and keeps the answer with the route it took; a node that
    /// cannot be asked now (Tor wanted, no wallet open, not on this computer) comes back checking.
    DeskTask<NodeServer> checkNode(QString url) override;
    /// The choice is saved as the settings file's first node; the built-in node is left.
    DeskTask<void> useNode(QString url) override;
    DeskTask<void> useNodeForSession(QString url) override;
    DeskTask<void> useBuiltInNode(bool start) override;
    DeskTask<void> followBuiltInNode() override;
    DeskTask<void> syncNow() override;
    DeskTask<ServiceStatus> status() override;

    // What start-up and the wallet drive
    /// Takes the built-in node's fallback decision (a public node while it syncs, when `on`)
    /// and applies the newest one once no operation runs; failures are logged.
    DeskTask<void> applyNodeFallback(std::optional<QString> url, bool on);
    /// Where the wallet goes while the built-in node syncs: a public node, or none for the built-in one.
    void setNodeWhileSyncing(std::function<QCoro::Task<std::optional<QString>>()> whileSyncing) {
        whileSyncing_ = std::move(whileSyncing);
    }
    /// Starts the built-in node when it is the chosen node and set to start with the application
    /// (start-up and leaving the offline mode; nobody waits for it). A failed start is the start notice.
    QCoro::Task<void> resumeBuiltInNode();
    /// Shows a failed start of the built-in node at start-up as the start notice, and logs it;
    /// the notice goes with the node's next state that is not failed.
    void builtInNodeNotStarted(const node::NodeStartException& failure);
    /// The notice shown with the status since the application started, if any.
    const std::optional<DeskText>& startNotice() const { return c_.startNotice_; }
    /// Whether the built-in node is the user's chosen node (stored).
    QCoro::Task<bool> builtInOn();
    /// Stores whether it is: a node chosen at its address ("a node already
    /// running here") is then not taken for it.
    QCoro::Task<void> setBuiltInOn(bool on);
    /// Told each choice once it is stored (the screens' copy of it follows).
    void onBuiltInChoice(std::function<void(bool on)> told) { builtInChoiceTold_ = std::move(told); }

  private:
    /// The public nodes, then the user's own nodes of the settings, each with its last check.
    std::vector<NodeServer> listedNodes() const;
    /// Whether the list asks this node by itself: the user's own nodes and
    /// the public nodes elsewhere, never the shipped address on this computer.
    static bool checkedInBackground(const NodeServer& n);
    bool overTorNow(const QString& url) const;
    bool checkedSameWay(const QString& url) const;
    static QCoro::Task<void> runNodeCheck(FacadeNodes* self, std::weak_ptr<int> life, QString url);
    /// The built-in node, made at the first need; its options follow the stored ones.
    QCoro::Task<node::BuiltInNode*> theNode();
    /// The built-in node object, made at the first need (no options read).
    node::BuiltInNode* nodeObject();
    /// Ends the watch and clears the start notice when it is still the one the failed start set.
    void dropStartNotice();
    /// Applies decision `number` once the facade is idle, unless a newer one came.
    DeskTask<void> applyFallback(int number);
    /// Starts a read of the status site's nodes unless one runs, the last one is recent or Tor is awaited.
    void readNodeDirectory();
    static QCoro::Task<void> runNodeDirectoryRead(FacadeNodes* self, std::weak_ptr<int> life,
                                                  std::shared_ptr<node::HttpRelayDirectory> directory, int generation);
    /// The status site's node statuses, while they belong to the status-site switch as it is now.
    const std::optional<std::vector<node::NodeStatus>>& publicNodeStatuses() const;

    FacadeContext& c_;
    FacadeReceiving& receiving_;

    std::map<QString, NodeServer> checkedNodes_;
    std::map<QString, qint64> checkedAt_;
    std::map<QString, bool> checkedOverTor_;
    std::set<QString> checkingNodes_;
    Millis nodeRecheck_{60'000};
    Millis nodeStaleAfter_{300'000};
    node::BuiltInNode* builtInNode_{nullptr};
    struct FallbackChoice {
        std::optional<QString> url;
        bool on{false};
    };
    std::optional<FallbackChoice> fallback_;
    int fallbackCount_{0};
    std::function<QCoro::Task<std::optional<QString>>()> whileSyncing_;
    std::function<void(bool)> builtInChoiceTold_;
    std::optional<std::vector<node::NodeStatus>> publicNodeStatuses_;
    std::optional<qint64> publicNodesAt_;
    /// The status-site switch's generation the two fields above belong to.
    int publicNodesGeneration_{0};
    bool readingNodes_{false};
    std::optional<DeskText> keptStartNotice_;
    QMetaObject::Connection startNoticeWatch_;

    /// Detached work of this part holds a weak token of it and stops when the part is gone.
    std::shared_ptr<int> life_{std::make_shared<int>(0)};
};

}  // namespace korvo::app::desk::facade

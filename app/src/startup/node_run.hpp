#pragma once
// The built-in node of a real run: the node program at bin/mura beside the
// application, its folder in the data folder, the controller the screens
// and the fallback rule follow, chain-data maintenance, peers, node
// information and the desktop's node access over them. Start-up makes it
// once and hands its node to the wallet facade, which starts it when the
// settings choose it; close-down stops every node that was started (SIGINT,
// SIGKILL after the grace time).
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "built_in_node.hpp"
#include "korvo_desk_node.hpp"
#include "local_node_controller.hpp"
#include "node_maintenance.hpp"
#include "secrets/secret_store.hpp"

namespace korvo::app::startup {

/// Whether the built-in node starts with the application: the start-with-app
/// setting is on and the built-in node is the chosen node, read as the wallet
/// facade reads it (`builtInNodeChosen`). `chosen` is the stored text under
/// "node.builtin.mainnet", none when never written.
bool resumesBuiltInNode(const std::optional<QString>& chosen, bool startWithApp, const QString& nodeInUse,
                        const QString& builtInUrl);

struct NodeRunSetup {
    QString dataFolder;
    /// The folder of the running program; the node program is its "bin/mura".
    QString appFolder;
    /// The node choice and the owner secrets of the user's own nodes live here.
    core::SecretStorePtr secrets;
    /// Whether the user marked a node address as their own.
    std::function<bool(const QString&)> mine;
    node::Chain chain{node::Chain::mainnet};
    /// Ports of the node's configuration; the loaded settings when unset.
    std::function<std::expected<node::NodePorts, settings::SettingsStateError>()> ports;
};

class NodeRun : public QObject {
    Q_OBJECT
  public:
    explicit NodeRun(NodeRunSetup setup, QObject* parent = nullptr);
    ~NodeRun() override;

    node::BuiltInNode& node() { return *node_; }
    node::LocalNodeController& controller() { return *controller_; }
    const std::shared_ptr<desk::KorvoDeskNode>& desk() const { return desk_; }
    QString url() const { return node_->url(); }

    /// Starts the node with the stored options; the launch failure, if any.
    QCoro::Task<std::expected<void, node::NodeStartException>> start();
    /// Stores the user's choice of the built-in node ("true" or "false").
    QCoro::Task<core::SecretResult<void>> setChosen(bool on);
    QCoro::Task<std::optional<QString>> chosen();

    /// The address the wallet asks for the node at `url`: the built-in node's
    /// own address waits while the built-in node starts, and reaches nobody
    /// while another program holds its port (`node::builtInNodeAddress`). A
    /// failed start of the built-in node that another chosen node makes moot
    /// is forgotten here.
    QCoro::Task<QString> addressOf(QString url);
    /// How long a wallet's call waits for the built-in node to listen.
    static constexpr std::chrono::milliseconds kListenWait{20000};

    /// Stops every built-in node started in this run.
    static QCoro::Task<> stopAll();

    /// Receives each fallback decision after it is logged (the wallet facade's).
    std::function<void(const desk::FallbackDecision&)> onDecision;

  signals:
    /// The user's choice of the built-in node was stored (here or by the wallet facade).
    void choiceStored(bool on);

  private:
    NodeRunSetup setup_;
    node::BuiltInNode* node_{nullptr};
    std::unique_ptr<node::LocalNodeController> controller_;
    std::unique_ptr<node::NodeMaintenance> maintenance_;
    std::shared_ptr<desk::KorvoDeskNode> desk_;
};

}  // namespace korvo::app::startup

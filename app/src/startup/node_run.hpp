#pragma once
// The built-in node of a real run: the node program at bin/mura beside the
// application, its folder in the data folder, the controller the screens
// and the fallback rule follow, chain-data maintenance, peers, node
// information and the desktop's node access over them. Start-up makes it
// once, resumes the node when the settings choose it, and close-down stops
// every node that was started (SIGINT, SIGKILL after the grace time).
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "built_in_node.hpp"
#include "core/secret_store.hpp"
#include "korvo_desk_node.hpp"
#include "local_node_controller.hpp"
#include "node_maintenance.hpp"

namespace korvo::app::startup {

/// Whether start-up starts the built-in node. `chosen` is the stored text
/// under "node.builtin.mainnet" (none when never written): "true" chooses
/// the built-in node, any other stored text another node. Never written, the
/// node in use decides: the settings' shipped first node is the built-in
/// node's own address, so a run with no other node set runs on it. Nothing
/// starts when the start-with-app setting is off.
bool resumesBuiltInNode(const std::optional<QString>& chosen, bool startWithApp, const QString& nodeInUse,
                        const QString& builtInUrl);

struct NodeRunSetup {
    QString dataFolder;
    /// The folder of the running program; the node program is its "bin/mura".
    QString appFolder;
    core::SecretStorePtr secrets;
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
    /// Starts the node when `resumesBuiltInNode` says so for the node in use;
    /// true when a start was made. A failed launch goes to `onStartFailed`
    /// (logged here when nobody takes it) and is shown by the node's state;
    /// the application goes on.
    QCoro::Task<bool> resume(QString nodeInUse);
    /// Stores the user's choice of the built-in node ("true" or "false").
    QCoro::Task<core::SecretResult<void>> setChosen(bool on);
    QCoro::Task<std::optional<QString>> chosen();

    /// Stops every built-in node started in this run.
    static QCoro::Task<> stopAll();

    /// Receives each fallback decision after it is logged (the wallet facade's).
    std::function<void(const desk::FallbackDecision&)> onDecision;
    /// Receives a failed launch of `resume` (the wallet facade shows it as its start notice).
    std::function<void(const node::NodeStartException&)> onStartFailed;

private:
    NodeRunSetup setup_;
    node::BuiltInNode* node_{nullptr};
    std::unique_ptr<node::LocalNodeController> controller_;
    std::unique_ptr<node::NodeMaintenance> maintenance_;
    std::shared_ptr<desk::KorvoDeskNode> desk_;
};

}  // namespace korvo::app::startup

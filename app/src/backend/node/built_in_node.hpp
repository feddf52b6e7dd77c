#pragma once
// The supervisor of the built-in node: prepares its folder, reclaims a node
// an earlier run left behind, checks the ports and the free disk space,
// starts the node program, watches it while it runs (polls with back-off,
// stall restarts, low disk), publishes every change of its condition, and
// stops it with SIGINT, then SIGKILL after the grace time, and sees that its
// ports are free afterwards.
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "node_api.hpp"
#include "node_config.hpp"

namespace korvo::app::node {

enum class NodeStatusKind { off, starting, syncing, running, stalled, stopped, failed };
QString nodeStatusKindName(NodeStatusKind k);  ///< "NodeStatusKind.running"
QString nodeFailureName(NodeFailure f);        ///< "NodeFailure.diskLow"

struct BuiltInNodeState {
    NodeStatusKind kind{NodeStatusKind::off};
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> highest;
    std::optional<QString> phase;
    std::optional<std::int64_t> connections;
    bool diskUnknown{false};
    std::optional<bool> readyForTxs;
    std::optional<NodeStatusInfo> status;
    std::optional<QString> version;
    std::optional<NodeFailure> failure;
    std::optional<QString> reason;
    bool operator==(const BuiltInNodeState&) const = default;
    QString text() const;
};

/// A launch that failed; `message` is published as the state's reason.
struct NodeStartException {
    NodeFailure failure{NodeFailure::spawnFailed};
    QString message;
    std::optional<int> port;
    bool operator==(const NodeStartException&) const = default;
};

/// "Not enough free disk space: 4.9 GB free, 5.0 GB needed"
QString lowDiskText(std::int64_t freeBytes, std::int64_t neededBytes);

/// An attached node process: its pipes are read to the end as they fill,
/// the last 20 output lines kept.
class NodeProcess {
  public:
    virtual ~NodeProcess() = default;
    virtual qint64 pid() const = 0;
    virtual void terminate() = 0;  ///< SIGINT
    virtual void kill() = 0;       ///< SIGKILL
    /// True when the process has ended within the time.
    virtual QCoro::Task<bool> waitExit(std::chrono::milliseconds limit) = 0;
    virtual std::optional<int> exitCode() const = 0;
    virtual QStringList recentOutput() const = 0;
    /// Called once when the process ends by itself or by a signal.
    std::function<void(int code)> onExit;
    /// Called with each whole line the process writes, as it comes.
    std::function<void(const QString& line)> onLine;
};

/// Looks at any process by pid.
struct ProcessInspector {
    std::function<bool(qint64)> isAlive;
    std::function<std::optional<QString>(qint64)> executable;
    std::function<std::optional<QStringList>(qint64)> commandLine;
    std::function<void(qint64, int)> signal;
    /// Reads the Linux process file system.
    static ProcessInspector real();
};

/// True when something holds the TCP port on 127.0.0.1: binding it fails, a
/// connection succeeds, or a connection is neither taken nor refused within
/// 1 s. A port outside 1 to 65535 is never free.
QCoro::Task<bool> realPortInUse(int port);
/// Bytes available to the user on the file system of `path` ("df -Pk -- path"); none when unknown.
QCoro::Task<std::optional<std::int64_t>> realFreeBytes(QString path);
/// The path itself when it is a folder, else its nearest existing parent
/// (where a folder still to be made will live).
QString existingFolder(const QString& path);

/// A pending start, stall restart or restart that several callers may await.
class NodeOperation : public QObject {
    Q_OBJECT
  public:
    bool finished{false};
    std::expected<void, NodeStartException> result;
    void finish(std::expected<void, NodeStartException> r);
    static QCoro::Task<std::expected<void, NodeStartException>> wait(std::shared_ptr<NodeOperation> op);
  signals:
    void done();
};

class BuiltInNode : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString kind READ kindName NOTIFY stateChanged)
    Q_PROPERTY(bool attached READ attached NOTIFY stateChanged)
    Q_PROPERTY(QString url READ url CONSTANT)

  public:
    using Starter = std::function<std::expected<std::shared_ptr<NodeProcess>, QString>(
        const QString& program, const QStringList& args, const QString& workDir)>;
    /// One JSON-RPC call to the node: the answer's "Ok" object, or none.
    using ApiCall = std::function<QCoro::Task<std::optional<NodeJson>>(int port, QString method, bool owner,
                                                                       std::optional<QString> secret)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// Use builtInNodeFor; tests build nodes of their own.
    BuiltInNode(QString program, Chain chain, QString root, QObject* parent = nullptr);
    ~BuiltInNode() override;

    /// The environment variable that shortens the status poll of the nodes
    /// `of` makes (the window tests set it): milliseconds from 100 to the
    /// shipped 5000; anything else keeps the shipped poll.
    static constexpr const char* kPollVariable = "KORVO_NODE_POLL_MS";
    static std::chrono::milliseconds pollBaseFrom(const QByteArray& text, std::chrono::milliseconds shipped);

    // Tunables.
    std::int64_t minFreeBytes{5368709120};
    std::chrono::milliseconds pollBase{5000};
    std::chrono::milliseconds pollMax{30000};
    std::chrono::milliseconds stallAfter{180000};
    std::chrono::milliseconds diskEvery{300000};
    std::chrono::milliseconds stopGrace{15000};
    std::chrono::milliseconds killGrace{5000};
    std::chrono::milliseconds waitStep{100};

    // Collaborators.
    Starter startProcess;
    Clock clock{[] { return std::chrono::steady_clock::now(); }};
    std::function<QCoro::Task<bool>(int)> portInUse{realPortInUse};
    std::function<QCoro::Task<std::optional<std::int64_t>>(QString)> freeBytes{realFreeBytes};
    ApiCall api;
    ProcessInspector inspector{ProcessInspector::real()};
    std::function<void(const QString&)> log;
    /// The ports the configuration is written with; the loaded settings by default.
    std::function<std::expected<NodePorts, settings::SettingsStateError>()> ports{NodePorts::of};

    QCoro::Task<std::expected<void, NodeStartException>> start();
    /// Fails when the process outlived its kill, or when its ports stay taken
    /// after it ended (something it left behind still holds them); the state
    /// is then failed with orphanStuck.
    QCoro::Task<std::expected<void, NodeStartException>> stop();
    /// The stop's failure, else the start's.
    QCoro::Task<std::expected<void, NodeStartException>> restart();
    QCoro::Task<> poll();
    /// Whether the node's program can be asked now: it said it listens (its
    /// "listening on" line) or answered a status poll.
    bool answering() const;
    /// Resolves once the node can be asked or is not starting any more (it
    /// failed, stopped or was never started), or after `limit`; true when it
    /// can be asked.
    QCoro::Task<bool> untilAnswering(std::chrono::milliseconds limit);
    /// Another program holds a port the node needs: its last start failed on it.
    bool portHeldByAnother() const;
    /// A failure that no longer concerns the wallet's node (another node was
    /// chosen): the state goes back to off. A node that runs is left alone.
    void forgetFailure();

    const BuiltInNodeState& state() const { return state_; }
    QString kindName() const { return nodeStatusKindName(state_.kind); }
    bool wanted() const { return wanted_; }
    bool attached() const { return process_ != nullptr; }
    std::optional<std::chrono::steady_clock::time_point> startedAt() const { return startedAt_; }
    const std::optional<QString>& version() const { return version_; }
    NodeTomlOptions options;
    bool restartNeeded() const;
    bool handEdited() const { return handEdited_; }
    QString url() const;
    QString chainDataPath() const;
    const NodeFolder& files() const { return folder_; }
    QString folder() const { return folder_.folder(); }
    const QString& program() const { return program_; }
    std::optional<qint64> pid() const;
    QStringList recentOutput() const;
    /// Prepares the folder with the current options; gives handEdited.
    QCoro::Task<std::expected<bool, QString>> prepareFolder();
    std::chrono::milliseconds nextPollDelay() const;
    int failedPolls() const { return failedPolls_; }

    /// The node of a root folder and chain, made on first use and kept for the run.
    static BuiltInNode& of(const BuiltInNodeLocation& location, Chain chain);
    /// Stops every node started in this run, all at once.
    static QCoro::Task<> stopAll();

  signals:
    void stateChanged(const korvo::app::node::BuiltInNodeState& state);
    /// The state changed or the program said it listens.
    void answeringMayHaveChanged();

  private:
    struct Cancelled {};
    using LaunchError = std::variant<Cancelled, NodeStartException>;
    struct Reading;

    /// Runs a launch of generation g as the busy operation, after the previous one.
    std::shared_ptr<NodeOperation> track(int g, bool stallRestart);
    QCoro::Task<> runTracked(std::shared_ptr<NodeOperation> op, std::shared_ptr<NodeOperation> previous, int g,
                             bool stallRestart);
    QCoro::Task<std::expected<void, NodeStartException>> launch(int g);
    QCoro::Task<std::expected<void, LaunchError>> launchSteps(int g);
    QCoro::Task<std::expected<void, LaunchError>> reclaimOrphan(int g);
    QCoro::Task<bool> waitGone(qint64 pid, std::chrono::milliseconds limit);
    bool isOurs(qint64 pid) const;
    bool current(int g) const { return g == generation_ && wanted_; }
    QCoro::Task<std::expected<void, NodeStartException>> stopInner();
    /// False when the process outlived its kill.
    QCoro::Task<bool> stopProcess();
    /// The API or P2P port of the last launch that is still taken after the time, if any.
    QCoro::Task<std::optional<int>> heldPort(std::chrono::milliseconds limit);
    QCoro::Task<bool> terminate(std::shared_ptr<NodeProcess> p);
    void onExit(const std::shared_ptr<NodeProcess>& p, int code);
    void noteDisk(const std::optional<std::int64_t>& free);
    void set(BuiltInNodeState s);
    void schedule();
    QCoro::Task<std::optional<Reading>> read();
    QCoro::Task<> stalled();
    void deletePidFile();
    void say(const QString& line) const;

    QString program_;
    Chain chain_;
    QString root_;
    NodeFolder folder_;

    BuiltInNodeState state_;
    bool wanted_{false};
    int generation_{0};
    int stopCount_{0};
    /// The running start or stall restart, and the running restart.
    std::shared_ptr<NodeOperation> busy_, restarting_;
    std::shared_ptr<NodeProcess> process_;
    bool stopping_{false};
    bool polling_{false};
    QTimer pollTimer_;
    bool stallRestarted_{false};
    int failedPolls_{0};
    std::optional<std::chrono::steady_clock::time_point> lastAnswerAt_, restartWantedSince_, lastDiskCheckAt_,
        startedAt_;
    std::optional<QString> cachedSecret_;
    bool diskUnknown_{false};
    bool diskUnknownLogged_{false};
    std::optional<NodeTomlOptions> appliedOptions_;
    bool handEdited_{false};
    std::optional<int> apiPort_, p2pPort_;
    std::optional<QString> tomlDbRoot_;
    std::optional<QString> version_;
    /// The running program's "listening on" line came.
    bool listening_{false};
};

/// The address the wallet asks for the node at `url`. The built-in node's own
/// address, while the built-in node is the chosen one (`chosen`), is asked
/// only once its program can answer: a start under way is waited for (at most
/// `limit`), and while another program holds its port (the last start failed
/// on it, or no process of the node's own runs and something listens there)
/// the answer is an address that reaches nobody, so that the wallet never
/// takes that program for its node. Any other address is asked as it is.
QCoro::Task<QString> builtInNodeAddress(BuiltInNode& node, QString url, bool chosen, std::chrono::milliseconds limit);
/// The address a wallet asks when it must not ask the one it was given.
QString unreachableNodeAddress();

/// One JSON-RPC call to the built-in node on 127.0.0.1 (3 s to connect, 5 s per phase).
QCoro::Task<std::optional<NodeJson>> realNodeApi(int port, QString method, bool owner, std::optional<QString> secret);
/// Starts the program with piped output, not through a shell.
std::expected<std::shared_ptr<NodeProcess>, QString> startRealProcess(const QString& program, const QStringList& args,
                                                                      const QString& workDir);

}  // namespace korvo::app::node

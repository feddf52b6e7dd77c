#pragma once
// The small dialogs of the built-in node's panel: its two ports (checked
// against ports other programs hold, written to the settings, a running node
// restarted on them), the public node used while it syncs (a list of the
// public https nodes in the order of their facts), and the change of its data
// folder (a folder, its plan, then move the data there or start fresh there).
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

#include "desk_controller.hpp"
#include "desk_node.hpp"
#include "desk_node_api.hpp"
#include "l10n/app_localizations.h"
#include "local_node_ports.hpp"
#include "rows.hpp"

namespace korvo::app::desk {

/// The facts of one row of a node list, as a candidate row shows them.
struct ServerInfo {
    QString address;
    QString host;
    /// The node's label, else its host; none when both are empty.
    std::optional<QString> label;
    design::RowState state{design::RowState::ok};
    /// Blocks below the tallest answering node of the list.
    std::optional<std::int64_t> behind;
    std::optional<int> latencyMs;
    std::optional<QString> version;
    /// Older than the released version (given, else the newest of the list).
    bool outdated{false};
    bool operator==(const ServerInfo&) const = default;
};

/// The rows of `nodes` in their order: the one rule of a node row's state
/// (the node page, the first setup and the fall-back picker alike).
std::vector<ServerInfo> serverRowsAsListed(const std::vector<NodeServer>& nodes, std::optional<QString> released = {});
/// The rows of `nodes`, ordered: ok first, then warn, risk and still
/// checked; within a state by latency (unknown last), then as given.
std::vector<ServerInfo> serverRows(const std::vector<NodeServer>& nodes, std::optional<QString> released = {});

/// The text of one problem of a folder's move plan.
QString moveProblemText(const AppLocalizations& l, node::MoveProblem problem, const node::MovePlan& plan);

/// The ports dialog: the fields (the first setup's), Save only for valid
/// ports that differ from those at opening; a taken port is told in its field
/// and nothing is written.
class NodePortsDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::onboarding::LocalNodePortsModel* ports READ ports NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    /// Reconnects the wallet to the restarted node.
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
  public:
    explicit NodePortsDialogModel(QObject* parent = nullptr);

    void setNode(DeskNodeApi* node) { node_ = node; }
    void setTexts(const AppLocalizations* texts);
    onboarding::LocalNodePortsModel* ports() const { return ports_; }
    bool running() const { return running_; }
    bool saving() const { return saving_; }
    bool canSave() const;
    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    const onboarding::LocalNodePorts& atOpening() const { return opening_; }

    /// Fresh fields with the ports of the settings.
    Q_INVOKABLE void open(bool running);
    Q_INVOKABLE void save();
    QCoro::Task<void> saveNow();

  signals:
    void changed();
    void finished();
    void toast(const QString& tone, const QString& title, const QString& detail);

  private:
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskNodeApi> node_;
    QPointer<DeskController> controller_;
    const AppLocalizations* texts_{nullptr};
    onboarding::LocalNodePortsModel* ports_{nullptr};
    onboarding::LocalNodePorts opening_;
    bool running_{false};
    bool saving_{false};
};

/// The public node used while the built-in node syncs: the public list's
/// https nodes as candidate rows, the current one marked.
class FallbackPickerModel : public QObject {
    Q_OBJECT
    /// Rows: address, host, name, state, behind (-1 unknown), behindText,
    /// behindTone, latency, latencyTone, version, versionTone, outdated, selected, label.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString current READ current NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
  public:
    explicit FallbackPickerModel(QObject* parent = nullptr);

    void setTexts(const AppLocalizations* texts);
    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    /// For tests and for a page without a controller: the node list itself.
    void setNodes(std::vector<NodeServer> nodes);
    void setCurrent(const QString& address);
    QString current() const { return current_; }
    const std::vector<ServerInfo>& infos() const { return infos_; }
    QVariantList rows() const;
    QString note() const;

    /// A row was tapped: `picked`.
    Q_INVOKABLE void pick(const QString& address);

  signals:
    void changed();
    void picked(const QString& address);

  private:
    void rebuild();
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskController> controller_;
    QMetaObject::Connection stateWatch_;
    const AppLocalizations* texts_{nullptr};
    std::vector<NodeServer> nodes_;
    QString current_;
    std::vector<ServerInfo> infos_;
};

/// The change of the data folder: the folder (asked of the page's chooser),
/// the node's plan for it, then either the question move or start fresh, or
/// the problems with "Choose another". It ends with `decided` or with nothing.
class ChangeFolderModel : public QObject {
    Q_OBJECT
    /// "" (no flow), "choose" (the chooser is asked), "planning", "confirm", "problems".
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(QString moveTitle READ moveTitle NOTIFY changed)
    Q_PROPERTY(QStringList problems READ problems NOTIFY changed)
  public:
    explicit ChangeFolderModel(QObject* parent = nullptr);

    void setNode(DeskNodeApi* node) { node_ = node; }
    void setTexts(const AppLocalizations* texts);
    QString stage() const { return stage_; }
    QString folder() const { return folder_; }
    QString moveTitle() const;
    QStringList problems() const;
    const node::MovePlan& plan() const { return plan_; }

    /// Starts the flow for the node's state: the chooser is asked.
    void begin(std::optional<std::int64_t> measured);
    /// The chooser's answer; an empty path ends the flow.
    Q_INVOKABLE void chosen(const QString& folder);
    QCoro::Task<void> chosenNow(QString folder);
    Q_INVOKABLE void chooseAnother();
    /// The move question's answer: move the data, or start fresh there.
    Q_INVOKABLE void decide(bool move);
    /// Any dialog of the flow closed without an answer.
    Q_INVOKABLE void cancel();

  signals:
    void changed();
    void decided(const QString& folder, korvo::app::node::FolderChange change);

  private:
    void setStage(QString stage);
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskNodeApi> node_;
    const AppLocalizations* texts_{nullptr};
    QString stage_;
    QString folder_;
    std::optional<std::int64_t> measured_;
    node::MovePlan plan_;
    /// Counts flows, so a plan that comes back after its flow ended is dropped.
    int run_{0};
};

}  // namespace korvo::app::desk

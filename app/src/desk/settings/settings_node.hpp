#pragma once
// Settings › Node: which node the wallet reads the chain through and sends
// with, and the switch between the built-in node, a node of the user's own
// and the public nodes. The page reads the desktop state and the settings
// preferences and acts through the controller and the node access; it never
// asks a node itself except through the services' check.
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <optional>

#include "desk_server_lists.hpp"
#include "local_node_panel.hpp"
#include "node_card.hpp"
#include "node_demo.hpp"
#include "node_failover.hpp"
#include "node_log.hpp"
#include "node_views.hpp"
#include "onb_model.hpp"
#include "reuse_chain_data.hpp"
#include "server_panel.hpp"
#include "settings_prefs.hpp"

namespace korvo::app::desk {

class DeskFailoverWatch;

/// The page's value of the built-in node in the server list.
inline const QString kInternalNode = QStringLiteral("internal");

/// What the page shows for one state of its inputs.
struct SettingsNodeView {
    bool builtin{false};
    /// The node in use (the one typed in this run first).
    QString current;
    /// The node the page describes: the user's own node a fail-over moved
    /// away from, else the node in use.
    QString subject;
    NodeView status;
    /// The current entry's line under the list.
    QString currentLine;
    /// Neither built-in nor own: the node card of the current node.
    bool card{false};
    /// The "This is my node" switch is offered.
    bool offerMine{false};
    bool mine{false};
    /// The built-in node's row in the list.
    bool localRow{false};
    QString localDetail;
    /// The built-in node failed: its row says why, and picking it opens its set-up (ports, folder) again.
    bool localFailed{false};
};

struct SettingsNodeInput {
    const DeskState* state{nullptr};
    const SettingsPrefs* prefs{nullptr};
    /// What the described node (`SettingsNodeView::subject`) answered; none while not asked yet.
    std::optional<node::NodeInfo> info;
    std::optional<LocalNodeState> local;
    /// The label the user gave the current address.
    std::optional<QString> label;
    /// The page's demonstration, if any.
    std::optional<NodeDemo> demo;
    /// The fail-over in force; it counts only while no node was typed in this run.
    std::optional<node::NodeFailover> failover;
};

SettingsNodeView settingsNodeView(const AppLocalizations& l, const SettingsNodeInput& in);
/// Another node to offer while the current public node is in risk: the first
/// row in ok state by the node lists' order and marks (a node behind the
/// others or older than `released` is not offered), among the rows in the
/// user's node list when `listed` is loaded; none else.
std::optional<SwitchTarget> settingsNodeSwitchTarget(const std::vector<NodeServer>& rows, const QString& current,
                                                     const std::optional<node::ServerList>& listed = std::nullopt,
                                                     std::optional<QString> released = std::nullopt);

class SettingsNodeModel : public onboarding::OnbModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool builtin READ builtin NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    /// The design system's status tone: ok, active, warn, risk, off.
    Q_PROPERTY(int statusState READ statusState NOTIFY changed)
    Q_PROPERTY(QString currentLine READ currentLine NOTIFY changed)
    Q_PROPERTY(bool showCard READ showCard NOTIFY changed)
    Q_PROPERTY(bool offerMine READ offerMine NOTIFY changed)
    Q_PROPERTY(bool mine READ mine NOTIFY changed)
    Q_PROPERTY(bool localRow READ localRow NOTIFY changed)
    Q_PROPERTY(QString localDetail READ localDetail NOTIFY changed)
    /// The status site's host, for the list's note and the switch's hint.
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::ServerListPanelModel* panel READ panel CONSTANT)
    Q_PROPERTY(korvo::app::desk::NodeCardModel* card READ card CONSTANT)
    /// The built-in node's panel and its log viewer.
    Q_PROPERTY(korvo::app::desk::LocalNodePanelModel* local READ local CONSTANT)
    Q_PROPERTY(korvo::app::desk::NodeLogModel* log READ log CONSTANT)
    /// The chain-data question while it is asked; null otherwise.
    Q_PROPERTY(korvo::app::desk::ReuseChainDataModel* reuse READ reuse NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    /// The route's argument: a demonstration's name, or nothing for the normal page (read at start).
    Q_PROPERTY(QVariant demo READ demo WRITE setDemo NOTIFY changed)
    /// The demonstration opens the server list at start (also to show the text it types into the list's field).
    Q_PROPERTY(bool openListAtStart READ openListAtStart NOTIFY changed)
    /// The tab the node panels start on: "status" or "peers".
    Q_PROPERTY(QString startTab READ startTab NOTIFY changed)
    /// The demonstration opens the owner access dialog as soon as the own node's panel shows.
    Q_PROPERTY(bool openOwnerDialog READ openOwnerDialog NOTIFY changed)
    /// The own-node-down demonstration's fail-over (from, to, since) for the own node's panel; else empty.
    Q_PROPERTY(QVariantMap demoFailover READ demoFailover NOTIFY changed)
  public:
    /// A switch that never ends lets picks through again after this long.
    static constexpr Millis kBusyLimit{20000};

    explicit SettingsNodeModel(QObject* parent = nullptr);
    ~SettingsNodeModel() override;

    /// For tests: preferences of their own in place of the run's.
    void setPrefs(SettingsPrefsController* prefs);
    /// For tests: a fail-over watch of their own in place of the run's.
    void setFailoverWatch(DeskFailoverWatch* watch);

    bool loading() const;
    bool builtin() const { return view_.builtin; }
    QString statusText() const { return view_.status.title; }
    int statusState() const { return int(view_.status.tone); }
    QString currentLine() const { return view_.currentLine; }
    bool showCard() const { return view_.card; }
    bool offerMine() const { return view_.offerMine; }
    bool mine() const { return view_.mine; }
    bool localRow() const { return view_.localRow; }
    QString localDetail() const { return view_.localDetail; }
    QString siteHost() const;
    bool busy() const { return busy_; }
    QString errorText() const { return error_; }
    ServerListPanelModel* panel() const { return panel_; }
    NodeCardModel* card() const { return card_; }
    LocalNodePanelModel* local() const { return local_; }
    NodeLogModel* log() const { return log_; }
    ReuseChainDataModel* reuse() const { return reuse_; }
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    const SettingsNodeView& view() const { return view_; }
    QVariant demo() const;
    void setDemo(const QVariant& demo);
    bool openListAtStart() const;
    QString startTab() const;
    bool openOwnerDialog() const { return demo_ == NodeDemo::ownDialog; }
    QVariantMap demoFailover() const;
    /// The server list's input of the demonstration; none without one.
    std::optional<ServerPanelDemo> panelDemo() const;

    /// The list's pick: a listed or typed node, or "internal" for the built-in node.
    Q_INVOKABLE void pick(const QString& value);
    /// The local node set-up dialog's answer (how, existingUrl, useFallback, apiPort, p2pPort).
    Q_INVOKABLE void setupChosen(const QVariantMap& choice);
    /// The chain-data question was closed without an answer: nothing changes.
    Q_INVOKABLE void dismissReuse();
    /// The built-in node's panel asks to reuse chain data another node left here.
    Q_INVOKABLE void reuseFromPanel();
    /// Opens a folder of the built-in node in the desktop's file manager; a refusal is a warning.
    Q_INVOKABLE void openFolder(const QString& folder);
    Q_INVOKABLE void setMine(bool on);

  signals:
    void changed();
    /// The page opens the local node set-up dialog.
    void setupRequested();
    /// A short notice: tone ("info", "risk"), title and text.
    void notice(const QString& tone, const QString& title, const QString& text);

  protected:
    void ready() override;

  private:
    QCoro::Task<void> useRemote(QString address);
    QCoro::Task<void> useBuiltIn(QVariantMap choice);
    QCoro::Task<void> afterReuse(QVariantMap choice);
    QCoro::Task<void> runOpen(QString folder);
    /// Awaits a node switch: false (busy ended with the failure's text) when it failed.
    QCoro::Task<bool> applySwitch(DeskTask<void> switching, bool builtin);
    QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> testNode(QString address);
    QCoro::Task<void> askInfo(QString address);
    void rebuild();
    /// The demonstration's start: its choice of node, its sample facts and the server list's input.
    void startDemo();
    /// Seeds the demonstration node's facts of the current node (removes them without a card demonstration).
    void demoCard();
    QCoro::Task<void> demoOwn();
    bool startBusy();
    void endBusy(QString error = {});
    SettingsPrefs prefsNow() const;
    void storePrefs(SettingsPrefs prefs);
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    ServerListPanelModel* panel_;
    NodeCardModel* card_;
    LocalNodePanelModel* local_;
    NodeLogModel* log_;
    ReuseChainDataModel* reuse_{nullptr};
    QPointer<SettingsPrefsController> prefs_;
    QPointer<DeskFailoverWatch> failoverWatch_;
    QMetaObject::Connection failoverChanges_;
    QPointer<AppLocalizations> texts_;
    /// The node checked when it was typed in this run (its row is shown).
    std::optional<NodeServer> typed_;
    std::optional<node::NodeInfo> info_;
    QString infoOf_;
    SettingsNodeView view_;
    bool busy_{false};
    int busyTimer_{0};
    QString error_;
    /// The set-up choice waiting for the chain-data answer.
    std::optional<QVariantMap> pendingChoice_;
    std::optional<NodeDemo> demo_;
    bool started_{false};
    /// The port note of the pickFailed demonstration was shown once.
    bool portNoteShown_{false};
    QMetaObject::Connection stateWatch_, prefsWatch_, nodeWatch_, textsWatch_;
};

}  // namespace korvo::app::desk

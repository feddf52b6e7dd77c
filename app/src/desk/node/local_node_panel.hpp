#pragma once
// The built-in node's panel on the node settings page: its run buttons
// (start, stop, restart, one at a time), and its status tab: a status line
// with what the phase means for the wallet, one notice with one action when
// the user can do something, the sync bar and step strip while it syncs,
// three tiles of recent values while it runs and a footer. The panel takes
// the samples of its tiles itself while it is shown.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

#include "delete_chain_data.hpp"
#include "desk_clock.hpp"
#include "desk_node.hpp"
#include "desk_node_api.hpp"
#include "l10n/app_localizations.h"
#include "node_dialogs.hpp"
#include "node_views.hpp"
#include "peers_tab.hpp"

namespace korvo::app::desk {

/// What a notice of the status tab offers to do.
enum class NodeAct { restart, log, folder, fallback };

struct NodeNotice {
    std::optional<NodeAct> action;
    QString title;
    QString text;
    /// Only neutral or risk.
    bool risk{false};
    bool operator==(const NodeNotice&) const = default;
};

/// The second half of the status line, and the notice the phase asks for.
struct StatusWords {
    QString line;
    std::optional<NodeNotice> notice;
    bool operator==(const StatusWords&) const = default;
};

/// The built-in node's one-line state in the node list: "Not set up" before
/// it has chain data, else its phase (with the overall percent while syncing).
QString localNodeRowText(const AppLocalizations& l, const std::optional<LocalNodeState>& s);

/// `apiPort` is the built-in node's effective API port, named by a port in use.
StatusWords statusWords(const AppLocalizations& l, const LocalNodeState& s, bool fallbackAccepted,
                        const QString& fallbackHost, int apiPort);
QString nodeActLabel(const AppLocalizations& l, NodeAct act, const QString& fallbackHost);

/// Values of one tile: its title, its value, a note, and the values of its chart, oldest first.
struct NodeTileView {
    QString title;
    QString value;
    QString note;
    std::vector<double> values;
};

/// The recent values the panel samples, each at most `kSamples` long, oldest first.
struct NodeSamples {
    static constexpr std::size_t kSamples = 120;
    std::vector<double> sync, rate, disk;
    /// Appends what the state holds and drops the oldest beyond the limit.
    void take(const LocalNodeState& s);
};

/// The status tab for one state of its inputs.
struct LocalStatusView {
    NodeView view;
    StatusWords words;
    bool running{false};
    /// The progress block: a folder change or an active sync.
    bool showProgress{false};
    /// The bar's fraction; none runs it indeterminate.
    std::optional<double> bar;
    QString progressLeft, progressRight;
    bool showStrip{false};
    /// The strip's current step; none before the first.
    std::optional<int> step;
    bool restartNotice{false};
    std::vector<NodeTileView> tiles;
    QString footer;
    bool handEdited{false};
};

struct LocalStatusInput {
    LocalNodeState state;
    QString fallbackHost;
    bool fallbackAccepted{false};
    int apiPort{0};
    const NodeSamples* samples{nullptr};
    std::vector<node::PeerCountSample> peers;
    /// A data-folder change: bytes done and in all.
    std::optional<std::pair<std::int64_t, std::int64_t>> move;
    QDateTime now;
};

LocalStatusView localStatusView(const AppLocalizations& l, const LocalStatusInput& in);
/// "started {n} s ago" up to 89 s, then the duration form.
QString startedAgo(const AppLocalizations& l, std::chrono::milliseconds since);
/// The four step names of the strip.
QStringList stepNames(const AppLocalizations& l);
QString stripLabel(const AppLocalizations& l, std::optional<int> step);

class LocalNodePanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasState READ hasState NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    /// Start is offered: not running and the node program is there.
    Q_PROPERTY(bool offerStart READ offerStart NOTIFY changed)
    /// "start", "stop", "restart" while that action runs, else empty.
    Q_PROPERTY(QString busyAction READ busyAction NOTIFY changed)
    Q_PROPERTY(bool offline READ offline WRITE setOffline NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    /// The design system's status tone: ok, active, warn, risk, off.
    Q_PROPERTY(int statusState READ statusState NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    /// The notice: title, text, risk, action ("" for none), actionLabel; empty map for none.
    Q_PROPERTY(QVariantMap notice READ notice NOTIFY changed)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
    /// The bar's fraction, or -1 for an indeterminate bar.
    Q_PROPERTY(double bar READ bar NOTIFY changed)
    Q_PROPERTY(QString progressLeft READ progressLeft NOTIFY changed)
    Q_PROPERTY(QString progressRight READ progressRight NOTIFY changed)
    Q_PROPERTY(bool showStrip READ showStrip NOTIFY changed)
    /// The strip's step, -1 before the first.
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(QStringList stepNames READ stepNamesList NOTIFY changed)
    Q_PROPERTY(QString stripLabel READ stripLabelText NOTIFY changed)
    Q_PROPERTY(bool restartNotice READ restartNotice NOTIFY changed)
    /// Tiles: title, value, note, values.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    Q_PROPERTY(bool handEdited READ handEdited NOTIFY changed)
    /// The node starts with the application (off while it is read or when reading fails).
    Q_PROPERTY(bool autostart READ autostart NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    /// The peers tab, over the same node.
    Q_PROPERTY(korvo::app::desk::PeersTabModel* peers READ peers CONSTANT)
    /// The chain-data deletion dialog, over the same node.
    Q_PROPERTY(korvo::app::desk::DeleteChainDataModel* deletion READ deletion CONSTANT)
    /// The node reads another program's folder in place: it is never deleted here.
    Q_PROPERTY(bool chainPointed READ chainPointed NOTIFY changed)
    /// The ports row: "API {api} · P2P {p2p}" with the effective ports.
    Q_PROPERTY(QString portsText READ portsText NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::NodePortsDialogModel* portsDialog READ portsDialog CONSTANT)
    /// The while-syncing row: the fallback's text, whether there is one, its address and its switch.
    Q_PROPERTY(QString fallbackText READ fallbackText NOTIFY changed)
    Q_PROPERTY(bool hasFallback READ hasFallback NOTIFY changed)
    Q_PROPERTY(bool fallbackAccepted READ fallbackAccepted NOTIFY changed)
    Q_PROPERTY(QString fallbackHost READ fallbackHost NOTIFY changed)
    Q_PROPERTY(QString fallbackSwitchLabel READ fallbackSwitchLabel NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::FallbackPickerModel* fallbackPicker READ fallbackPicker CONSTANT)
    /// The data folder row: the folder, its used and free space, and whether a change runs.
    Q_PROPERTY(QString dataFolder READ dataFolder NOTIFY changed)
    Q_PROPERTY(QString dataFolderLine READ dataFolderLine NOTIFY changed)
    Q_PROPERTY(bool folderChanging READ folderChanging NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::ChangeFolderModel* folderFlow READ changeFolderModel CONSTANT)
  public:
    static constexpr int kSampleMs = 30000;

    explicit LocalNodePanelModel(QObject* parent = nullptr);

    /// The node to show and drive; null shows nothing. Sampling and the
    /// fallback answer's reading start here.
    void setNode(DeskNodeApi* node, DeskClockPtr clock = systemDeskClock());
    void setApiPort(int port);
    /// For tests: the time the tab is built at; the clock's when unset.
    void setNow(std::optional<QDateTime> now);

    bool hasState() const { return state_.has_value(); }
    bool running() const { return view_.running; }
    bool offerStart() const;
    QString busyAction() const { return busy_; }
    bool offline() const { return offline_; }
    void setOffline(bool on);
    QString statusTitle() const { return view_.view.title; }
    int statusState() const { return int(view_.view.tone); }
    QString statusLine() const { return view_.words.line; }
    QVariantMap notice() const;
    bool showProgress() const { return view_.showProgress; }
    double bar() const { return view_.bar.value_or(-1.0); }
    QString progressLeft() const { return view_.progressLeft; }
    QString progressRight() const { return view_.progressRight; }
    bool showStrip() const { return view_.showStrip; }
    int step() const { return view_.step.value_or(-1); }
    QStringList stepNamesList() const { return stepNames(l10n()); }
    QString stripLabelText() const { return stripLabel(l10n(), view_.step); }
    bool restartNotice() const { return view_.restartNotice; }
    QVariantList tiles() const;
    QString footer() const { return view_.footer; }
    bool handEdited() const { return view_.handEdited; }
    bool autostart() const { return autostart_; }
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    const LocalStatusView& view() const { return view_; }
    const NodeSamples& samples() const { return samples_; }
    PeersTabModel* peers() const { return peers_; }
    DeleteChainDataModel* deletion() const { return deletion_; }
    bool chainPointed() const { return state_ && state_->origin == node::ChainDataOrigin::pointed; }
    QString portsText() const;
    NodePortsDialogModel* portsDialog() const { return ports_; }
    QString fallbackText() const;
    bool hasFallback() const { return !fallbackUrl_.isEmpty(); }
    bool fallbackAccepted() const { return fallbackAccepted_ && hasFallback(); }
    QString fallbackHost() const { return fallbackHost_; }
    /// "Use {host} while syncing"; without a fallback node the switch names none.
    QString fallbackSwitchLabel() const;
    FallbackPickerModel* fallbackPicker() const { return picker_; }
    QString dataFolder() const;
    QString dataFolderLine() const;
    bool folderChanging() const { return move_.has_value(); }
    ChangeFolderModel* changeFolderModel() const { return folders_; }
    const std::optional<std::pair<std::int64_t, std::int64_t>>& moveProgress() const { return move_; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void restart();
    /// The notice's action: "restart", "log", "folder" or "fallback".
    Q_INVOKABLE void act(const QString& action);
    /// Stores the start-with-the-app switch, then reads it back.
    Q_INVOKABLE void setAutostart(bool on);
    /// One sample of each series the state holds.
    Q_INVOKABLE void sample();
    /// Opens the ports dialog's fields for the node as it runs now.
    Q_INVOKABLE void openPorts();
    /// Opens the fallback picker on the current fallback node.
    Q_INVOKABLE void openFallbackPicker();
    /// The while-syncing switch: yes or no to the fallback node.
    Q_INVOKABLE void answerFallback(bool yes);
    /// Starts the change of the data folder (the page's chooser is asked).
    Q_INVOKABLE void changeFolder();
    /// Opens the data folder in the desktop's file manager (through the page).
    Q_INVOKABLE void openDataFolder();
    /// Runs a folder change the flow decided on; the progress shows meanwhile.
    QCoro::Task<void> changeFolderTo(QString folder, node::FolderChange change);

  signals:
    void changed();
    /// A toast: tone ("risk"), title and detail.
    void notify(const QString& tone, const QString& title, const QString& text);
    void logRequested();
    void folderRequested();
    void openFolderRequested(const QString& folder);

  private:
    QCoro::Task<void> run(QString action);
    QCoro::Task<void> acceptFallback();
    QCoro::Task<void> readAutostart();
    QCoro::Task<void> storeAutostart(bool on);
    QCoro::Task<void> storeFallback(std::optional<bool> answer, std::optional<QString> node);
    void fallbackChanged();
    void rebuild();
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskNodeApi> node_;
    QPointer<AppLocalizations> texts_;
    PeersTabModel* peers_;
    DeleteChainDataModel* deletion_;
    std::optional<LocalNodeState> state_;
    QString busy_;
    bool offline_{false};
    bool autostart_{false};
    QString fallbackHost_;
    QString fallbackUrl_;
    NodePortsDialogModel* ports_;
    FallbackPickerModel* picker_;
    ChangeFolderModel* folders_;
    std::optional<std::pair<std::int64_t, std::int64_t>> move_;
    bool fallbackAccepted_{false};
    int apiPort_{0};
    std::optional<QDateTime> now_;
    std::unique_ptr<DeskFallback> fallback_;
    NodeSamples samples_;
    LocalStatusView view_;
    QTimer sampler_;
    QMetaObject::Connection nodeWatch_, textsWatch_;
};

}  // namespace korvo::app::desk

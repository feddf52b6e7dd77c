#pragma once
// Where the service rail and the now slot get what the desktop state does
// not hold: the built-in node's state from the node access, the fail-over in
// force from the fail-over watch, the invoice badge from the invoice state,
// the information of the shown remote node, and the sync progress of an own
// node whose owner secret the user stored. Node information and own-node
// progress are fetched in the background and kept per address; a dropped
// entry stays shown until its new answer is there, so a refresh never
// flickers back to "checking".
// Each change of a source builds both views again.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <qcoro/qcorotask.h>

#include "desk_failover.hpp"
#include "desk_invoices.hpp"
#include "desk_node.hpp"
#include "desk_state.hpp"
#include "desk_update.hpp"
#include "l10n/app_localizations.h"
#include "secrets/secret_store.hpp"
#include "shell_views.hpp"

namespace korvo::app::desk {

class DeskShellSources : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        /// None in the demonstration, which never fails over.
        QPointer<DeskFailoverWatch> failover;
        QPointer<DeskInvoices> invoices;
        /// Whether the built-in node is the chosen node, read again when the
        /// node's phase or the wallet's node changes; none: never.
        std::function<QCoro::Task<bool>()> builtinChosen;
        /// Where the owner secrets of own nodes are kept; none: no own-node progress.
        core::SecretStorePtr secrets;
        /// The own node's status answer (its owner API); none: the node's own client.
        std::function<QCoro::Task<std::optional<node::NodeStatusInfo>>(QString url, QString secret)> ownerStatus;
        /// The update notifier; none: no update item.
        QPointer<DeskUpdateController> updates;
        /// Opens an https address in the browser; none: the system's opener.
        std::function<bool(const QUrl&)> openUrl;
        /// Sends under way: no restart while one runs.
        std::shared_ptr<DeskSending> sending;
        /// Ends the application through the normal close-down; none: no restart.
        std::function<QCoro::Task<void>()> quit;
        /// The one bounded lock path (true: locked); none: the controller's lock.
        std::function<QCoro::Task<bool>()> lock;
        /// The catalogue of the toasts; English without one.
        std::function<const AppLocalizations&()> strings;
    };

    DeskShellSources(DeskController* controller, DeskShellViews* views, Parts parts, QObject* parent = nullptr);
    ~DeskShellSources() override;

    /// The kept information of `url`; a miss starts a fetch and gives none.
    std::optional<node::NodeInfo> nodeInfo(const QString& url);
    /// Marks the kept information of `url` stale and fetches it again.
    void dropNodeInfo(const QString& url);
    /// Whether an owner secret is stored for `url`; a miss starts a read and gives false.
    bool ownerSecret(const QString& url);
    /// The own node's sync fraction at `url` measured against `tip`; a miss
    /// starts a read and gives none, as does a node that is not syncing.
    std::optional<double> ownSync(std::optional<std::int64_t> tip, const QString& url);
    /// A node choice just stored (the first setup's, Settings › Node): it
    /// holds on the screens at once, and a read of the choice still under
    /// way, which may predate it, no longer counts.
    void choiceStored(bool builtin);
    /// Fetches still under way (tests wait for none).
    int fetching() const { return int(fetching_.size() + ownFetching_.size()); }

    /// The update notice's action for the phase at hand: download the
    /// offered file (then offer the restart), restart to install it, or
    /// open the release page.
    void actOnUpdate();
    /// Installs the download and quits, unless a send runs.
    QCoro::Task<void> restartToUpdate();

  signals:
    /// A toast to show: its text and tone (E.Tone).
    void toast(const QString& text, int tone);
    /// The download is ready: the restart may be offered.
    void updateReady();

  private:
    const AppLocalizations& strings() const { return parts_.strings ? parts_.strings() : AppLocalizations::english(); }
    QCoro::Task<void> downloadUpdate();
    QCoro::Task<void> quitForUpdate();
    void rebuild();
    void fetch(const QString& url);
    QCoro::Task<void> fetchTask(QString url, bool mine);
    using OwnKey = std::pair<QString, std::optional<std::int64_t>>;
    struct OwnRead {
        bool secret{false};
        std::optional<double> fraction;
    };
    void fetchOwn(const OwnKey& key);
    QCoro::Task<void> ownTask(OwnKey key);
    QCoro::Task<void> readChoice();
    void followNode(const node::LocalNodeState& state);
    void followState();

    QPointer<DeskController> controller_;
    QPointer<DeskShellViews> views_;
    Parts parts_;
    /// The port's node access: the built-in node's state and node information.
    QPointer<DeskNodeApi> node_;
    std::map<QString, node::NodeInfo> info_;
    QSet<QString> fetching_;
    std::map<OwnKey, OwnRead> own_;
    std::set<OwnKey> ownFetching_;
    std::optional<node::LocalNodePhase> phase_;
    std::optional<QString> walletNode_;
    quint64 choiceReads_{0};
    bool asking_{false};
};

}  // namespace korvo::app::desk

#pragma once
// The overview: the spendable balance and its breakdown, the restore scan,
// the node, network and history notices, the five newest payments and the
// file payments that wait for an answer, all derived from the desktop state
// on every change.
#include <QVariantList>

#include "desk_node_api.hpp"
#include "net_views.hpp"
#include "settings_prefs.hpp"

#include "wallet_view_model.hpp"
#include "wallet_words.hpp"

namespace korvo::app::desk::wallet {

/// One cell of the balance breakdown.
struct BalanceCell {
    QString label;
    std::optional<std::int64_t> amount;  ///< none while loading
    QString icon;
};
/// The breakdown cells of a balance (none while loading) over the payments.
std::vector<BalanceCell> balanceCells(const AppLocalizations& t, const std::optional<Balance>& balance,
                                      const std::vector<Tx>& txs);
/// The decimals every cell shows: the most any amount needs, at least 4.
int sharedDecimals(const std::vector<BalanceCell>& cells);

class OverviewModel : public WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool updating READ updating NOTIFY changed)
    Q_PROPERTY(bool nodeDown READ nodeDown NOTIFY changed)
    Q_PROPERTY(QString nodeText READ nodeText NOTIFY changed)
    /// The node notice's title and text: why the wallet's node does not answer.
    Q_PROPERTY(QString nodeDownTitle READ nodeDownTitle NOTIFY changed)
    Q_PROPERTY(QString nodeDownText READ nodeDownText NOTIFY changed)
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    Q_PROPERTY(QString amountWhole READ amountWhole NOTIFY changed)
    Q_PROPERTY(QString amountRest READ amountRest NOTIFY changed)
    Q_PROPERTY(QString amountExact READ amountExact NOTIFY changed)
    Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)
    Q_PROPERTY(QVariantList recent READ recent NOTIFY changed)
    Q_PROPERTY(bool recentLoaded READ recentLoaded NOTIFY changed)
    Q_PROPERTY(bool showRecent READ showRecent NOTIFY changed)
    Q_PROPERTY(int paymentCount READ paymentCount NOTIFY changed)
    Q_PROPERTY(int pendingFiles READ pendingFiles NOTIFY changed)
    Q_PROPERTY(int minConfirmations READ minConfirmations NOTIFY changed)
    Q_PROPERTY(bool restoreShown READ restoreShown NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    /// A `NetBlock` value: why node actions cannot run now.
    Q_PROPERTY(int netBlock READ netBlockValue NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(bool waitingTor READ waitingTor NOTIFY changed)
    Q_PROPERTY(QString refreshTip READ refreshTip NOTIFY changed)
    Q_PROPERTY(bool noNode READ noNode NOTIFY changed)
    Q_PROPERTY(bool builtinNode READ builtinNode NOTIFY changed)
    Q_PROPERTY(bool nodeStarting READ nodeStarting NOTIFY changed)
    /// "Start node" can act: the built-in node is the chosen node and it is not running.
    Q_PROPERTY(bool startOffered READ startOffered NOTIFY changed)
    Q_PROPERTY(bool reminderShown READ reminderShown NOTIFY changed)
    Q_PROPERTY(QString reminderTitle READ reminderTitle NOTIFY changed)
    /// "Not now" on the history reminder is running.
    Q_PROPERTY(bool reminderBusy READ reminderBusy NOTIFY changed)
    /// Offers to link another device may show.
    Q_PROPERTY(bool linkOffersOn READ linkOffersOn NOTIFY changed)
    /// The guided tour is open; no history offer is made while it is.
    Q_PROPERTY(bool tourOpen READ tourOpen WRITE setTourOpen NOTIFY changed)
  public:
    explicit OverviewModel(QObject* parent = nullptr);

    bool loading() const;
    bool empty() const;
    bool updating() const;
    bool nodeDown() const;
    QString nodeText() const;
    /// "Cannot reach the node at …", unless the wallet's node is the built-in
    /// node and its start failed: then that failure (a port another program
    /// holds, low disk, …) in the window's words.
    QString nodeDownTitle() const;
    QString nodeDownText() const;
    QString warning() const;
    QString amountWhole() const;
    QString amountRest() const;
    QString amountExact() const;
    QVariantList cells() const;
    QVariantList recent() const;
    bool recentLoaded() const;
    bool showRecent() const;
    int paymentCount() const;
    int pendingFiles() const;
    int minConfirmations() const;
    bool restoreShown() const;
    bool refreshing() const { return refreshing_; }
    NetBlock netBlock() const;
    int netBlockValue() const { return int(netBlock()); }
    bool offline() const { return netBlock() == NetBlock::offline; }
    bool waitingTor() const { return netBlock() == NetBlock::waitingForTor; }
    QString refreshTip() const;
    bool noNode() const;
    bool builtinNode() const;
    bool nodeStarting() const { return nodeStarting_; }
    bool startOffered() const;
    bool reminderShown() const;
    QString reminderTitle() const;
    bool reminderBusy() const { return reminderBusy_; }
    bool linkOffersOn() const { return controller() && deskLinkOffersOn(*controller()); }
    bool tourOpen() const { return tourOpen_; }
    void setTourOpen(bool open);
    /// The preferences the built-in node's choice is read from; the run's by default.
    void setPrefs(SettingsPrefsController* prefs);
    const std::optional<HistoryBackupState>& backupState() const { return backup_; }

    /// Syncs the wallet with the node and reloads the state.
    Q_INVOKABLE void refresh();
    /// Switches the wallet to the built-in node and reopens it there.
    Q_INVOKABLE void startNode();
    /// "Not now": the reminder goes until it is due again. A failed dismissal
    /// is told and leaves the notice.
    Q_INVOKABLE void reminderNotNow();
    /// The backup state changed elsewhere (an export, an import): read it again.
    Q_INVOKABLE void backupChanged() { readBackup(); }

  signals:
    /// The history import is to be offered now; the offer is no longer pending.
    void historyImportOffer();

  protected:
    void rebuild() override;

  private:
    void readBackup();
    void offerIfDue();

    std::optional<Balance> shownBalance() const;
    /// The built-in node's state when it is the wallet's node and did not start.
    std::optional<node::LocalNodeState> failedBuiltIn() const;
    std::optional<RestoreScan> restoreView() const;

    bool refreshing_{false};
    bool nodeStarting_{false};
    bool reminderBusy_{false};
    bool tourOpen_{false};
    bool offerShown_{false};
    QPointer<SettingsPrefsController> prefs_;
    QMetaObject::Connection prefsConn_;
    /// The built-in node whose state "Start node" follows.
    QPointer<DeskNodeApi> node_;
    QMetaObject::Connection nodeConn_;
    std::optional<HistoryBackupState> backup_;
    /// The payment list the backup state was last read for.
    std::optional<std::optional<std::vector<Tx>>> backupFor_;
    std::uint64_t backupAsk_{0};
};

}  // namespace korvo::app::desk::wallet

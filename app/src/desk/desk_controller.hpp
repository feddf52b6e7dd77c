#pragma once
// The one writer of the desktop state. Every operation reads the wallet
// interface anew, awaits it, and writes a copy of the state as it is after
// the await, so fields another operation set meanwhile survive. While a
// wallet is open the state is kept live: change signals, a status poll and
// a quiet reload after the last change. Live work started before a lock
// never writes after it.
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "desk_state.hpp"

namespace korvo::app::desk {

class DeskController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY stateChanged)
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)
    Q_PROPERTY(qint64 session READ session NOTIFY stateChanged)
    Q_PROPERTY(int pendingFiles READ pendingFiles NOTIFY stateChanged)
    Q_PROPERTY(QString walletName READ walletName NOTIFY stateChanged)
    Q_PROPERTY(qint64 spendable READ spendable NOTIFY stateChanged)
    Q_PROPERTY(int minConfirmations READ minConfirmations NOTIFY stateChanged)
  public:
    /// The shipped status period; the environment's "KORVO_STATUS_PERIOD_MS"
    /// may shorten it (`statusEvery`).
    static constexpr Millis kStatusEvery{5000};
    static Millis statusEvery();
    static constexpr Millis kSettleAfter{400};
    /// Payments whose rows wait to be read alone; more changes than these
    /// at once read the list instead.
    static constexpr std::size_t kRowsAlone{32};

    /// The initial state: the settings read at start with the status-site
    /// choice of the settings file.
    explicit DeskController(std::shared_ptr<DeskProviders> providers, QObject* parent = nullptr);
    ~DeskController() override;

    const DeskState& state() const { return state_; }
    DeskWalletApi& api() const { return *providers_->api; }
    /// The port itself, for what keeps one of its capabilities across waits.
    const DeskWalletApiPtr& port() const { return providers_->api; }
    /// Why the wallet was closed under the user, while the root view has not shown it yet.
    DeskClosed* closed() const { return providers_->closed.get(); }
    int sending() const { return providers_->sending->value(); }
    /// The open wallet has a linked-devices service (devices can be linked).
    bool hasDeviceService() const { return providers_->deviceHandle && providers_->deviceHandle->service; }
    /// Another installation is linked to the open wallet.
    bool devicesLinked() const { return hasDeviceService() && providers_->deviceHandle->service->linked(); }
    /// Starts a sync with the linked devices when a service runs; not awaited.
    void syncDevices() {
        if (hasDeviceService()) providers_->deviceHandle->service->sync();
    }

    /// The key of the one payment whose change `stateChanged` tells now
    /// (its row changed in place, or is new or gone); none for any other
    /// change. A list shows that row again instead of all of them.
    const std::optional<QString>& changedRow() const { return changedRow_; }

    bool unlocked() const { return state_.account.has_value(); }
    bool live() const { return live_; }
    qint64 session() const { return state_.session; }
    int pendingFiles() const { return state_.pendingFiles(); }
    QString walletName() const { return state_.account ? state_.account->name : QString(); }
    qint64 spendable() const { return state_.balance ? state_.balance->spendable : 0; }
    /// The open wallet's minimum confirmations, 6 before a balance is loaded.
    int minConfirmations() const { return state_.balance ? int(state_.balance->minConfirmations) : 6; }

    // Start and refresh
    DeskTask<void> refresh();
    DeskTask<void> loadSettings();
    DeskSettings keepTourSeen(DeskSettings settings) const;
    /// Settings the wallet gave, with the seen flags of this run and the
    /// settings file's status-site choice.
    DeskSettings loaded(DeskSettings settings) const;
    const DeskState& holdTourSeen();
    const DeskState& holdImportWarningSeen();

    // Live updates
    QCoro::Task<void> startLive();
    void stopLive();
    QCoro::Task<void> reloadWallet();

    // Lock and close
    DeskTask<void> lock();
    DeskTask<void> useMurabox(QString address);
    DeskTask<void> useNode(QString url);
    DeskTask<void> useBuiltInNode();
    DeskTask<void> followBuiltInNode();
    DeskTask<void> useNodeForSession(QString url);

    // Sending and transactions
    DeskTask<SendResult> send(SendRequest request);
    DeskTask<void> cancelTx(std::int64_t id);
    DeskTask<void> repostTx(std::int64_t id);
    DeskTask<void> resendTx(std::int64_t id);
    DeskTask<void> setTxLabel(QString key, std::optional<QString> label);
    DeskTask<void> setTxDetails(QString key, QString counterparty, QString note, QString transport);
    DeskTask<void> setMinConfirmations(int count);
    DeskTask<void> syncNow();

    // Settings and receiving switches
    DeskTask<void> saveSettings(DeskSettings settings);
    DeskTask<void> setTor(bool on);
    DeskTask<void> setHttp(bool on);
    DeskTask<void> setMuraboxListening(bool on);
    DeskTask<void> setListening(bool on);

    // Contacts and nodes
    DeskTask<QString> saveContact(Contact contact);
    DeskTask<void> deleteContact(QString id);
    DeskTask<void> saveContacts(std::vector<Contact> contacts);
    DeskTask<void> addNode(NodeServer node);

    // Wallets
    DeskTask<std::vector<WalletEntry>> loadWallets();
    DeskTask<void> removeWallet(QString id, WalletRemoval removal, std::optional<QString> password);
    DeskTask<void> renameWallet(QString id, QString name);
    DeskTask<void> resolveOldHistory(std::optional<std::map<QString, QString>> choices);

  signals:
    void stateChanged();
    void liveChanged();

  private:
    void set(DeskState next);
    /// Replaces the state by `change` applied to the state of this moment;
    /// the change sees no list of payments and cannot write one (a new
    /// list is put in place by the readers that bring it).
    void update(const std::function<void(DeskState&)>& change);
    /// A balance and list of payments read together, each put in where it differs.
    void putBalanceAndRows(Balance balance, std::vector<Tx> rows);
    void onChange();
    /// One payment changed: its row is read alone (changes coming meanwhile
    /// wait their turn, one read per payment).
    void onTxChanged(const TxChange& change);
    QCoro::Task<void> readChangedRows();
    /// The balance changed: it is read alone (once more when it changes
    /// again during the read).
    QCoro::Task<void> loadBalance();
    /// The state's list with `row` in place of the payment `change` names
    /// (first when new; taken out when `row` is none), told as one row's change.
    void placeRow(const TxChange& change, const std::optional<Tx>& row);
    /// The change of the row `key` names, with its ids when the list has it.
    TxChange changeOfKey(const QString& key) const;
    /// The row `change` names read again and placed.
    DeskTask<void> reloadRow(TxChange change);
    void armStatusTimer();
    QCoro::Task<void> loadStatus();
    QCoro::Task<void> refreshQuietly();
    /// Still the live period that `generation` was taken in.
    bool stillLive(quint64 generation) const { return live_ && generation == generation_; }
    static DeskTask<SendResult> sendAfterDevices(std::shared_ptr<DeskWalletApi> api,
                                                 std::shared_ptr<DeskDeviceService> devices, SendRequest request);
    /// The action is awaited here, so it is taken by reference (no closure
    /// temporary inside an awaited expression).
    DeskTask<void> reopening(const std::function<DeskTask<void>()>& action);
    DeskTask<void> reloadStatus();
    DeskTask<void> reloadContactsAndActivity();
    void toLockedState();

    std::shared_ptr<DeskProviders> providers_;
    DeskState state_;
    bool live_{false};
    /// A reload asked for before the live updates started (the linked devices'
    /// book loads while the wallet opens): it runs once they start.
    bool reloadDue_{false};
    quint64 generation_{0};
    std::vector<QMetaObject::Connection> events_;
    std::vector<TxChange> pendingRows_;
    std::set<std::int64_t> pendingIds_;
    std::set<QString> pendingKeys_;
    bool readingRows_{false};
    bool readingBalance_{false};
    bool balanceAgain_{false};
    std::optional<QString> changedRow_;
    int statusTimer_{0};
    int settleTimer_{0};
    QMetaObject::Connection statusSite_;
};

}  // namespace korvo::app::desk

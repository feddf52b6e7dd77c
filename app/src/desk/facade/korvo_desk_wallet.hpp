#pragma once
// The desktop's one real wallet: every screen and the desktop controller
// reach wallets through this object. It keeps the wallet list over the
// registry, makes, opens, locks and removes wallets through the wallet
// service, and while a wallet is open serves its balance, transactions,
// outputs and payments through its session. Everything runs on the UI
// thread; operations that change wallet data are counted, so a lock waits
// for them (at most its time limit) and a running lock refuses new ones.
// The wallet is the context of the capability classes it owns (receiving,
// nodes, seeds, slates, settings, history, contacts, invoices); each holds its own state and
// reaches the open wallet through `FacadeContext`.
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "block_watch.hpp"
#include "built_in_node.hpp"
#include "desk_clock.hpp"
#include "desk_store.hpp"
#include "desk_wallet_api.hpp"
#include "devices/device_book.hpp"
#include "devices/device_host.hpp"
#include "devices_api.hpp"
#include "facade_contacts.hpp"
#include "facade_context.hpp"
#include "facade_history.hpp"
#include "facade_invoices.hpp"
#include "facade_nodes.hpp"
#include "facade_older.hpp"
#include "facade_receiving.hpp"
#include "facade_seeds.hpp"
#include "facade_service.hpp"
#include "facade_settings.hpp"
#include "facade_slates.hpp"
#include "history/history_files.hpp"
#include "history/meta_store.hpp"
#include "history/wallet_history.hpp"
#include "history_reminder.hpp"
#include "korvo_desk_wallet_invoices.hpp"
#include "korvo_desk_wallet_parts.hpp"
#include "listener_state.hpp"
#include "manifest/onion_directory.hpp"
#include "manifest/signed_manifest.hpp"
#include "net_gate.hpp"
#include "pairing_api.hpp"
#include "payments_api.hpp"
#include "phrase_check.hpp"
#include "prefs/advanced_prefs.hpp"
#include "remembered_passwords.hpp"
#include "secrets/kept_secret.hpp"
#include "session/contact_store.hpp"
#include "session/wallet_registry.hpp"
#include "session/wallet_service.hpp"
#include "session/wallet_session.hpp"
#include "stall_retry.hpp"
#include "status_directory.hpp"
#include "watch_pace.hpp"

namespace korvo::app::desk::facade {

class KorvoDeskWallet : public DeskEvents,
                        public WalletsApi,
                        public PaymentsApi,
                        public DevicesApi,
                        protected FacadeContext {
    Q_OBJECT
  public:
    static constexpr Millis kDisposeLockLimit{30'000};
    static constexpr Millis kDeleteWaitAtMost{30'000};
    static constexpr int kDefaultMinConf = 6;
    static inline const QString kLegacyId = QStringLiteral("legacy-mainnet");

    explicit KorvoDeskWallet(DeskWalletInputs inputs);
    ~KorvoDeskWallet() override;

    // Wallets, setup and the open wallet
    DeskTask<std::vector<WalletEntry>> wallets() override;
    DeskTask<void> selectWallet(QString id) override;
    DeskTask<QStringList> createWallet(QString name, QString password) override;
    DeskTask<QStringList> newPhrase() override;
    DeskTask<void> restoreWallet(QString name, QString password, QStringList words,
                                 std::optional<std::int64_t> scanFrom) override;
    /// The day goes into the wallet's record beside the estimate; the scan lowers it to the day on the chain.
    DeskTask<void> restoreWalletFromDay(QString name, QString password, QStringList words, std::int64_t estimate,
                                        QDateTime day) override;
    DeskTask<std::optional<WalletEntry>> walletWithPhrase(QStringList words) override;
    DeskTask<std::optional<bool>> phraseIsOf(QString id, QStringList words) override;
    bool checkPhrase(const QStringList& words) const override;
    DeskTask<void> renameWallet(QString id, QString name) override;
    DeskTask<void> removeWallet(QString id, WalletRemoval removal, QString password) override;
    DeskTask<WalletAccount> account() override;
    QString network() const override { return QStringLiteral("mainnet"); }
    qint64 sessionRevision() const override { return revision_; }
    bool busy() const override { return busyCount_ - (rescanning_ ? 1 : 0) > 0; }

    // Passwords and locking
    DeskTask<bool> unlock(QString password, bool remember) override;
    /// Opens the selected wallet with its remembered password; false when none is or it no longer opens it.
    DeskTask<bool> unlockRemembered();
    DeskTask<void> lock() override;
    /// A lock that stops waiting for running operations after `limit`.
    DeskTask<void> lockWithin(Millis limit);
    DeskTask<bool> checkPassword(QString password) override;
    DeskTask<void> changePassword(QString oldPassword, QString newPassword) override;
    DeskTask<void> resetPassword(QString id, QString newPassword, QStringList words);
    DeskTask<QStringList> revealPhrase(QString password) override;
    DeskTask<bool> isRemembered(QString id) override;
    DeskTask<void> forgetRemembered(QString id) override;
    bool notRemembered() const { return notRemembered_; }

    // Payments, transactions and outputs
    DeskTask<SendResult> send(SendRequest request) override;
    DeskTask<void> cancelTx(std::int64_t id) override;
    DeskTask<void> repostTx(std::int64_t id) override;
    DeskTask<void> resendTx(std::int64_t id) override;
    DeskTask<std::vector<Tx>> transactions() override;
    DeskTask<std::optional<Tx>> transaction(TxChange which) override;
    DeskTask<Balance> balance() override;
    DeskTask<void> setTxLabel(QString key, std::optional<QString> label) override;
    DeskTask<void> setTxDetails(QString key, QString counterparty, QString note, QString transport) override;
    DeskTask<std::vector<Output>> outputs() override;

    // The send's fee (korvo_desk_wallet_estimates.cpp)
    DeskTask<SendEstimate> estimateSend(std::int64_t amount, std::optional<SendOptions> options) override;
    DeskTask<SendEstimate> estimateMax() override;

    // Facade only
    /// One sync with the node; a caller during a running sync joins it.
    DeskTask<void> sync() override;
    /// Locks within the disposal limit; the facade announces nothing after.
    QCoro::Task<void> dispose();
    /// The registry (loaded once).
    QCoro::Task<RegistryLoad> registry();
    bool isOpen() const { return static_cast<bool>(session_); }
    /// The coins a linked installation holds for its payments
    /// (korvo_desk_wallet_devices.cpp): no send, estimate or send to self of
    /// the open wallet spends them. The wallet opened next starts with them;
    /// a lock empties them until the linked-devices service sets them again.
    void setHeldOutputs(QSet<QString> held);
    const QSet<QString>& heldOutputs() const { return heldOutputs_; }
    /// What the linked-devices service reaches of the open wallet, bound to
    /// that wallet: none when no wallet is open. `online` tells whether the
    /// application may talk to relays now.
    std::shared_ptr<devices::DeviceHost> deviceHost(std::function<bool()> online);
    /// The linked-devices book the balance, the rows and the outputs account
    /// for (coins held for a linked installation, its payments); none disconnects.
    using DeviceBookSource = std::function<std::optional<devices::DeviceBook>()>;
    void useDevices(DeviceBookSource book);
    /// The devices the book given by `useDevices` links; none without a book.
    DeskTask<std::vector<LinkedDevice>> linkedDevices() override;
    /// The open session when `walletId` names the open wallet.
    core::SessionPtr sessionOf(const QString& walletId) const;
    /// The relay the open wallet uses now (as "host:port", the port left out
    /// when it is 443) when `walletId` names the open wallet; none otherwise.
    std::optional<QString> relayOf(const QString& walletId) const;
    /// Receiving: Tor, the listeners, the relay and the addresses of the open wallet.
    FacadeReceiving& receiving() { return receiving_; }
    /// Nodes: the node list, the choice, the built-in node and the status.
    FacadeNodes& nodes() { return nodes_; }
    /// The seed contacts and the maker's public manifest.
    FacadeSeeds& seeds() { return seeds_; }
    /// Payment by file and text, and slates as QR parts.
    FacadeSlates& slates() { return slates_; }
    /// The settings, their switches applied to the running wallet, and the backup's settings.
    FacadeSettings& settings() { return settingsPart_; }
    /// The history file, the backup reminder, the older wallet's history and the rescan.
    FacadeHistory& history() { return historyPart_; }
    /// The contact book.
    FacadeContacts& contactBook() { return contactsPart_; }
    /// The invoices, the payment requests by file and text, and the pairing service.
    FacadeInvoices& invoicing() { return invoicesPart_; }
    /// The wallets older programs left on this computer, and their import.
    FacadeOlderWallets& olderWallets() { return olderPart_; }
    int lockCount() const { return lockCount_; }
    std::int64_t tipHeight() const { return tipHeight_; }

    /// The text of the wallet folder's "WALLET.txt".
    static QString walletTxtText(const QDate& created, const QString& name, const QString& network);
    /// Writes "WALLET.txt" atomically; never fails (logs).
    static void writeWalletTxt(const QString& folder, const QDate& created, const QString& name,
                               const QString& network);
    /// Each word trimmed and lower-cased, joined by single blanks.
    static QString mnemonicOf(const QStringList& words);

    /// Runs `work` as a counted wallet operation once it is admitted (tests
    /// drive the lock against it). `work` is called only after admission.
    template <typename T>
    DeskTask<T> counted(std::function<DeskTask<T>()> work);

    // Sends to self (the outputs screen's split and consolidate)
    DeskTask<wallet::SendEstimate> estimateSplit(int outputs) override;
    DeskTask<wallet::SendEstimate> estimateConsolidate() override;
    DeskTask<wallet::SelfSend> splitOutputs(int outputs) override;
    DeskTask<wallet::SelfSend> consolidateOutputs() override;
    /// The coins a cancelled invoice payment had locked, sent to self once.
    DeskTask<wallet::SelfSend> spendCancelledToSelf(QString invoiceId) override;
    /// The smallest local id among `after` that `before` lacks, leaving out
    /// cancelled entries: the self-send that was stored but not posted.
    static std::optional<std::int64_t> storedNotPosted(const std::set<std::int64_t>& before,
                                                       const std::vector<core::TxEntry>& after);

    // First setup of a new wallet
    DeskTask<bool> setupPending(QString id);
    DeskTask<void> setSetupPending(QString id, bool pending);
    DeskTask<bool> setupRestored(QString id);
    DeskTask<void> setSetupRestored(QString id);
    /// Stores whether receiving through the relay starts with the open (else the selected) wallet.
    DeskTask<void> setRelayOnStart(bool on);

    // The sync as the rescan and the status see it
    using ScanStep = desk::ScanStep;
    /// Stops the user's rescan (the history part's) and waits for it.
    DeskTask<void> stopRescan() override { return historyPart_.stopRescan(); }
    DeskTask<void> retrySync() override;
    void tellSync(ServiceStatus& s) const override;

    // Wallets on disk that are not listed
    DeskTask<std::vector<WalletEntry>> findRemoved() override;
    DeskTask<void> addBack(QString id) override;

  private:
    QSet<QString> heldOutputs_;
    friend class FacadeOlderWallets;
    DeviceBookSource deviceBook_;
    /// The book `useDevices` gave, none without one.
    std::optional<devices::DeviceBook> deviceBook() const;
    /// The value of the unspent spendable coins of the open wallet a linked device holds.
    DeskTask<std::int64_t> heldValue(core::SessionPtr session);
    using SelfSendAct = std::function<QCoro::Task<core::AppResult<core::SelfSentTx>>(core::SessionPtr, std::uint64_t)>;
    DeskTask<wallet::SelfSend> selfSend(SelfSendAct act);
    DeskTask<wallet::SendEstimate> estimateWith(
        std::function<QCoro::Task<core::AppResult<core::FeeEstimate>>(core::SessionPtr, std::uint64_t)> ask);
    QString folderOf(const core::WalletEntry& entry) const;
    /// Reopens the open wallet on another node or relay, back on the old ones when that fails.
    /// With `save`, the choice becomes the first entry of the settings file's lists once it
    /// holds (with no wallet open, at once), so that the next open uses it too.
    DeskTask<void> switchTo(std::optional<QString> nodeUrl, std::optional<net::MuraboxRelay> relay,
                            bool save = true) override;
    void changed() override;
    void recheckNodeOverTor() override;
    void checkTip() override;

    // wallet list
    QString firstFolder() const;
    core::WalletConfig configOf(const std::optional<core::WalletEntry>& entry) const override;
    QCoro::Task<std::vector<core::WalletEntry>> listed();
    QCoro::Task<std::vector<core::WalletEntry>> allEntries();
    DeskTask<core::WalletEntry> entryOf(QString id);
    std::optional<core::WalletEntry> pick(const std::vector<core::WalletEntry>& entries) const;
    QString metaKeyOf(const std::optional<QString>& id) const override;
    void routeMurabox(const core::SessionPtr& session) override;
    QCoro::Task<StoredObject> meta(QString key) override;
    QCoro::Task<SecretResult<void>> setMeta(QString key, StoredObject values, bool replace = false) override;
    QCoro::Task<bool> firstUnlisted();
    QCoro::Task<bool> holdsWallet(core::WalletConfig config);
    /// The first wallet is here: its folder holds wallet files and the
    /// keyring keeps its vault. A vault item whose folder is gone (removed to
    /// start over) is no wallet to list or adopt.
    QCoro::Task<bool> firstWalletHere();
    QCoro::Task<std::optional<core::WalletEntry>> adoptFirst(bool known);
    WalletEntry rowOf(const core::WalletEntry& e, const std::optional<QString>& currentId) const;

    // making
    DeskTask<std::optional<core::WalletEntry>> newWallet(QString name);
    DeskTask<QStringList> make(QString name, StoredObject values, std::optional<QString> phrase, QString password);
    QCoro::Task<void> unmakeFirst(core::WalletConfig config, bool folderExisted, bool korvoExisted);
    QCoro::Task<void> unlist(core::WalletEntry entry);
    std::optional<QString> walletFingerprint(const QString& phrase);
    QCoro::Task<std::optional<QString>> phraseFingerprintOf(QString phrase);
    DeskTask<std::optional<WalletEntry>> sameWallet(QString phrase);

    // opening and locking
    DeskTask<bool> unlockWith(QString password, std::optional<bool> remember);
    DeskTask<bool> openEntryWith(core::WalletEntry entry, QString password);
    /// `evenIfRefused`: the desktop goes on as locked when the core's lock
    /// fails (closing); otherwise such a lock leaves the wallet open and
    /// `lockFailed_` says so.
    QCoro::Task<void> runLock(std::optional<Millis> limit, bool evenIfRefused);
    /// False when the core's lock failed and the wallet stays open.
    bool lockNow(bool evenIfRefused);
    /// Admits a counted operation on the open wallet (uncounted again when none is open).
    DeskTask<void> txAction(std::function<QCoro::Task<core::AppResult<void>>(core::SessionPtr)> act);
    void armLockTimer(Millis limit);
    static QCoro::Task<void> runSync(KorvoDeskWallet* self, std::weak_ptr<int> life);
    void startSync() override;
    void resendUndelivered() override;
    /// The end of a sync: a sync asked for meanwhile starts, then the sync's waiters go on.
    void syncEnded(const std::shared_ptr<Gate>& gate);
    // A wallet closed underneath the desktop (korvo_desk_wallet_closed.cpp)
    /// A wallet whose folder is gone while it is open is locked, and the desktop told why.
    void checkStillOpen();
    /// Follows the end of `session`'s events: a session the core no longer holds closes the wallet.
    void watchSessionEnd(const core::SessionPtr& session);
    static QCoro::Task<void> probeSession(KorvoDeskWallet* self, std::weak_ptr<int> life, core::SessionPtr session);
    /// Locks, then tells `walletClosed` with `why`; once per open wallet.
    void closeUnderneath(DeskError why, const QString& logged);
    // The tip watch: a timer at the pacer's step, a tip check when the pace of the payments makes one due.
    void armTipTimer() override;
    void stopTipWatch() override;
    void tipTick();
    transfer::WatchPace pace() const;
    /// Brings the block watch and the watched rows up to the rows held: a new
    /// list is read whole once, later looks read only the rows still watched.
    void refreshWatch(std::int64_t now);
    transfer::TipPacer& tipPace();
    static QCoro::Task<void> runTipCheck(KorvoDeskWallet* self, std::weak_ptr<int> life);
    /// The node's tip within the check's time limit, asked through the open wallet, else of the
    /// wallet service; none when the node cannot be asked now.
    QCoro::Task<std::optional<core::AppResult<core::NodeTip>>> nodeTipOf(core::WalletConfig config) override;
    DeskTask<void> restoreFrom(QString name, QString password, QStringList words, std::optional<std::int64_t> scanFrom,
                               std::optional<qint64> dayMs);
    std::shared_ptr<transfer::StallRetry> stallRetry();
    std::optional<transfer::TipPacer> tipPace_;
    BlockWatch blockWatch_;
    /// The list the watch last read whole, and those of its rows that may
    /// still be watched (`transfer::mayBeWatched`): the tip watch's ticks read
    /// only these, not every row of a large wallet on the UI thread.
    std::shared_ptr<const std::vector<core::TxEntry>> watchedOf_;
    std::vector<const core::TxEntry*> watched_;
    std::optional<std::size_t> waitsHash_;
    bool nodeSyncing_{false};
    Millis pollEvery_{30'000};
    Millis watchFastEvery_{5'000};
    Millis checkTimeout_{8'000};
    transfer::WatchTimes watchTimes_;
    std::shared_ptr<transfer::StallRetry> stallRetry_;

    /// The open session's history (opened with it, its contacts in the shared address book) becomes the facade's.
    void takeSessionHistory();

    /// The revision of the open wallet's history sidecar (0 without one).
    std::uint64_t sidecarRevision() const;
    /// Keeps the session's rows, read when the sidecar stood at `revision`.
    void keepEntries(std::vector<core::TxEntry> rows, std::uint64_t revision);
    /// Whether the rows held were merged with the sidecar as it stands.
    bool entriesCurrent() const;
    /// The rows an edit of `key` reads alone (see `KorvoWalletSession::setTxLabel`): none while
    /// the rows held are behind the core.
    std::vector<std::uint32_t> rowsOfEdit(const QString& key) const;
    /// After the facade's own edit of the sidecar (`step`), made while the
    /// rows `held` were current at revision `before`: the edited rows `rows`
    /// are merged again and put in place, so the rows held are current again
    /// without the core's whole list. Any other change since leaves them as
    /// they are (the next read of the list is whole).
    QCoro::Task<void> keepOwnEdit(core::SessionPtr session, std::shared_ptr<const std::vector<core::TxEntry>> held,
                                  std::uint64_t before, std::vector<std::uint32_t> rows, history::MetaStep step);
    /// The session's edit of the sidecar for the transaction `key`, given the
    /// rows it reads alone (a label or details edit).
    using RowEdit = std::function<QCoro::Task<core::AppResult<history::MetaStep>>(
        const core::SessionPtr& session, QString key, std::vector<std::uint32_t> rows)>;
    /// Runs `edit` for `key`, keeps the rows held current after it
    /// (`keepOwnEdit`) and tells of the changed transaction.
    DeskTask<void> editRow(QString key, RowEdit edit);

    // reads
    QCoro::Task<void> reload() override;
    /// The core's wallet event told as the typed change it is.
    void tellWalletEvent(const core::WalletEventNote& event) override;
    void releaseSenderCancelled() override;
    const std::shared_ptr<const std::vector<core::TxEntry>>& heldEntries() const override { return entries_; }
    const std::shared_ptr<history::WalletHistory>& sessionHistory() const override { return historyFile_; }
    void invoiceNoticed(InvoiceNotice notice) override;
    QCoro::Task<std::map<QString, std::int64_t>> lastPaidAt() override;
    /// The contact names and the waits of rows as the shown list has them:
    /// what they are read from, gathered here; the dressing runs anywhere.
    struct RowDressing;
    /// Travels through the task in a record: a bare pointer to a type known
    /// only here trips the result's catch-all comparison.
    struct DressingRead {
        std::shared_ptr<const RowDressing> dressing;
    };
    DeskTask<DressingRead> rowDressing(core::SessionPtr session, const std::vector<core::TxEntry>& entries);
    /// The one row of the core's transaction `txId` as the list shows it.
    DeskTask<Tx> rowOfTransaction(core::SessionPtr session, std::uint32_t txId);
    /// The same of a row read already.
    DeskTask<Tx> rowOfRead(core::SessionPtr session, core::TxEntry entry);
    Tx deskTx(const core::TxEntry& e, std::int64_t fallbackId, std::int64_t minConf) const override;
    /// The tip the wallet's balance was last counted at, when one was read.
    std::optional<std::int64_t> countedTip() const;
    /// The height the wallet stays at, for the words of a refused chain: the counted tip, or the
    /// wallet's summary where none was counted yet (right after an unlock). Empty when neither reads.
    QCoro::Task<std::optional<std::int64_t>> heldHeight(core::SessionPtr session);
    /// The open wallet's rows as the session merged them with its history, read without asking the node.
    DeskTask<std::vector<core::TxEntry>> mergedRows(core::SessionPtr session) override;
    std::int64_t minConf() const override;
    DeskTask<std::vector<Tx>> txsAfterReload() override;

    RememberedPasswords remembered_;
    std::unique_ptr<core::WalletRegistry> registry_;
    bool registryLoaded_{false};
    std::optional<PhraseSalt> salt_;

    /// The open wallet's history sidecar (labels, notes, contacts, favourites).
    std::shared_ptr<history::MetaStore> history_;
    /// The open wallet's password, kept to open it again with other servers.
    korvo::bridge::WipedBytes openPassword_;
    std::optional<QString> lastWalletId_;
    qint64 revision_{0};
    std::optional<core::WalletSummary> lastSummary_;
    using EntriesPtr = std::shared_ptr<const std::vector<core::TxEntry>>;
    /// The session's rows, already merged with the history sidecar.
    EntriesPtr entries_;
    /// The sidecar's revision when `entries_` were read.
    std::uint64_t entriesRevision_{0};
    /// The core told a change the rows held miss: the next read of the list asks it again.
    bool entriesBehind_{false};
    /// The rows the facade's own last edit merged again and put among the
    /// rows held (`keepOwnEdit`): while those rows are held and current, a
    /// read of one of them is answered from them, not from the core again.
    struct OwnEdit {
        EntriesPtr entries;
        std::vector<std::int64_t> txIds;
    };
    OwnEdit ownEdit_;
    /// The shown list, its last build, and the outputs screen's rows (korvo_desk_wallet_shown.hpp).
    struct RowsReady;
    using RowsPtr = std::shared_ptr<const RowsReady>;
    struct ShownBuild;
    std::shared_ptr<ShownBuild> shown_;
    struct OutputsReady;
    using OutputsPtr = std::shared_ptr<const OutputsReady>;
    OutputsPtr outputs_;
    /// The shown list of what the facade holds now, built off the UI thread once per change.
    QCoro::Task<RowsPtr> shownRows();
    std::uint64_t reloadCount_{0};
    /// The newest reload whose answers are in `entries_` and `lastSummary_`.
    std::uint64_t reloadApplied_{0};
    bool notRemembered_{false};

    std::shared_ptr<Gate> lockDone_;
    int lockTimer_{0};
    int tipTimer_{0};
    bool tipChecking_{false};
    std::shared_ptr<Gate> syncRun_;
    /// A sync was asked for while one ran: one more runs after it, however many asked.
    bool syncAgain_{false};
    /// The last node tip that a sync ended below and that started one more sync for it.
    std::int64_t followedTip_{0};
    /// The last sync's refresh failed or did not reach the node, with its tip above what the
    /// wallet reached: every tip check syncs again until one reaches it.
    bool refreshBehind_{false};
    std::optional<DeskError> syncError_;
    std::optional<QDateTime> syncedAt_;
    bool disposed_{false};
    /// The open wallet was found closed underneath; its lock is under way.
    bool closingUnderneath_{false};
    bool scanPending_{false};
    std::optional<std::int64_t> scanFrom_;
    /// The owed restore scan runs now, and the percentage the core last reported for it.
    bool restoreScanning_{false};
    std::optional<int> restorePercent_;
    /// The owed restore scan's last run failed: for want of the node, or otherwise.
    bool scanWaitsForNode_{false};
    bool scanFailed_{false};
    /// The running sync's progress from 0 to 1 (the owed scan, then the refresh); none while none runs.
    std::optional<double> syncProgress_;
    void showSyncProgress(double part);
    /// The owed restore scan as the status shows it; none without one or without an open wallet.
    std::optional<RestoreScan> restoreView() const;

    // Automatic repairs of the open wallet; both are made anew at each lock.
    /// Releases received payments whose sender reported them cancelled.
    static QCoro::Task<void> runReleaseSenderCancelled(KorvoDeskWallet* self, std::weak_ptr<int> life);
    /// Resends relay payments whose slate never reached the relay.
    static QCoro::Task<void> runResendUndelivered(KorvoDeskWallet* self, std::weak_ptr<int> life);
    void startRepairsAfterTip();
    /// Posts stalled payments again and resends unanswered invoice answers, on their waits.
    static QCoro::Task<void> runRetryStalled(KorvoDeskWallet* self, std::weak_ptr<int> life);
    /// Sends a stored payment's slate again by the way it went first.
    DeskTask<void> resendBy(std::int64_t id);
    /// Entries the network already has: a sender's cancel is not tried on them again.
    std::set<QString> senderCancelOnNetwork_;
    bool senderCancelRunning_{false};
    /// After a finished scan: the owed restore scan is cleared in the record and asked of the core again.
    QCoro::Task<void> scanEnded(core::SessionPtr session, QString metaKey);
    /// Whether the core wants a restore scan; false (logged) when it cannot say.
    QCoro::Task<bool> restoreFlag(core::SessionPtr session);
    QCoro::Task<void> rescanFinished(core::SessionPtr session, QString metaKey) override;
    /// The open wallet's history service; `history_` is its sidecar.
    std::shared_ptr<history::WalletHistory> historyFile_;

    FacadeReceiving receiving_{*this};
    FacadeNodes nodes_{*this, receiving_};
    FacadeSeeds seeds_{*this, receiving_};
    FacadeSlates slates_{*this, [this] { return invoicesPart_.invoiceExpiry(); }};
    FacadeContacts contactsPart_{*this, seeds_};
    FacadeInvoices invoicesPart_{*this, *this, *this, contactsPart_};
    FacadeSettings settingsPart_{*this, receiving_, nodes_, seeds_, invoicesPart_};
    FacadeHistory historyPart_{*this, settingsPart_};
    FacadeOlderWallets olderPart_{*this};

    /// When the node last answered a tip check or a sync (monotonic ms).
    std::optional<qint64> nodeAnsweredAt_;
};

template <typename T>
DeskTask<T> KorvoDeskWallet::counted(std::function<DeskTask<T>()> work) {
    auto admitted = admit();
    auto ok = co_await admitted;
    if (!ok) co_return std::unexpected(ok.error());
    OpGuard guard{this};
    auto running = work();
    auto r = co_await running;
    co_return r;
}

}  // namespace korvo::app::desk::facade

#pragma once
// The demonstration wallet: an in-memory wallet that answers every wallet
// operation from one ledger of canned data (DemoLedger), waits a little like
// a real one, and fails on a few fixed inputs so that each failure path of
// the screens can be seen.
// Nothing it does leaves the object: no file, no keyring, no network.
#include <QSet>

#include <map>
#include <memory>

#include "demo_invoices.hpp"
#include "demo_ledger.hpp"
#include "desk_clock.hpp"
#include "desk_wallet_api.hpp"

namespace korvo::app::desk {

class FakePairing;

class MockDeskWallet : public DeskEvents,
                       public WalletsApi,
                       public PaymentsApi,
                       public SlatesApi,
                       public ReceivingApi,
                       public NodesApi,
                       public SettingsApi,
                       public ContactsApi,
                       public InvoicesApi,
                       public RequestFilesApi,
                       public HistoryApi,
                       public OlderWalletsApi {
    Q_OBJECT
  public:
    /// The fee of every send of the demonstration (atomic units).
    static constexpr std::int64_t kSendFee = 600'000;
    /// The commitment of the canned output numbered `n`.
    static QString cannedCommitment(int n);
    /// The step every simulated wait is a multiple of.
    static constexpr Millis kStep{350};
    /// Refused as a password wherever one is checked.
    static constexpr const char* kFailingPassword = "wrong";
    /// As the first word of a phrase: a phrase of another wallet.
    static constexpr const char* kFailingWord = "zoo";

    /// Reads the node and relay servers of the loaded settings file; fails
    /// before it is loaded. A zero step makes every wait immediate.
    static std::expected<std::unique_ptr<MockDeskWallet>, settings::SettingsStateError> create(
        DeskClockPtr clock = systemDeskClock(), Millis step = kStep);
    /// The demonstration over the given settings file.
    static std::shared_ptr<MockDeskWallet> over(DeskClockPtr clock, Millis step, const settings::HostSettings& host);

    /// The canned sample phrases: the one returned for new wallets, and the
    /// one that belongs to the main wallet already.
    static QStringList samplePhrase();
    static QStringList ownedPhrase();

    DeskTask<std::vector<WalletEntry>> wallets() override;
    DeskTask<void> selectWallet(QString id) override;
    DeskTask<QStringList> createWallet(QString name, QString password) override;
    DeskTask<QStringList> newPhrase() override;
    DeskTask<void> restoreWallet(QString name, QString password, QStringList words,
                                 std::optional<std::int64_t> scanFrom) override;
    /// The estimate is the start: the demonstration reaches no chain.
    DeskTask<void> restoreWalletFromDay(QString name, QString password, QStringList words, std::int64_t estimate,
                                        QDateTime day) override;
    DeskTask<std::optional<WalletEntry>> walletWithPhrase(QStringList words) override;
    DeskTask<std::optional<bool>> phraseIsOf(QString id, QStringList words) override;
    bool checkPhrase(const QStringList& words) const override;
    DeskTask<void> renameWallet(QString id, QString name) override;
    DeskTask<void> removeWallet(QString id, WalletRemoval removal, QString password) override;
    DeskTask<WalletAccount> account() override;
    QString network() const override { return QStringLiteral("mainnet"); }
    qint64 sessionRevision() const override { return sessionRevision_; }
    bool busy() const override { return running_ > 0; }

    DeskTask<bool> unlock(QString password, bool remember) override;
    DeskTask<void> lock() override;
    DeskTask<bool> checkPassword(QString password) override;
    DeskTask<void> changePassword(QString oldPassword, QString newPassword) override;
    DeskTask<QStringList> revealPhrase(QString password) override;
    DeskTask<bool> isRemembered(QString id) override;
    DeskTask<void> forgetRemembered(QString id) override;
    bool notRemembered() const { return notRemembered_; }

    DeskTask<DeskSettings> settings() override;
    DeskTask<void> saveSettings(DeskSettings settings) override;
    DeskTask<void> startAutostart() override;
    DeskTask<OutputPrefs> outputPrefs() override;
    DeskTask<void> saveOutputPrefs(OutputPrefs prefs) override;
    DeskTask<DeskBackupSettings> backupSettings() override;
    DeskTask<void> restoreBackupItems(QStringList ids) override;
    DeskTask<int> minimumConfirmations() override;
    DeskTask<void> setMinimumConfirmations(int count) override;

    DeskTask<void> setTor(bool on) override;
    DeskTask<void> setHttpListening(bool on) override;
    DeskTask<void> setMuraboxListening(bool on) override;
    DeskTask<void> setListening(bool on) override;
    DeskTask<void> useMurabox(QString domain) override;
    DeskTask<std::vector<MuraboxServer>> muraboxes() override;
    DeskTask<QString> muraboxAddress() override;
    /// The shape of the address only.
    bool isMuraboxAddress(const QString& text) const override { return muraboxAddressShape(text); }
    bool muraboxAddressOtherChain(const QString&) const override { return false; }
    bool isOnionAddress(const QString& text) const override { return desk::isOnionAddress(text.trimmed()); }
    DeskTask<QString> torAddress() override;
    DeskTask<QString> httpAddress() override;

    DeskTask<std::vector<NodeServer>> nodes() override;
    DeskTask<void> addNode(NodeServer node) override;
    /// A listed node as it is; a URL with "bad" is down; any other a healthy node named after its host.
    DeskTask<NodeServer> checkNode(QString url) override;
    DeskTask<void> useNode(QString url) override;
    DeskTask<void> useNodeForSession(QString url) override;
    DeskTask<void> useBuiltInNode(bool start) override;
    DeskTask<void> followBuiltInNode() override;
    DeskTask<void> syncNow() override;
    DeskTask<ServiceStatus> status() override;

    DeskTask<std::vector<Contact>> contacts() override;
    DeskTask<QString> saveContact(Contact contact) override;
    DeskTask<void> deleteContact(QString id) override;
    /// The demonstration's pairing service, built at first use and seeded.
    std::shared_ptr<PairingApi> pairing();
    FakePairing& pairingService();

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
    DeskTask<wallet::SelfSend> spendCancelledToSelf(QString invoiceId) override;
    /// Self-sends over the canned outputs: the flat fee, the spendable outputs spent.
    DeskTask<wallet::SendEstimate> estimateSplit(int outputs) override;
    DeskTask<wallet::SendEstimate> estimateConsolidate() override;
    DeskTask<wallet::SelfSend> splitOutputs(int outputs) override;
    DeskTask<wallet::SelfSend> consolidateOutputs() override;

    DeskTask<HistoryFile> exportHistory() override;
    DeskTask<HistoryImport> importHistory(QByteArray bytes, std::optional<std::map<QString, bool>> useBackup) override;
    std::vector<ImportConflict> oldHistoryConflicts() const override { return {}; }
    DeskTask<void> resolveOldHistory(std::optional<std::map<QString, QString>> choices) override;
    /// A scripted scan: seven progress steps, then "Scan complete" with fixed counts.
    DeskTask<void> rescan(bool deleteUnconfirmed, std::optional<std::int64_t> from, ScanListener onStep) override;
    DeskTask<void> stopRescan() override;
    DeskTask<std::vector<OldWallet>> findOldWallets() override;
    DeskTask<std::optional<FolderFind>> pickFolder() override;
    DeskTask<OldWalletUse> checkOldWallet(QString id) override;
    DeskTask<ImportedWallet> importOldWallet(QString id, std::optional<QString> newPassword,
                                             QString oldPassword) override;
    DeskTask<void> cancelImport() override;
    DeskTask<void> keepOldRelay(QString, bool) override { co_return DeskResult<void>(); }
    DeskTask<std::optional<HttpReach>> httpReach(bool recheck) override;
    /// The older wallets on this computer: "sav", "eve" and "cli".
    static const std::vector<OldWallet>& oldWallets();
    DeskTask<QString> exportHistoryCsv(std::optional<QDate> from, std::optional<QDate> to) override;
    DeskTask<HistoryBackupState> historyBackupState() override;
    DeskTask<void> dismissHistoryReminder(QDateTime at) override;
    DeskTask<void> markHistoryExported(QDateTime at) override;
    DeskTask<void> dismissHistoryImportOffer() override { co_return DeskResult<void>(); }

    // Payment by file and the send's fee: a flat fee, files answered by name only.
    DeskTask<ReceivedFile> receiveFile(QString path) override;
    DeskTask<ReceivedFile> receiveText(QString text) override;
    DeskTask<Tx> finalizeFile(QString path) override;
    DeskTask<Tx> finalizeText(QString text) override;
    DeskTask<bool> isResponseText(QString text) override;
    DeskTask<QStringList> slateQrParts(QString path) override;
    DeskTask<QrPartsRead> readQrParts(QStringList parts) override;
    DeskTask<SendEstimate> estimateSend(std::int64_t amount, std::optional<SendOptions> options) override;
    DeskTask<SendEstimate> estimateMax() override;

    // Invoices, from the in-memory invoice protocol (`proto`).
    DeskTask<InvoiceBook> invoices() override;
    DeskTask<InvoiceBook> checkInvoices() override;
    DeskTask<IncomingInvoice> payInvoice(QString id, std::int64_t amount, QString password) override;
    DeskTask<void> declineInvoice(QString id) override;
    DeskTask<void> cancelInvoicePayment(QString id) override;
    DeskTask<IncomingInvoice> retryInvoiceReply(QString id) override;
    DeskTask<IssuedRequest> requestPayment(PaymentRequestDraft draft) override;
    DeskTask<RequestFileMade> requestFile(std::int64_t amount, QString message) override;
    DeskTask<void> withdrawRequest(QString id) override;
    DeskTask<void> repostRequest(QString id) override;
    DeskTask<void> cancelRequestPayment(QString id) override;
    DeskTask<void> setInvoiceExpiry(std::chrono::seconds expiry) override;
    /// The sample request, for a text holding "sta": "I1" or a path containing "request".
    DeskTask<std::optional<RequestFile>> readRequestText(QString text) override;
    DeskTask<std::optional<RequestFile>> readRequestFile(QString path) override;
    /// Once for each request id; the payment waits for its issuer in the activity.
    DeskTask<SendFileReady> payRequestFile(RequestFile request, QString password) override;
    /// The invoice protocol, built at first use (it needs the settings file).
    InvoiceProto& proto();
    /// A pairing of the pairing service, as far as requests need it.
    std::optional<DemoPairing> pairingRecord(const QString& pairingId);

    /// The port over `wallet`: every capability, its pairing service, and the demonstration flag.
    static DeskWalletApiPtr port(std::shared_ptr<MockDeskWallet> wallet);

    /// The history backup state the demonstration answers; tests change it.
    HistoryBackupState& historyBackup() { return historyBackup_; }

    /// The next transaction id (the canned history ends at 39).
    std::int64_t nextId() const { return ledger_.nextId; }

  protected:
    MockDeskWallet(DeskClockPtr clock, Millis step, const settings::HostSettings& host);
    QCoro::Task<void> wait(double factor = 1.0);
    const DeskClockPtr& clock() const { return clock_; }

    HistoryBackupState historyBackup_{false, QDateTime(QDate(2026, 10, 3), QTime(14, 2)), 12, std::nullopt, 48, 6};

  private:
    void addWallet(const QString& name);
    std::vector<Output> counted() const;
    DeskResult<ReceivedFile> received(const QString& responseName);
    DeskResult<Tx> finalizedNewestFile();
    std::int64_t spendableNow();
    /// Spends the outputs `spent` into `outputs` new ones of the wallet, less the fee.
    DeskTask<wallet::SelfSend> selfSendOf(std::vector<QString> spent, int outputs);
    /// "http://127.0.0.1:" and the built-in node's API port.
    QString builtInNodeUrl() const;
    /// Gives the payments with one of `addresses` that contact name (none clears it).
    void nameTxsOf(const QStringList& addresses, const std::optional<QString>& name);

    DeskClockPtr clock_;
    Millis step_;
    /// The canned data every capability reads and changes.
    DemoLedger ledger_;
    DeskSettings settings_;
    bool relayOn_{true};
    bool httpOn_{false};
    QSet<QString> remembered_;
    int failedUnlocks_{0};
    bool notRemembered_{false};
    int running_{0};
    OutputPrefs outputPrefs_{};
    int minConfirmations_{6};
    qint64 sessionRevision_{0};
    quint32 slateRandom_{7};
    settings::HostSettings host_;
    std::shared_ptr<FakePairing> pairing_;
    /// Backup item ids applied by `restoreBackupItems`.
    QSet<QString> removedItems_;
    bool historyImported_{false};
    /// Set by `stopRescan`; a rescan ends at its next step.
    bool stopScan_{false};
    /// The wallets this run of imports made.
    QStringList importedNow_;
    /// "cli" was found in use once.
    bool oldInUse_{false};
    /// Last exported 3 October 2026, 14:02: 12 payments not in it, 48 with history, 6 contacts.
};

}  // namespace korvo::app::desk

#pragma once
// One open wallet in the application: it owns the core's wallet handle and
// offers every wallet operation to the desktop facade. Every bridge call
// runs behind a guard, so callers see only the application's errors.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "bridge/call.hpp"
#include "history/history_files.hpp"
#include "history/wallet_history.hpp"
#include "records/chain_point.hpp"
#include "records/invoice_models.hpp"
#include "records/models.hpp"
#include "records/wallet_error.hpp"
#include "session/korvo_pairing.hpp"
#include "session/tx_pairings.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::core {

class ContactStore;

/// The way a payment travels to its address: the relay, HTTP(S) to a
/// listening wallet, or Tor to an onion address.
enum class SendRoute : std::uint8_t { relay, http, tor };

/// What the import of an older wallet's history found, by the core's position.
enum class LegacyHistoryStatus {
    imported,
    alreadyImported,
    noHistory,
    oldFormat,
    unreadable,
    sourceBusy,
    tooLarge,
    otherWallet,
    otherHistory,
};
QString legacyHistoryStatusName(LegacyHistoryStatus status);
/// The status at a position of the core's list; the ninth and any later one read as otherHistory.
LegacyHistoryStatus legacyHistoryStatusAt(int position);

/// The outcome of importing an older wallet's history into this wallet.
struct LegacyHistoryImport {
    LegacyHistoryStatus status{LegacyHistoryStatus::imported};
    int imported{0};
    /// 0 while conflicts wait for the user's choices.
    int updated{0};
    int skipped{0};
    /// The user's details that clash with the older wallet's; only while not applied.
    std::vector<history::ImportConflict> conflicts;
    /// False while the conflicts wait for the user's choices.
    bool applied{true};
    /// Conflicts the user's choices settled.
    int resolved{0};
    bool operator==(const LegacyHistoryImport&) const = default;
};

/// One wallet event as the application sees it.
struct WalletEventNote {
    QString kind;  ///< the event's kind name ("balance", "transaction", ...)
    std::optional<QString> slateId;
    std::optional<std::int64_t> txId;
    std::optional<WalletSummary> summary;
    bool operator==(const WalletEventNote&) const = default;
};

/// The core's rows a label of `key` tells its keys apart among, found in
/// the merged `rows`: the row and those sharing its slate, kernel or an
/// output (the two halves of a payment to this wallet); none when `rows`
/// do not have it as a core's row.
std::vector<std::uint32_t> rowsSharingKeys(const std::vector<TxEntry>& rows, const QString& key);

class KorvoWalletSession : public QObject {
    Q_OBJECT
  public:
    /// Opens the wallet's history in `folder`, its contacts in the shared
    /// address book when there is one (else in the history file itself),
    /// and brings in the seed contacts; a failure of the seeding is only
    /// logged. Fails only when the history cannot be opened.
    static QCoro::Task<AppResult<bridge::Shared<KorvoWalletSession>>> openOn(bridge::WalletRef wallet, QString folder,
                                                                             ContactStore* book = nullptr);
    ~KorvoWalletSession() override;

    /// Stops the event watch, locks the wallet and lets the handle go; once.
    /// A lock that fails is logged; the handle goes all the same.
    void dispose();
    /// Locks the wallet in the core and answers how it went: after a failure
    /// the core may still hold the wallet open, so it is not taken as locked.
    AppResult<void> lockWallet();
    bool disposed() const noexcept { return !wallet_ || wallet_->isDisposed(); }
    const QString& folder() const noexcept { return folder_; }
    void setNodeUrl(std::optional<QString> url) { nodeUrl_ = std::move(url); }
    const std::optional<QString>& nodeUrl() const noexcept { return nodeUrl_; }
    bool sending() const noexcept { return sendsInFlight_ > 0; }
    void setHeldOutputs(QSet<QString> held) { heldOutputs_ = std::move(held); }
    /// The wallet's history (labels, notes, contacts, invoice records); closed by `dispose`.
    const std::shared_ptr<history::WalletHistory>& history() const noexcept { return history_; }

    // Events: the core's wallet events, delivered on the UI thread in order.
    void watchEvents();
    /// Starts the event watch; every change of an issued invoice's outcome
    /// then comes once as `issuerEvent`.
    KorvoWalletSession& issuerEvents();

    // Reads.
    QCoro::Task<AppResult<WalletSummary>> summary();
    /// The rows to show: the core's rows merged with the wallet's history
    /// (labels, notes, the user's details, rows known only from a history
    /// file, an older wallet or a linked device), newest first. The merge
    /// runs off the UI thread.
    QCoro::Task<AppResult<std::vector<TxEntry>>> transactions();
    /// One row of `transactions`: the core's transaction `txId` alone, merged
    /// with the history off the UI thread.
    QCoro::Task<AppResult<TxEntry>> transaction(std::uint32_t txId);
    /// The rows of `transactions` of the core's transactions `txIds`, each
    /// read alone and merged together with the history (off the UI thread);
    /// in the order named. A row the core does not answer for fails the read.
    QCoro::Task<AppResult<std::vector<TxEntry>>> transactionsOf(std::vector<std::uint32_t> txIds);
    /// The core's rows alone, as the history's own steps take them.
    QCoro::Task<AppResult<std::vector<TxEntry>>> coreTransactions();
    QCoro::Task<AppResult<std::vector<WalletOutput>>> outputs();
    QCoro::Task<AppResult<QString>> fingerprint();
    QCoro::Task<AppResult<QString>> muraboxAddress();
    QCoro::Task<AppResult<bool>> restoreScanRequired();
    QCoro::Task<AppResult<std::uint64_t>> minimumConfirmations();
    QCoro::Task<AppResult<void>> setMinimumConfirmations(std::uint64_t n);
    /// The first node tip the wallet accepted, which bounds the tips it takes; none before one.
    QCoro::Task<AppResult<std::optional<ChainPoint>>> chainFirst();
    /// Offers a linked copy's first point: the core takes it when it bounds
    /// tips lower than the wallet's own (true), ignores it otherwise (false)
    /// and refuses one dated ahead of the clock or above its limit.
    QCoro::Task<AppResult<bool>> offerChainFirst(ChainPoint point);
    /// The tip of the node `config` names, asked through this open wallet;
    /// offline mode refuses it unless that node is on this computer.
    QCoro::Task<AppResult<NodeTip>> nodeTipFor(WalletConfig config);

    /// Imports the history of the older wallet in `folder`. Clashes with the
    /// user's own details come back unapplied unless `useOldWallet` answers
    /// them (conflict id to true for the older wallet's value).
    QCoro::Task<AppResult<LegacyHistoryImport>> importLegacyHistory(QString folder,
                                                                    std::optional<history::Choices> useOldWallet = {});

    // The user's own words on a row, kept in the wallet's history; each edit
    // takes its turn in the history's queue, so edits made at once all land.
    /// Stores the row's label (trimmed, runs of white space made one, at most
    /// 60 characters); none or a blank label clears it. `rows` names the
    /// core's transactions the row's keys are told apart among (the row and
    /// those sharing a slate, kernel or output with it): each is read alone.
    /// None: the whole list is read. Tells the history's revisions before
    /// and after the edit's own change.
    QCoro::Task<AppResult<history::MetaStep>> setTxLabel(QString key, std::optional<QString> label,
                                                         std::vector<std::uint32_t> rows = {});
    /// Whole lists read from the core so far by this process (benchmarks, tests).
    static std::uint64_t listReads() noexcept { return listReads_.load(); }
    /// Calls that asked the core for transactions' contacts so far in this process (benchmarks, tests).
    static std::uint64_t contactReads() noexcept { return contactReads_.load(); }
    /// Stores who the other side was, the note and the method ("murabox",
    /// "http", "tor" or "file"; blank for none) of the payment `key`, which
    /// must be one a scan found; a blank note removes the row's note.
    /// `rows` and the answer as for `setTxLabel`.
    QCoro::Task<AppResult<history::MetaStep>> setTxDetails(QString counterparty, QString key, QString note,
                                                           QString method, std::vector<std::uint32_t> rows = {});

    // Contacts: the shared address book (or the history file's own list)
    // and this wallet's favourites.
    /// The contacts sorted by name without regard to case.
    std::vector<history::ContactRec> contacts() const;
    /// The ids of this wallet's favourite contacts, in text order.
    std::vector<QString> favouriteContacts() const;
    /// Saves a new contact (empty id) or replaces the one with its id; the
    /// contact as stored, with its id. A blank name and an unknown id are refused.
    QCoro::Task<AppResult<history::ContactRec>> saveContact(history::ContactRec contact);
    /// An import in one change of the contacts (`importIntoContacts`); the
    /// number of contacts added or changed. On a failure, or when the book
    /// would pass its limit, nothing of it is saved.
    QCoro::Task<AppResult<int>> importContacts(std::vector<history::ContactRec> adds,
                                               std::vector<history::ContactRec> fills);
    /// Removes the contact and its star; an unknown id is no error.
    QCoro::Task<AppResult<void>> deleteContact(QString id);
    /// Stars or unstars a contact for this wallet.
    QCoro::Task<AppResult<void>> setFavouriteContact(QString id, bool on);

    // Secrets.
    /// Whether `password` is the wallet's, without fetching anything secret.
    QCoro::Task<AppResult<bool>> checkPassword(QString password);
    QCoro::Task<AppResult<QString>> mnemonic(QString password);
    QCoro::Task<AppResult<void>> changePassword(QString oldPassword, QString newPassword);

    // Streams: each runs to its end and reports every progress to `progress`.
    QCoro::Task<AppResult<void>> refresh(std::function<void(const RefreshProgress&)> progress = {});
    QCoro::Task<AppResult<void>> scan(std::optional<std::uint64_t> startHeight,
                                      std::function<void(const ScanProgress&)> progress = {},
                                      bool deleteUnconfirmed = false);
    AppResult<void> cancelScan();

    // Estimates.
    QCoro::Task<AppResult<FeeEstimate>> estimateFee(Amount amount, std::uint64_t minConf,
                                                    std::optional<SendOptions> options = {});
    QCoro::Task<AppResult<FeeEstimate>> estimateMax(std::uint64_t minConf);

    // Payments.
    /// Pays `address` by `route`: a relay address, the wallet listening at
    /// an http(s) address (plain HTTP needs `plainHttpConsent`) or at an
    /// onion address over Tor. Answers the stored payment's row. An onion
    /// that did not answer is tried once more after `tor.onion_retry_s`; in
    /// the offline mode an http(s) address is reached only on this computer
    /// or the local network (a name resolved to a local address first).
    QCoro::Task<AppResult<TxEntry>> send(SendRoute route, QString address, Amount amount,
                                         std::optional<QString> message, std::uint64_t minConf,
                                         std::optional<SendOptions> options = {}, bool plainHttpConsent = false);
    QCoro::Task<AppResult<void>> resendMurabox(QString key);
    QCoro::Task<AppResult<Slate>> createSendSlate(Amount amount, std::optional<QString> message, std::uint64_t minConf,
                                                  std::optional<SendOptions> options = {});
    /// Sends into the slate file at `path` and answers the send's slate id. The core writes the file (under a
    /// temporary name in its folder, synced, then renamed) before it records the send: a send is never stored
    /// without its file, and a file that cannot be written leaves no send (kind transportFailed).
    QCoro::Task<AppResult<QString>> sendFile(Amount amount, QString path, std::optional<QString> message,
                                             std::uint64_t minConf, std::optional<SendOptions> options = {});
    QCoro::Task<AppResult<ReceivedSlate>> receiveSlate(QString slate);
    QCoro::Task<AppResult<TxEntry>> finalizeAndPost(QString slate);
    QCoro::Task<AppResult<void>> repostTransaction(QString key);
    QCoro::Task<AppResult<void>> cancelTransaction(std::uint32_t txId);

    // Sends to self. While coins are held for a linked device these refuse
    // with walletBusy ("<action> waits: coins are held by a linked device").
    QCoro::Task<AppResult<FeeEstimate>> estimateConsolidate(std::uint64_t minConf);
    QCoro::Task<AppResult<FeeEstimate>> estimateSplit(std::uint64_t minConf, std::uint32_t outputs);
    QCoro::Task<AppResult<SelfSentTx>> consolidateOutputs(std::uint64_t minConf);
    QCoro::Task<AppResult<SelfSentTx>> splitOutputs(std::uint64_t minConf, std::uint32_t outputs);

    // The wallet's own sealing of application data (the history file).
    /// Bytes in a record: an expected of QByteArray cannot be a task's result with this compiler.
    struct AppBytes {
        QByteArray data;
    };
    QCoro::Task<AppResult<AppBytes>> sealAppData(QByteArray plain);
    /// The opened bytes, or the failure with the core's own kind name
    /// ("foreignAppData", "damagedAppData", ...) when the core refused them.
    struct OpenedAppData {
        std::optional<QByteArray> plain;
        std::optional<AppError> error;
        QString coreKind;
    };
    QCoro::Task<OpenedAppData> openAppData(QByteArray sealed);
    /// Why a history file was not made or taken in: the history's refusal,
    /// and the wallet's own error when it was the wallet's side that failed
    /// (the refusal's kind is then `wallet`).
    struct HistoryFileError {
        history::HistoryError error;
        std::optional<AppError> wallet;
    };
    template <class T>
    using HistoryFileResult = std::expected<T, HistoryFileError>;
    /// The wallet's history file: its rows, contacts, invoice records and
    /// pairings with the settings and the wallet name given, sealed with the
    /// wallet's own key.
    QCoro::Task<HistoryFileResult<history::FileBytes>> exportHistory(std::optional<history::Json> settings,
                                                                     std::optional<QString> walletName);
    /// Opens a sealed history file of this wallet and takes it in; `checks`
    /// tell which of its contacts' addresses are complete. Without choices,
    /// clashes with details here come back and nothing is stored.
    QCoro::Task<HistoryFileResult<history::ImportReport>> importHistory(history::FileBytes sealed,
                                                                        std::optional<history::Choices> choices,
                                                                        history::AddressChecks checks);
    /// The core's export of its contact book (pairings), as text.
    QCoro::Task<AppResult<QString>> contactsExport();
    /// Takes a contact-book export in; the number of contacts added.
    QCoro::Task<AppResult<int>> contactsImport(QString text);

    // Receiving listeners. Each start answers the listener's event stream at
    // once; a start the core or the network gate refuses ends it with the error.
    bridge::StreamRef<korvo::bridge::ListenerEvent> startListener();
    AppResult<void> stopListener();
    bridge::StreamRef<korvo::bridge::HttpListenerEvent> startHttpListener(bool internet, std::uint16_t port);
    AppResult<void> stopHttpListener();

    /// Sends a direct payment's slate again; answers whether the node took the transaction.
    QCoro::Task<AppResult<bool>> resendHttp(std::uint32_t txId, QString url, bool plainHttpConsent);
    QCoro::Task<AppResult<bool>> resendTor(std::uint32_t txId, QString address);
    // Invoices by slate text (wallet_session_invoices.cpp).
    /// Issues an invoice for `amount` as slate text; an amount of zero is refused before the core is asked.
    QCoro::Task<AppResult<Slate>> issueInvoiceSlate(Amount amount, std::optional<QString> message);
    /// Pays the invoice in the slate file at `path`, leaving out held coins. The core writes the response for the
    /// issuer to "<path>.response" (never over a file there) before it records the payment: a payment is never
    /// stored without its response file, and a response that cannot be written leaves no payment (kind
    /// transportFailed).
    QCoro::Task<AppResult<PaidRequestFile>> payRequestFile(Amount amount, QString path);
    /// The invoices this wallet issued, as its transactions show them; each expires `expiry` after it was made.
    QCoro::Task<AppResult<std::vector<IssuedInvoice>>> issuedInvoices(std::chrono::seconds expiry);
    /// Ends invoices older than `expiry` (at most two days) in the core.
    QCoro::Task<AppResult<InvoiceSweepReport>> sweepInvoices(std::chrono::seconds expiry);
    /// The issued invoice `id`, after the same reconciliation as `issuedInvoices`; none when there is none.
    QCoro::Task<AppResult<std::optional<IssuedInvoice>>> issuedInvoice(QString id, std::chrono::seconds expiry);
    /// Fetches and handles the relay messages waiting for this wallet once: the three counts of a payments drain.
    QCoro::Task<AppResult<PaymentsDrainReport>> drainPayments();
    /// Withdraws an issued invoice that still waits for its payer.
    QCoro::Task<AppResult<void>> withdrawInvoice(QString id);
    /// The height from which the slate can no longer be finished, as its maker set it; none when it sets none.
    QCoro::Task<AppResult<std::optional<Amount>>> slateTtlCutoff(QString slate);

    // ---------------------------------------------------------------- contacts and pairing
    // Paired contacts: the pairing service, payments and invoices between
    // contacts, the contact behind a transaction (wallet_session_contacts.cpp).

    /// The pairing service of this wallet, made on first use.
    KorvoPairing& pairing();
    /// Pays a paired contact through its mailbox; the row of the new send.
    QCoro::Task<AppResult<TxEntry>> sendToContact(Amount amount, QString contactId, std::optional<QString> message,
                                                  std::uint64_t minConf, std::optional<SendOptions> options = {});
    /// Asks a paired contact for `amount`; the invoice expires `lifetime` (at most two days) after it is made.
    QCoro::Task<AppResult<IssuedInvoice>> issueToContact(Amount amount, QString contactId,
                                                         std::optional<QString> message,
                                                         std::chrono::seconds lifetime = std::chrono::seconds(86400));
    /// The invoices contacts sent that wait for this wallet's answer.
    QCoro::Task<AppResult<std::vector<PendingInvoice>>> pendingInvoices();
    /// Pays a contact's invoice, leaving out held coins.
    QCoro::Task<AppResult<PaidInvoice>> payInvoice(Amount amount, QString invoiceId);
    QCoro::Task<AppResult<void>> declineInvoice(QString invoiceId);
    /// Collects the contacts' mailboxes for invoices and sweeps those older
    /// than `expiry`: the number of new invoices from contacts first, then
    /// three zeros; all zeros while invoices or pairing are switched off.
    QCoro::Task<AppResult<InvoiceDrainReport>> drainInvoices(std::chrono::seconds expiry = std::chrono::seconds(86400));
    /// Sends the answer to a paid contact invoice again.
    QCoro::Task<AppResult<PaidInvoice>> resendInvoiceReply(QString slateId);
    /// The contact a transaction belongs to; asked of the core once for a finished one.
    QCoro::Task<AppResult<std::optional<QString>>> contactOfTx(std::uint32_t txId);
    /// Sends chosen outputs back to this wallet; refused while one of them is held by a linked device.
    QCoro::Task<AppResult<SelfSentTx>> spendOutputsToSelf(QStringList commitments, std::uint64_t minConf);
    /// The amount of the last estimate of the most that can be sent.
    std::optional<Amount> maxSendable() const { return maxSendable_; }

    // Tor of the open wallet (wallet_session_tor.cpp).
    /// Starts the wallet's Tor with the program given (`folder` holds its libraries, empty for
    /// none) and publishes its onion service; the stream carries Tor's events and ends with
    /// stopped. Offline mode refuses it: the refusal is the stream's error.
    bridge::StreamRef<korvo::bridge::TorEvent> startTor(QString folder, QString program);
    AppResult<void> stopTor();
    /// Records in the core that this wallet counts on Tor, so its traffic waits for Tor.
    AppResult<void> expectTor();
    /// The wallet's onion host, known also while Tor is off.
    QCoro::Task<AppResult<QString>> onionAddress();
    /// Replaces the onion routes by which the wallet reaches clear-net hosts over Tor.
    AppResult<void> setOnionRoutes(const std::vector<settings::OnionRoute>& routes);
    /// Lets the wallet's relay traffic go over Tor when Tor runs or is expected; nothing once disposed.
    AppResult<void> setMuraboxOverTor();

    // Signatures with the wallet's relay address key.
    QCoro::Task<AppResult<QString>> signWithAddressKey(QByteArray message);
    /// Whether `signature` signs `message` with the key of the relay address; needs no open wallet.
    static AppResult<bool> verifyAddressSignature(QString address, QByteArray message, QString signature);

  signals:
    void walletEvent(const korvo::app::core::WalletEventNote& event);
    void walletEventsEnded(const QString& why);
    /// What happened to an invoice coming in or to a payment: one arrived,
    /// was posted, withdrawn, expired or declined; an answer or a payment for
    /// the other installation of this wallet; the sender's notices.
    void invoiceEvent(const korvo::app::core::InvoiceEvent& event);
    /// An issued invoice's stored outcome left waiting (once per invoice).
    void issuerEvent(const korvo::app::core::IssuerEvent& event);

  private:
    /// The send over Tor with its one retry; the new transaction's id.
    QCoro::Task<AppResult<std::uint32_t>> sendTor(QString onion, Amount amount, std::optional<QString> text,
                                                  std::uint64_t minConf, std::optional<SendOptions> options);
    KorvoWalletSession(bridge::WalletRef wallet, QString folder, std::shared_ptr<history::WalletHistory> history);
    QCoro::Task<AppResult<std::vector<TxEntry>>> live();
    QCoro::Task<AppResult<TxEntry>> entry(std::uint32_t txId);
    QCoro::Task<AppResult<std::optional<korvo::bridge::SendOptions>>> optionsFor(Amount amount, std::uint64_t minConf,
                                                                                 std::optional<SendOptions> options);
    korvo::bridge::SendOptions sendAll() const;
    /// The refusal of a send to self while a linked device holds coins, none when free.
    std::optional<AppError> heldRefusal(const char* action) const;

    bridge::WalletRef wallet_;
    QString folder_;
    std::optional<QString> nodeUrl_;
    QSet<QString> heldOutputs_;
    std::int64_t sendsInFlight_{0};
    std::optional<Amount> maxSendable_;
    bridge::StreamRef<korvo::bridge::WalletEvent> events_;
    /// Issued invoices the core's sweep ended; their cancelled transactions read as expired.
    QSet<std::int64_t> sweptInvoices_;
    std::shared_ptr<history::WalletHistory> history_;

    // The issuer's side of invoices (wallet_session_invoices.cpp). Settling,
    // reconciling, withdrawing and the handling of issuer events take turns.
    /// The key of this session's turns.
    QString turnKey_;
    /// The invoices this wallet issued, as its transactions show them.
    QCoro::Task<AppResult<std::vector<IssuedInvoice>>> requests(std::chrono::seconds expiry);
    /// Records a new issued invoice as waiting; a failure is only logged.
    QCoro::Task<void> recordIssued(QString id);
    /// Records an issued invoice's outcome and tells it once; in turn only.
    QCoro::Task<void> settleIssued(IssuedInvoice invoice, IssuedInvoiceState state);
    /// An issuer event from the wallet's events: settles the invoice unless it is settled already.
    QCoro::Task<void> onIssuerEvent(QString id, IssuedInvoiceState state);
    /// What the issuer's side takes from each wallet event.
    void onIssuerWalletEvent(const korvo::bridge::WalletEvent& event);

    // Contacts and pairing (wallet_session_contacts.cpp).
    /// What the contact side takes from each wallet event: the pairing
    /// service's share, the answers to paid invoices and the invoice events.
    void onContactEvent(const korvo::bridge::WalletEvent& event);
    /// The outbox delivered (or gave up on) the answer to a paid invoice: its record follows; in turn.
    QCoro::Task<void> noteReply(QString slateId, bool delivered);
    /// An invoice event of the wallet's events: the pending invoices, the paid invoices' records and
    /// the unknown answers announced follow, then it is told; in turn, so events keep their order.
    QCoro::Task<void> onInvoiceEvent(InvoiceEvent event);
    /// Delivers the contact outboxes now and answers whether the answer to the invoice `slateId`
    /// reached the contact's relay.
    QCoro::Task<bool> deliverReply(QString contactId, QString slateId);
    /// Sets the status of a paid invoice's record, when there is one; a failure is only logged.
    QCoro::Task<void> markPaid(QString slateId, InvoiceStatus status, std::optional<QString> kernelExcess);
    /// Starts delivering every contact outbox; a failure is only logged.
    void deliverOutbox();
    /// Whether a row is the wallet's own and may have been made with a paired contact.
    static bool mayHavePairing(const korvo::bridge::TransactionDetails& d);
    QCoro::Task<std::optional<QString>> pairingOfTx(const korvo::bridge::TransactionDetails& d);
    /// The contact behind each of `rows` (none where it may have none), the
    /// rows whose answer is not kept asked of the core in one call.
    QCoro::Task<std::vector<std::optional<QString>>> pairingsOfRows(
        const std::vector<korvo::bridge::TransactionDetails>& rows);
    inline static std::atomic<std::uint64_t> listReads_{0};
    inline static std::atomic<std::uint64_t> contactReads_{0};
    /// Forgets the kept answers an event may have made stale.
    void onContactLinkEvent(const korvo::bridge::WalletEvent& event);
    /// `contactOfTx` of a transaction known to be finished or not.
    QCoro::Task<AppResult<std::optional<QString>>> contactOfTx(std::uint32_t txId, bool done);
    /// The core's transaction `txId` alone, as `live` gives its rows (not merged).
    QCoro::Task<AppResult<TxEntry>> liveOne(std::uint32_t txId);
    /// The core's rows an edit of `key` tells the row's keys apart among:
    /// those of `rows`, each read alone; the whole list, narrowed to the rows
    /// sharing keys with the key's row, when none are named or one is not answered.
    QCoro::Task<AppResult<std::vector<TxEntry>>> rowsOfEdit(QString key, std::vector<std::uint32_t> rows);
    /// One history edit of the rows `rowsOfEdit` reads for `key`: `edit` is
    /// called with the history, those rows and the key, and its change's step
    /// is the answer.
    using HistoryEdit = std::function<QCoro::Task<history::HistoryResult<history::MetaStep>>(
        history::WalletHistory&, std::vector<TxEntry>, QString)>;
    QCoro::Task<AppResult<history::MetaStep>> editHistory(QString key, std::vector<std::uint32_t> rows,
                                                          HistoryEdit edit);
    QCoro::Task<AppResult<std::optional<PaidInvoice>>> paidInvoice(QString slateId);
    std::shared_ptr<KorvoPairing> pairing_;
    /// The contact behind each transaction asked so far (none when the core named none).
    TxPairings pairings_;
    /// Invoices from contacts that wait for this wallet's answer.
    QSet<QString> pendingInvoices_;
    /// Answers meant for the other installation of this wallet, and payments it took, told once a session.
    QSet<QString> announcedUnknowns_;
};

}  // namespace korvo::app::core

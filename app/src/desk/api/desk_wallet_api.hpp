#pragma once
// The one interface through which the desktop layer reaches a wallet. The
// application's facade drives the wallet core; the demonstration wallet
// answers from memory. Screens and view models call nothing else.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_models.hpp"
#include "desk_settings.hpp"
#include "invoice_book.hpp"

class AppLocalizations;

namespace korvo::app::desk {

class PairingApi;
namespace wallet {
struct SelfSend;
}

/// What went wrong with an invoice command; the invoice screens choose their words by it.
enum class InvoiceProblem {
    wrongPassword,
    relayDown,
    notDelivered,
    nodeDown,
    expired,
    alreadyAnswered,
    lockedAboveTip,
    amountMismatch,
    invalid,
    onItsWay,
    cannotCheck,
};
QString invoiceProblemName(InvoiceProblem p);

/// A failure of a wallet operation: the message shown, and flags that
/// callers branch on.
struct DeskError {
    QString message;
    bool wrongPassword{false};
    bool wrongPhrase{false};
    bool newPasswordNeeded{false};
    bool unbuildable{false};
    bool sameWallet{false};
    /// The wallet is closed (a failed reopen): the screens go back to unlocking.
    bool locked{false};
    /// Set for the failures of invoice commands.
    std::optional<InvoiceProblem> invoiceProblem{};
    /// The name of the wallet error kind it came from, when it came from one.
    std::optional<QString> walletKind{};
    /// More about an invoice failure, for the logs.
    std::optional<QString> detail{};
    /// The spendable coins do not cover the amount and the fee.
    bool insufficientFunds{false};
    /// A cancel was refused: the network already has the payment.
    bool cancelRefused{false};
    /// A consolidate found fewer than two spendable outputs.
    bool nothingToConsolidate{false};
    /// A self-send was built and stored but the node did not take it: its id.
    std::optional<std::int64_t> notPostedTx{};
    /// A password reset could not check the phrase against the wallet.
    bool resetUnverifiable{false};

    /// The text in a given language. Equal errors are told by their English
    /// message and flags; the text follows from the message.
    using TextOf = std::function<QString(const ::AppLocalizations&)>;
    struct Localized {
        std::shared_ptr<const TextOf> of;
        bool operator==(const Localized&) const { return true; }
    };
    /// None for a fixed English refusal.
    Localized localized{};

    static DeskError of(QString message) {
        DeskError e;
        e.message = std::move(message);
        return e;
    }
    /// An error told by the catalogue: its message is the English text.
    static DeskError l10n(TextOf textOf);
    /// The text for the user in `catalogue`'s language; the message without a catalogue text.
    QString text(const ::AppLocalizations& catalogue) const;
    bool operator==(const DeskError&) const = default;
};

template <typename T>
using DeskResult = std::expected<T, DeskError>;
template <typename T>
using DeskTask = QCoro::Task<DeskResult<T>>;

/// The answer of a wallet that has no invoices.
DeskError invoicesUnavailable();
/// The answer of a wallet that has no payment by file or fee estimate.
DeskError filesUnavailable();
/// The answer of a wallet that keeps no history backup state.
DeskError historyBackupUnavailable();
/// The answer of a wallet that cannot import older wallets.
DeskError oldWalletsUnavailable();
/// The answer of a wallet that cannot read the chain again.
DeskError rescanUnavailable();

/// A slate answered from a file or text: the received payment and the
/// path of the response file written for the sender.
struct ReceivedFile {
    Tx tx;
    QString path;
};

/// What a send would spend now, from the wallet's own fee estimate (atomic units).
struct SendEstimate {
    std::int64_t amount{0};
    std::int64_t fee{0};
    /// Outputs spent.
    int inputs{0};
    std::int64_t change{0};
    int changeOutputs{0};
    /// Locked until the send confirms.
    std::int64_t locked{0};
    bool operator==(const SendEstimate&) const = default;
};

/// Animated-QR text parts of a slate read so far.
struct QrPartsRead {
    int received{0};
    int expected{0};
    /// The slate text, once the parts hold all of it.
    std::optional<QString> slate;
    bool operator==(const QrPartsRead&) const = default;
};

/// What a rescan found and changed, in the order the scan reports them.
struct ScanCounts {
    std::int64_t recognised{0};
    /// New to the wallet.
    std::int64_t restored{0};
    /// Stored as spent, found unspent and confirmed.
    std::int64_t revived{0};
    /// Stored as locked, unlocked because unconfirmed ones were deleted.
    std::int64_t released{0};
    std::int64_t deleted{0};
    /// The scan went on from where an earlier one stopped.
    bool resumed{false};
    bool operator==(const ScanCounts&) const = default;
};

/// One step of a rescan: its phase text, its progress, whether the scan is
/// done, and on the finishing step the scan's counts.
struct ScanStep {
    QString phase;
    std::optional<int> percent;
    bool done{false};
    std::optional<ScanCounts> counts;
    bool operator==(const ScanStep&) const = default;
};

/// Sees each step of a rescan; answering false stops the scan.
using ScanListener = std::function<bool(const ScanStep&)>;

class DeskWalletApi : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~DeskWalletApi() override = default;

    // Wallets, setup and the open wallet
    virtual DeskTask<std::vector<WalletEntry>> wallets() = 0;
    virtual DeskTask<void> selectWallet(QString id) = 0;
    virtual DeskTask<QStringList> createWallet(QString name, QString password) = 0;
    virtual DeskTask<QStringList> newPhrase() = 0;
    virtual DeskTask<void> restoreWallet(QString name, QString password, QStringList words,
                                         std::optional<std::int64_t> scanFrom) = 0;
    /// A restore whose first scan starts at a picked day: `estimate` is the
    /// day's height on the mainnet schedule, `day` its first moment. A wallet
    /// that reaches the chain may start lower, where that chain reached the
    /// day; by default the estimate is the start.
    virtual DeskTask<void> restoreWalletFromDay(QString name, QString password, QStringList words,
                                                std::int64_t estimate, QDateTime day) {
        (void)day;
        return restoreWallet(std::move(name), std::move(password), std::move(words), estimate);
    }
    virtual DeskTask<std::optional<WalletEntry>> walletWithPhrase(QStringList words) = 0;
    virtual DeskTask<std::optional<bool>> phraseIsOf(QString id, QStringList words) = 0;
    virtual bool checkPhrase(const QStringList& words) const = 0;
    virtual DeskTask<void> renameWallet(QString id, QString name) = 0;
    virtual DeskTask<void> removeWallet(QString id, WalletRemoval removal, QString password) = 0;
    virtual DeskTask<WalletAccount> account() = 0;
    virtual QString network() const = 0;
    virtual qint64 sessionRevision() const = 0;
    virtual bool busy() const = 0;

    // Passwords and locking
    virtual DeskTask<bool> unlock(QString password, bool remember) = 0;
    virtual DeskTask<void> lock() = 0;
    virtual DeskTask<bool> checkPassword(QString password) = 0;
    virtual DeskTask<void> changePassword(QString oldPassword, QString newPassword) = 0;
    virtual DeskTask<QStringList> revealPhrase(QString password) = 0;
    virtual DeskTask<bool> isRemembered(QString id) = 0;
    virtual DeskTask<void> forgetRemembered(QString id) = 0;

    // Settings
    virtual DeskTask<DeskSettings> settings() = 0;
    virtual DeskTask<void> saveSettings(DeskSettings settings) = 0;
    virtual DeskTask<void> startAutostart() = 0;
    virtual DeskTask<OutputPrefs> outputPrefs() = 0;
    virtual DeskTask<void> saveOutputPrefs(OutputPrefs prefs) = 0;
    /// The settings a history export carries, with the same section from the defaults.
    virtual DeskTask<DeskBackupSettings> backupSettings() = 0;
    /// Applies a backup's list of removed built-in contacts to this wallet.
    virtual DeskTask<void> restoreBackupItems(QStringList ids) = 0;
    virtual DeskTask<int> minimumConfirmations() = 0;
    virtual DeskTask<void> setMinimumConfirmations(int count) = 0;

    // Receiving, transports and addresses
    virtual DeskTask<void> setTor(bool on) = 0;
    virtual DeskTask<void> setHttpListening(bool on) = 0;
    virtual DeskTask<void> setMuraboxListening(bool on) = 0;
    virtual DeskTask<void> setListening(bool on) = 0;
    virtual DeskTask<void> useMurabox(QString domain) = 0;
    virtual DeskTask<std::vector<MuraboxServer>> muraboxes() = 0;
    virtual DeskTask<QString> muraboxAddress() = 0;
    /// Address checks the screens make as the user types (synchronous). The
    /// defaults check the shape only: a relay key "es" with 38 to 58 letters
    /// and digits and an optional "@host[:port]", and the onion form; a wallet
    /// with a core behind it asks the core.
    virtual bool isMuraboxAddress(const QString& text) const;
    /// A relay address of the other network: a wrong network, not a wrong address.
    virtual bool muraboxAddressOtherChain(const QString&) const { return false; }
    virtual bool isOnionAddress(const QString& text) const;
    virtual DeskTask<QString> torAddress() = 0;
    virtual DeskTask<QString> httpAddress() = 0;

    // Nodes and status
    virtual DeskTask<std::vector<NodeServer>> nodes() = 0;
    virtual DeskTask<void> addNode(NodeServer node) = 0;
    /// What a node answers now; nothing is stored.
    virtual DeskTask<NodeServer> checkNode(QString url);
    virtual DeskTask<void> useNode(QString url) = 0;
    virtual DeskTask<void> useNodeForSession(QString url) = 0;
    virtual DeskTask<void> useBuiltInNode(bool start) = 0;
    virtual DeskTask<void> followBuiltInNode() = 0;
    virtual DeskTask<void> syncNow() = 0;
    virtual DeskTask<ServiceStatus> status() = 0;

    // Contacts
    virtual DeskTask<std::vector<Contact>> contacts() = 0;
    virtual DeskTask<QString> saveContact(Contact contact) = 0;
    virtual DeskTask<void> deleteContact(QString id) = 0;
    /// The open wallet's pairing service; none when it has none (the desktop
    /// then uses the one that does nothing).
    virtual std::shared_ptr<PairingApi> pairing() { return nullptr; }

    // Payments, transactions and outputs
    virtual DeskTask<SendResult> send(SendRequest request) = 0;
    virtual DeskTask<void> cancelTx(std::int64_t id) = 0;
    virtual DeskTask<void> repostTx(std::int64_t id) = 0;
    virtual DeskTask<void> resendTx(std::int64_t id) = 0;
    virtual DeskTask<std::vector<Tx>> transactions() = 0;
    virtual DeskTask<Balance> balance() = 0;
    virtual DeskTask<void> setTxLabel(QString key, std::optional<QString> label) = 0;
    virtual DeskTask<void> setTxDetails(QString key, QString counterparty, QString note, QString transport) = 0;
    virtual DeskTask<std::vector<Output>> outputs() = 0;
    /// Moves the coins a cancelled invoice payment had locked to the wallet's
    /// own address (once; "Nothing to spend" after that).
    virtual DeskTask<wallet::SelfSend> spendCancelledToSelf(QString invoiceId);

    // History
    /// The sealed history file of the open wallet, with its settings.
    virtual DeskTask<HistoryFile> exportHistory() = 0;
    /// Takes a history file in. Without `useBackup` clashes are reported and
    /// nothing is stored; with it, each clash's id maps to true to take the
    /// file's value, false to keep this one.
    virtual DeskTask<HistoryImport> importHistory(QByteArray bytes,
                                                  std::optional<std::map<QString, bool>> useBackup) = 0;
    virtual std::vector<ImportConflict> oldHistoryConflicts() const = 0;
    /// The history's rows as CSV, from local midnight of `from` to the end of
    /// `to` (an absent day does not bound). A wallet without it answers
    /// `historyBackupUnavailable`, as to the three operations below.
    virtual DeskTask<QString> exportHistoryCsv(std::optional<QDate> from, std::optional<QDate> to);
    virtual DeskTask<HistoryBackupState> historyBackupState();
    /// The reminder goes until it is due again.
    virtual DeskTask<void> dismissHistoryReminder(QDateTime at);
    /// An export was written at `at`.
    virtual DeskTask<void> markHistoryExported(QDateTime at);
    virtual DeskTask<void> dismissHistoryImportOffer();
    /// Absent choices leave the history as it is.
    virtual DeskTask<void> resolveOldHistory(std::optional<std::map<QString, QString>> choices) = 0;
    /// Reads the chain again from `from` (the first block when none), telling
    /// `onStep` each step; the task ends with the scan: finished, stopped by
    /// `stopRescan`, or stopped by the listener. A wallet that cannot scan
    /// answers `rescanUnavailable`.
    virtual DeskTask<void> rescan(bool deleteUnconfirmed, std::optional<std::int64_t> from, ScanListener onStep);
    virtual DeskTask<void> stopRescan();

    // Older wallets. A wallet that cannot import them finds none and answers
    // `oldWalletsUnavailable` to an import.
    virtual DeskTask<std::vector<OldWallet>> findOldWallets();
    /// The older wallets of a folder the user picks; none when no folder was picked.
    virtual DeskTask<std::optional<FolderFind>> pickFolder();
    virtual DeskTask<OldWalletUse> checkOldWallet(QString id);
    /// Without a new password the old one stays the wallet's password.
    virtual DeskTask<ImportedWallet> importOldWallet(QString id, std::optional<QString> newPassword,
                                                     QString oldPassword);
    /// Takes back the wallets this run of imports made.
    virtual DeskTask<void> cancelImport();
    /// Whether an imported wallet keeps its older relay.
    virtual DeskTask<void> keepOldRelay(QString walletId, bool keep);

    /// How the direct HTTP address is reached from outside; none while it is
    /// not listening in public mode (or the wallet cannot tell).
    virtual DeskTask<std::optional<HttpReach>> httpReach(bool recheck);

    // Invoices. A wallet without them answers `invoicesUnavailable` to each.
    virtual bool supportsInvoices() const { return false; }
    virtual bool supportsRequestFiles() const { return false; }
    virtual DeskTask<InvoiceBook> invoices();
    /// Checks the relay for invoice messages now, then reads the book.
    virtual DeskTask<InvoiceBook> checkInvoices();
    virtual DeskTask<IncomingInvoice> payInvoice(QString id, std::int64_t amount, QString password);
    virtual DeskTask<void> declineInvoice(QString id);
    virtual DeskTask<void> cancelInvoicePayment(QString id);
    virtual DeskTask<IncomingInvoice> retryInvoiceReply(QString id);
    virtual DeskTask<IssuedRequest> requestPayment(PaymentRequestDraft draft);
    virtual DeskTask<RequestFileMade> requestFile(std::int64_t amount, QString message);
    virtual DeskTask<void> withdrawRequest(QString id);
    virtual DeskTask<void> repostRequest(QString id);
    virtual DeskTask<void> cancelRequestPayment(QString id);
    virtual DeskTask<void> setInvoiceExpiry(std::chrono::seconds expiry);
    /// The payment request a pasted text or a file holds; none when it holds none.
    virtual DeskTask<std::optional<RequestFile>> readRequestText(QString text);
    virtual DeskTask<std::optional<RequestFile>> readRequestFile(QString path);
    /// Pays a reviewed request; the result names the response for its issuer.
    virtual DeskTask<SendFileReady> payRequestFile(RequestFile request, QString password);

    // Payment by file and the send's fee. A wallet without them answers
    // `filesUnavailable` to each.
    /// Signs the sender's slate file and writes the response beside it.
    virtual DeskTask<ReceivedFile> receiveFile(QString path);
    /// The same for pasted slate text (the response goes to the save folder).
    virtual DeskTask<ReceivedFile> receiveText(QString text);
    /// Finalizes and posts a payment from the recipient's response file. A
    /// payment finalized and stored that the node did not take comes back as
    /// its row, with `notPosted` set.
    virtual DeskTask<Tx> finalizeFile(QString path);
    virtual DeskTask<Tx> finalizeText(QString text);
    /// True when the text is a slate at the response stage (or the answer to a
    /// request); false for anything else, and on any failure.
    virtual DeskTask<bool> isResponseText(QString text);
    /// A slate file as the text parts of an animated QR code, in order.
    virtual DeskTask<QStringList> slateQrParts(QString path);
    /// The slate text from the parts scanned or pasted so far, in any order
    /// and with repeats; fails when they are no slate parts or mix codes.
    virtual DeskTask<QrPartsRead> readQrParts(QStringList parts);
    virtual DeskTask<SendEstimate> estimateSend(std::int64_t amount, std::optional<SendOptions> options);
    /// The largest amount the wallet can send now, and its fee.
    virtual DeskTask<SendEstimate> estimateMax();

  signals:
    /// Something of the open wallet changed.
    void changes();
    /// A notice about an invoice (a wallet without invoices sends none).
    void invoiceNotice(const korvo::app::desk::InvoiceNotice& notice);
};

}  // namespace korvo::app::desk

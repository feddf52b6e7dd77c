#pragma once
// The records the desktop wallet interface hands to the screens and the
// desktop state carries: plain values, built by the wallet facade from the
// wallet service's types or by the demonstration wallet from canned data.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/node_info_records.hpp"

class AppLocalizations;

namespace korvo::app::desk {

/// A line the window shows that the catalogue words: `in(catalogue)` in a
/// language, and its English for the logs (`logText()`). Two are equal when
/// their English is.
class DeskText {
  public:
    using Of = std::function<QString(const ::AppLocalizations&)>;
    DeskText() = default;
    explicit DeskText(Of of);
    QString in(const ::AppLocalizations& catalogue) const;
    /// The English, for a log line and the tests only: never for a view.
    const QString& logText() const { return english_; }
    bool isEmpty() const { return english_.isEmpty(); }
    bool operator==(const DeskText& other) const { return english_ == other.english_; }

  private:
    QString english_;
    std::shared_ptr<const Of> of_;
};

enum class TxMethod { murabox, http, tor, file };
enum class HttpProblem { portInUse, portUnavailable, stopped };
enum class ServiceHealth { ok, slow, down, off, checking };
enum class OutputWord { spendable, confirming, finalizing, unpaidInvoice, immature, mining, locked, spent };
enum class WalletRemoval { list, remove };
enum class TxState { waitingRecipient, posted, confirming, confirmed, cancelled };
enum class TxDirection { sent, received };
enum class TxFlow { payment, invoice };
enum class ManualField { label, counterparty, transport, note };
enum class FoundDuring { restore, rescan };
enum class BlockWait { none, posting, mining };
enum class RestoreScanState { running, waiting, failed };
enum class OutputStatus { unspent, confirming, unconfirmed, locked, spent, immature };
enum class RecipientKind { murabox, tor, http };

QString txMethodName(TxMethod m);
std::optional<TxMethod> txMethodOf(const QString& name);
QString txStateName(TxState s);
QString serviceHealthName(ServiceHealth h);
/// "TxState.confirmed": the enumeration's name, a point and the value's name.
QString enumText(TxState s);
QString enumText(TxMethod m);
QString enumText(ServiceHealth h);

struct WalletEntry {
    QString id;
    QString name;
    QString path;
    QString network{QStringLiteral("mainnet")};
    bool current{false};
    std::optional<QDateTime> lastOpened;
    bool missing{false};
    bool operator==(const WalletEntry&) const = default;
};

struct WalletAccount {
    std::optional<QString> id;
    QString name{QStringLiteral("Main wallet")};
    QString network{QStringLiteral("mainnet")};
    QString folder;
    QString rootFolder;
    bool operator==(const WalletAccount&) const = default;
};

struct MuraboxServer {
    QString host;
    int port{443};
    std::optional<QString> label;
    ServiceHealth health{ServiceHealth::checking};
    std::optional<int> latencyMs;
    std::optional<node::ServerIcon> icon;
    std::optional<QString> operatorName;
    bool operator==(const MuraboxServer&) const = default;
};

struct NodeServer {
    QString url;
    QString name;
    std::optional<QString> label;
    ServiceHealth health{ServiceHealth::checking};
    std::optional<int> latencyMs;
    std::optional<std::int64_t> height;
    std::optional<QString> version;
    bool own{false};
    std::optional<QString> operatorName;
    /// The picture the status site gives for this node, when it reports one.
    std::optional<node::ServerIcon> icon;
    /// The operator the status site names for this node.
    std::optional<QString> siteOperator;
    bool operator==(const NodeServer&) const = default;
};

/// How a pasted recipient reads: relay, Tor or HTTP, and its text.
struct Recipient {
    RecipientKind kind{RecipientKind::murabox};
    QString text;
};
/// An optional "http://", 55 base32 characters and a "d", an optional
/// ".onion", port and path.
bool isOnionAddress(const QString& text);
/// A relay key "es" with 38 to 58 letters and digits and an optional
/// "@host[:port]": the shape of a relay address, as a backend without a core checks it.
bool muraboxAddressShape(const QString& text);
/// The first run of 56 base32 characters, in lower case, with ".onion".
QString onionHost(const QString& text);
/// White space anywhere is removed; an onion address is Tor, "http(s)://" is
/// HTTP (also when its host is an onion name that is not an onion address),
/// anything else a relay address without a leading "murabox://".
Recipient parseRecipient(const QString& text);

/// What a typed or scanned address is, by its shape alone.
enum class AddressKind { murabox, http, tor, none };
struct ParsedAddress {
    AddressKind kind{AddressKind::none};
    /// The normalised address, the input itself for none.
    QString address;
    bool operator==(const ParsedAddress&) const = default;
};
/// `parseRecipient`, then: an http(s) address needs a host; a relay address
/// at least 40 Base58 characters, optionally "@" and its server; anything
/// else is none. Whether the wallet would accept the address is not asked.
ParsedAddress parseDeskAddress(const QString& text);
inline AddressKind addressKindOf(const QString& text) { return parseDeskAddress(text).kind; }

struct Contact {
    QString id;
    QString name;
    std::optional<QString> note;
    bool favourite{false};
    std::optional<QDateTime> lastUsed;
    bool hasPicture{false};
    std::optional<QString> murabox;
    std::optional<QString> http;
    std::optional<QString> tor;

    struct Fields {
        std::optional<QString> address;
        std::optional<QString> murabox;
        std::optional<QString> http;
        std::optional<QString> tor;
        std::optional<QString> note;
        bool favourite{false};
        std::optional<QDateTime> lastUsed;
        bool hasPicture{false};
    };
    /// Each address slot takes its given text when not blank, else `address`
    /// when that parses as the slot's kind.
    static Contact make(QString id, QString name, const Fields& f);
    std::vector<RecipientKind> kinds() const;
    QStringList addresses() const;
    /// The address a payment or a sender field takes: the relay address, else
    /// the Tor one, else the HTTP one (a blank one counts as none), else empty.
    QString firstAddress() const;
    Contact withFavourite(bool on) const;
    bool operator==(const Contact&) const = default;
};

/// The list id of a payment row the core holds no transaction of: negative
/// as every such id, never -1 (no row), the same for one key in every list.
std::int64_t rowIdOfKey(const QString& key);

struct Tx {
    /// The core's transaction id; a row without one has a negative id of its
    /// own (`rowIdOfKey`); -1 is no row.
    std::int64_t fallbackId{-1};
    std::int64_t amountCredited{0};
    std::optional<QString> deviceName;
    std::optional<QString> deviceEnding;
    std::optional<QString> deviceNote;
    std::optional<QString> otherWalletName;
    std::optional<QString> historyKey;
    QString slateId;
    TxDirection direction{TxDirection::sent};
    TxState state{TxState::waitingRecipient};
    TxMethod method{TxMethod::murabox};
    std::int64_t amount{0};
    std::int64_t fee{0};
    QDateTime time;
    std::int64_t confirmations{0};
    std::int64_t confirmationsNeeded{10};
    std::optional<QString> counterparty;
    std::optional<QString> contactName;
    bool selfSend{false};
    std::optional<QString> transport;
    std::optional<QString> label;
    std::optional<QString> note;
    std::set<ManualField> manualFields;
    std::optional<QDateTime> editedAt;
    std::optional<QString> message;
    bool messageFromSender{true};
    std::optional<std::int64_t> height;
    std::optional<QString> kernel;
    bool hasProof{false};
    std::optional<QString> proofAddress;
    std::optional<QString> proofSignature;
    bool coinbase{false};
    /// A reward the balance counts as immature: the blocks until it matures (0: it is not immature).
    std::int64_t immatureBlocks{0};
    bool fromOtherWallet{false};
    bool unverified{false};
    bool restored{false};
    std::optional<FoundDuring> foundDuring;
    bool timeIsBlockTime{false};
    bool fromBackup{false};
    bool incomingCancellable{false};
    bool notPosted{false};
    bool undelivered{false};
    bool senderPosted{false};
    bool senderCancelled{false};
    BlockWait wait{BlockWait::none};
    std::optional<QString> pairingId;
    std::optional<QDateTime> confirmedAt;
    std::optional<QDateTime> createdAt;
    std::optional<QString> whoTip;
    TxFlow flow{TxFlow::payment};

    /// The history key, else "s:" and the slate id, else "l:" and the number.
    QString key() const;
    std::optional<QString> labelText() const;

    struct Manual {
        /// Each: not given keeps the value, given empty clears it.
        std::optional<QString> label;
        std::optional<QString> counterparty;
        std::optional<QString> transport;
        std::optional<QString> note;
        /// Given at all replaces it; an inner none clears it.
        std::optional<std::optional<QString>> contactName;
        std::optional<qint64> editedAtUnix;
    };
    Tx withManual(const Manual& m) const;
    Tx withConfirmationsNeeded(std::int64_t n) const;
    bool operator==(const Tx&) const = default;
};

struct Balance {
    std::int64_t spendable{0};
    std::int64_t awaitingConfirmation{0};
    std::int64_t locked{0};
    std::int64_t awaitingFinalization{0};
    std::int64_t immature{0};
    std::int64_t minConfirmations{10};
    std::optional<std::int64_t> storedTotal;
    /// The stored total, else spendable, awaiting confirmation, locked and immature.
    std::int64_t total() const;
    bool operator==(const Balance&) const = default;
};

struct RestoreScan {
    RestoreScanState state{RestoreScanState::running};
    std::optional<int> percent;
    std::optional<std::int64_t> from;
    bool offlineBlocked{false};
    bool operator==(const RestoreScan&) const = default;
};

struct ServiceStatus {
    NodeServer node;
    ServiceHealth nodeHealth{ServiceHealth::checking};
    std::int64_t tipHeight{0};
    MuraboxServer relay;
    ServiceHealth relayHealth{ServiceHealth::checking};
    ServiceHealth httpHealth{ServiceHealth::off};
    std::optional<HttpProblem> httpProblem;
    std::optional<int> httpProblemPort;
    ServiceHealth torHealth{ServiceHealth::off};
    std::optional<int> torProgress;
    /// Why Tor is down or its onion service not published, in the catalogue's words.
    std::optional<DeskText> torError;
    /// While a Tor run that ended is started again: why it ended.
    std::optional<DeskText> torRestartReason;
    bool torConnected{false};
    bool torFound{false};
    bool torSlow{false};
    bool relayBlocked{false};
    std::optional<QString> relayInstead;
    std::optional<double> syncProgress;
    bool syncing{false};
    std::optional<RestoreScan> restoreScan;
    std::optional<QDateTime> lastSync;
    /// Why the last sync failed, in the catalogue's words.
    std::optional<DeskText> nodeProblem;
    /// What the start has to tell (a failed start of the built-in node since the
    /// application started, "Local node not started: …", or a damaged wallet
    /// database being rebuilt), in the catalogue's words.
    std::optional<DeskText> startNotice;
    bool operator==(const ServiceStatus&) const = default;
};

struct SendOptions {
    bool sendAll{false};
    int changeOutputs{1};
    bool operator==(const SendOptions&) const = default;
};

struct SendRequest {
    TxMethod method{TxMethod::murabox};
    std::int64_t amount{0};
    std::optional<QString> pairingId;
    std::optional<QString> address;
    std::optional<QString> message;
    bool plainHttpConsent{false};
    std::optional<SendOptions> options;
};

struct SendDone {
    Tx tx;
};
struct SendFileReady {
    Tx tx;
    QString text;
};
/// A send that went out, or was written to a file. A send that did not go fails with a
/// `DeskError` whose kind `isSendFailure` (`sendNotDelivered` for one kept in Activity).
using SendResult = std::variant<SendDone, SendFileReady>;

struct Output {
    QString commitment;
    std::int64_t value{0};
    OutputStatus status{OutputStatus::unspent};
    std::optional<QString> heldBy;
    std::optional<std::int64_t> height;
    std::int64_t confirmations{0};
    std::int64_t confirmationsNeeded{10};
    std::optional<std::int64_t> lockHeight;
    bool coinbase{false};
    bool awaitingFinalization{false};
    bool unpaidInvoice{false};
    bool categoryKnown{false};
    std::optional<std::int64_t> coreIndex;
    std::optional<std::int64_t> txId;
    bool operator==(const Output&) const = default;
};

/// One clash between imported old history and the live history.
struct ImportConflict {
    /// The payment's row key, "|" and the field's name.
    QString key;
    QString field;
    QString imported;
    QString live;
    /// The payment's time (seconds since 1970) and its signed net amount.
    std::int64_t time{0};
    std::int64_t amount{0};
    bool operator==(const ImportConflict&) const = default;
};

/// The settings section a history backup carries, and the same section
/// built from the defaults, against which an import tells a value the user
/// chose from one left as it came.
struct DeskBackupSettings {
    QString network{QStringLiteral("mainnet")};
    nlohmann::ordered_json current = nlohmann::ordered_json::object();
    nlohmann::ordered_json defaults = nlohmann::ordered_json::object();
};

/// The bytes of a history file (a record: bare bytes do not travel in a task).
struct HistoryFile {
    QByteArray bytes;
};

/// How the direct HTTP listener is reached: the port, this computer's public
/// and local-network addresses, and whether the port answered from outside.
struct HttpReach {
    int port{0};
    std::optional<QString> publicIp;
    std::optional<QString> lan;
    std::optional<bool> open;
    bool needsTorOff{false};
    QDateTime at;
    std::optional<QString> publicAddress() const;
    std::optional<QString> lanAddress() const;
    bool operator==(const HttpReach&) const = default;
};

/// Where an older wallet offered for import was found.
enum class OldWalletGroup { gui, cli, picked };
/// Whether another program has an older wallet open.
enum class OldWalletUse { free, inUse, unknown };

/// An older wallet offered for import.
struct OldWallet {
    QString id;
    QString name;
    QString folder;
    OldWalletGroup group{OldWalletGroup::gui};
    QString network{QStringLiteral("mainnet")};
    QDateTime changedAt;
    std::int64_t size{0};
    /// "Same wallet as …" or "Already in the app as …" when the wallet is known elsewhere.
    std::optional<DeskText> sameWallet;
    bool alreadyInApp{false};
    /// Why it cannot be imported; none when it can.
    std::optional<DeskText> refusal;
    bool operator==(const OldWallet&) const = default;
};

/// The older wallets of a folder the user chose, and a message about it.
struct FolderFind {
    std::vector<OldWallet> found;
    std::optional<DeskText> message;
    bool operator==(const FolderFind&) const = default;
};

/// One line of an import's result.
struct ImportProof {
    DeskText text;
    bool ok{true};
    bool operator==(const ImportProof&) const = default;
};

/// The wallet an import of an older wallet made.
struct ImportedWallet {
    QString id;
    QString name;
    std::vector<ImportProof> proofs;
    /// The older wallet's relay when it differs from the one in use.
    std::optional<QString> oldRelay;
    std::optional<QString> currentRelay;
    /// A new password was given because the old one was too short.
    bool passwordChanged{false};
    bool operator==(const ImportedWallet&) const = default;
};

/// Where the wallet's history stands against its last export: what the
/// settings page and the backup reminder show.
struct HistoryBackupState {
    /// The offer to import a history file is still open.
    bool importOffer{false};
    /// None when never exported.
    std::optional<QDateTime> exportedAt;
    /// Payments new or changed since the last export.
    int unbacked{0};
    /// The payments to remind about; none when no reminder is due.
    std::optional<int> reminder;
    int transactions{0};
    int contacts{0};
    QString chain{QStringLiteral("mainnet")};
    bool operator==(const HistoryBackupState&) const = default;
};

/// What an import of a history file did, or the choices it waits for. While
/// choices wait, every count is 0 and `done` is false.
struct HistoryImport {
    int merged{0};
    int added{0};
    int alreadyHere{0};
    int contactsAdded{0};
    /// Clashes waiting for the user: `key` is the id a choice is given under.
    std::vector<ImportConflict> choices;
    bool done{false};
    int replaced{0};
    int pairingsAdded{0};
    int pairingsOtherDevice{0};
    int notesGained{0};
    int labelsGained{0};
    int detailsFilled{0};
    int invoicesAdded{0};
    int starsAdded{0};
    /// The wallet name stored in the file.
    std::optional<QString> walletName;
    /// The settings stored in the file.
    std::optional<nlohmann::ordered_json> settings;
};

/// At least 8 characters, counted as code points.
bool passwordLongEnough(const QString& password);
/// The change of this wallet's own payments that is not on the chain yet.
std::int64_t ownChangeOffChain(const std::vector<Tx>& txs);

}  // namespace korvo::app::desk

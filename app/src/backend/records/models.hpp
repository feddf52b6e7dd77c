#pragma once
// The application's own value types for what the wallet service reports.
// Screens and the services above the wallet service see only these, never
// the bridge records. Amounts are whole atomic units (100,000,000 to one
// coin) and cross whole as unsigned 64-bit numbers.
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace korvo::app::core {

using Amount = std::uint64_t;

/// Confirmations after which a mining reward may be spent; until then the
/// reward is immature wherever it is shown or exported.
inline constexpr std::int64_t kCoinbaseMaturity = 1440;

enum class TxKind { sent, sentCancelled, received, receivedCancelled, coinbase };
enum class TxStatus { awaitingRecipient, awaitingConfirmation, confirmed, cancelled };
enum class TxSource { wallet, restored, imported };
enum class TxFlow { payment, invoice };
enum class TxOrigin { thisWallet, otherWallet, linkedDevice };
enum class TxFoundDuring { restore, rescan };
enum class CancelReason { user, expiry, failed, lateAnswer, release };
enum class SlateRole { sender, receiver };
enum class SlateStage { send, response, request, requestAnswer };
enum class SelectionStrategy { smallest, all };
enum class WalletOutputStatus { unconfirmed, unspent, locked, spent };
enum class OutputCategory { spendable, awaitingConfirmation, awaitingFinalization, immature, locked, unpaidInvoice };
enum class ManualField { counterparty, label, note, transport };

struct SlateMessage {
    SlateRole role{SlateRole::sender};
    QString message;
    bool operator==(const SlateMessage&) const = default;
};

/// One row of a wallet's activity.
struct TxEntry {
    QString key;
    std::optional<std::int64_t> txId;
    std::optional<QString> slateId;
    TxKind kind{TxKind::sent};
    TxStatus status{TxStatus::awaitingRecipient};
    TxSource source{TxSource::wallet};
    std::int64_t createdAt{0};
    std::int64_t shownAt{0};
    bool confirmed{false};
    std::optional<Amount> confirmedHeight;
    std::optional<std::int64_t> confirmedAt;
    Amount amountCredited{0};
    Amount amountDebited{0};
    std::optional<Amount> fee;
    std::int64_t inputCount{0};
    std::int64_t outputCount{0};
    std::optional<QString> kernelExcess;
    QStringList outputCommitments;
    std::optional<QString> counterparty;
    std::optional<QString> originName;
    std::optional<QString> deviceEnding;
    std::optional<QString> deviceWhy;
    std::optional<QString> transport;
    std::optional<QString> note;
    std::optional<QString> label;
    QSet<int> userFields;  ///< ManualField values
    std::optional<std::int64_t> userEditedAt;
    std::vector<SlateMessage> messages;
    std::optional<Amount> ttlCutoffHeight;
    bool unfinalized{false};
    bool unposted{false};
    bool resendable{false};
    std::optional<QString> statusDetail;
    bool ttlExpired{false};
    std::optional<std::int64_t> finalizedAt;
    std::optional<CancelReason> cancelReason;
    TxFlow flow{TxFlow::payment};
    std::optional<TxFoundDuring> foundDuring;
    bool foundConfirmed{true};
    std::optional<std::int64_t> senderPostedAt;
    std::optional<std::int64_t> senderCancelledAt;
    std::optional<QString> pairingId;
    TxOrigin origin{TxOrigin::thisWallet};
    QStringList inputCommitments;
    bool unverified{false};

    /// An invoice this wallet issued whose payer has not answered.
    bool awaitingPayer() const;
    bool operator==(const TxEntry&) const = default;
};

struct Slate {
    QString slateId;
    QString text;
    bool operator==(const Slate&) const = default;
};
struct ReceivedSlate {
    QString slateId;
    QString text;
    bool flag{false};
    bool operator==(const ReceivedSlate&) const = default;
};
struct SlateInfo {
    QString slateId;
    Amount amount{0};
    Amount fee{0};
    std::optional<SlateStage> stage;
    std::vector<SlateMessage> messages;
    bool operator==(const SlateInfo&) const = default;
};
struct HttpSent {
    std::int64_t txId{0};
    QString slateId;
    bool posted{false};
    bool operator==(const HttpSent&) const = default;
};
struct FeeEstimate {
    Amount amount{0};
    Amount fee{0};
    std::int64_t inputCount{0};
    Amount change{0};
    Amount lockedAmount{0};
    std::int64_t outputCount{0};
    bool operator==(const FeeEstimate&) const = default;
};
struct SelfSentTx {
    std::int64_t txId{0};
    std::int64_t partnerTxId{0};
    Amount amount{0};
    Amount fee{0};
    std::int64_t inputCount{0};
    std::int64_t outputCount{0};
    bool operator==(const SelfSentTx&) const = default;
};
struct SendOptions {
    SelectionStrategy strategy{SelectionStrategy::smallest};
    std::int64_t changeOutputs{1};
    /// "SendOptions(smallest, 1)".
    QString text() const;
    bool operator==(const SendOptions&) const = default;
};

struct WalletOutput {
    QString commitment;
    Amount value{0};
    WalletOutputStatus status{WalletOutputStatus::unconfirmed};
    std::optional<OutputCategory> category;
    bool coinbase{false};
    Amount height{0};
    Amount lockHeight{0};
    std::optional<Amount> mmrIndex;
    Amount confirmations{0};
    std::optional<std::int64_t> txId;
    bool operator==(const WalletOutput&) const = default;
};

struct WalletSummary {
    Amount lastConfirmedHeight{0};
    Amount minimumConfirmations{0};
    Amount total{0};
    Amount currentlySpendable{0};
    Amount awaitingConfirmation{0};
    Amount awaitingFinalization{0};
    Amount immature{0};
    Amount locked{0};
    bool refreshed{true};
    bool operator==(const WalletSummary&) const = default;
};

struct NodeTip {
    Amount height{0};
    QString hash;
    std::optional<bool> readyForTxs;
    /// When the tip block was mined, milliseconds since the epoch; absent when the node did not say.
    std::optional<std::int64_t> timeMs;
    bool operator==(const NodeTip&) const = default;
};

struct RefreshProgress {
    int percent{0};
    QString step;
    std::optional<WalletSummary> summary;
    bool operator==(const RefreshProgress&) const = default;
};
struct ScanResult {
    bool flag{false};
    std::int64_t counts[5]{};
    bool operator==(const ScanResult&) const = default;
};
struct ScanProgress {
    std::optional<int> percent;
    QString step;
    bool flag{false};
    std::optional<ScanResult> result;
    bool operator==(const ScanProgress& o) const { return percent == o.percent && step == o.step && flag == o.flag; }
};

/// What the wallet service needs to open a wallet.
struct WalletConfig {
    QString dataDir;
    QString chain{QStringLiteral("mainnet")};
    std::optional<QString> nodeUrl;
    QString muraboxDomain;
    int muraboxPort{443};
    std::optional<QString> walletId;
    bool operator==(const WalletConfig&) const = default;
};

/// A typed amount in atomic units; -1 for more than 8 decimals; none when it does not read.
std::optional<std::int64_t> parseMura(const QString& text);
/// Trimmed and cut to at most 256 UTF-8 bytes at a character boundary; none when empty.
std::optional<QString> cutMessage(const std::optional<QString>& text);
/// The key part of a relay address: the trimmed text up to the first "@".
QString muraboxKey(const QString& address);
/// The text of the first message of `role`.
std::optional<QString> messageBy(const std::vector<SlateMessage>& messages, SlateRole role);

}  // namespace korvo::app::core

#pragma once
// The records and the error every capability of the port speaks in: the
// result type of a wallet operation, its failure, and the small records of
// slates, estimates and rescans.
#include <QByteArray>
#include <QDateTime>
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

/// A task that fails with `error` at once: a caller's answer where the
/// backend left the capability it needs null.
template <typename T>
DeskTask<T> deskRefused(DeskError error) {
    co_return std::unexpected(std::move(error));
}

/// What a caller answers when the backend has no invoices (its capability is null).
DeskError invoicesUnavailable();
/// The same for a backend without payment by file.
DeskError filesUnavailable();
/// The same for a backend that keeps no history backup state.
DeskError historyBackupUnavailable();
/// The same for a backend that cannot import older wallets.
DeskError oldWalletsUnavailable();
/// The same for a backend that cannot read the chain again.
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

}  // namespace korvo::app::desk

#pragma once
// The records and the error every capability of the port speaks in: the
// result type of a wallet operation, its failure, and the small records of
// slates, estimates and rescans.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_models.hpp"
#include "desk_settings.hpp"
#include "invoice_book.hpp"

class AppLocalizations;

namespace korvo::app::core {
/// The wallet service's error kinds (records/wallet_error.hpp); the port names them without the service.
enum class WalletErrorKind;
}  // namespace korvo::app::core

namespace korvo::app::desk {

/// What kind of failure a `DeskError` is: the one thing screens branch on.
/// Each kind has the catalogue's words (`deskErrorKindText`); an error made
/// with words of its own shows those.
enum class DeskErrorKind {
    /// A plain failure: its text says all there is.
    other,
    wrongPassword,
    wrongPhrase,
    /// An older wallet opens only after it gets a new password.
    newPasswordNeeded,
    /// The send cannot be built from the coins available.
    unbuildable,
    /// The phrase restores a wallet that is already here.
    sameWallet,
    /// The wallet is closed (a failed reopen): the screens go back to unlocking.
    locked,
    /// The spendable coins do not cover the amount and the fee.
    insufficientFunds,
    /// A cancel was refused: the network already has the payment.
    cancelRefused,
    /// A consolidate found fewer than two spendable outputs.
    nothingToConsolidate,
    /// A password reset could not check the phrase against the wallet.
    resetUnverifiable,
    /// A self-send was built and stored but the node did not take it (`DeskError::notPostedTx`).
    notPosted,
    /// The backend has no such capability.
    unavailable,

    // A send refused before anything is made, failed, or made and not delivered.
    sendAmountNotAbove0,
    sendNoAddress,
    sendNotOnion,
    sendTorOff,
    sendTorConnecting,
    /// The wallet refused the send; its words say why.
    sendFailed,
    /// The payment was made but not delivered: it waits in Activity.
    sendNotDelivered,

    // An invoice command; the invoice screens choose their words by it (a wrong password is `wrongPassword`).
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
/// Every kind, in the order above.
std::span<const DeskErrorKind> deskErrorKinds();
/// The kind's name: its enumerator, for logs and for QML.
QString deskErrorKindName(DeskErrorKind kind);
/// The catalogue's words for a failure of `kind` that brings none of its own.
QString deskErrorKindText(DeskErrorKind kind, const ::AppLocalizations& catalogue);
/// A failure of an invoice command.
bool isInvoiceProblem(DeskErrorKind kind);
/// A failure that ends a send with words of its own (a refusal, the wallet's failure, a payment kept in Activity).
bool isSendFailure(DeskErrorKind kind);

/// A failure of a wallet operation: its kind, its text in each language,
/// and what a kind alone cannot carry.
///
/// A view reads a failure only through `text(catalogue)`: the English text is
/// kept for the logs and the support report (`logText()`), and a failure made
/// with English words alone shows its kind's catalogue words, never those.
struct DeskError {
    DeskErrorKind kind{DeskErrorKind::other};
    /// More about the failure, for the logs.
    std::optional<QString> detail{};
    /// The wallet error kind it came from, when it came from one.
    std::optional<core::WalletErrorKind> walletKind{};
    /// A self-send built and stored that the node did not take: its id.
    std::optional<std::int64_t> notPostedTx{};

    /// The text in a given language, from the catalogue key the failure was made with.
    using TextOf = std::function<QString(const ::AppLocalizations&)>;
    using Key = QString (::AppLocalizations::*)() const;
    struct Localized {
        std::shared_ptr<const TextOf> of;
        bool operator==(const Localized&) const { return true; }
    };
    /// None for a fixed English refusal.
    Localized localized{};

    /// A failure in fixed English words: a view shows its kind's words.
    static DeskError of(QString message) { return of(DeskErrorKind::other, std::move(message)); }
    static DeskError of(DeskErrorKind kind, QString message) {
        DeskError e;
        e.kind = kind;
        e.logText_ = std::move(message);
        return e;
    }
    /// A failure told by the catalogue: its message is the English text.
    static DeskError l10n(TextOf textOf) { return l10n(DeskErrorKind::other, std::move(textOf)); }
    static DeskError l10n(DeskErrorKind kind, TextOf textOf);
    /// A failure in the words of one catalogue key.
    static DeskError keyed(DeskErrorKind kind, Key key);
    /// The text for the user in `catalogue`'s language: the catalogue's words it was made with, else its kind's.
    QString text(const ::AppLocalizations& catalogue) const;
    /// The English text, for a log line and the support report only: never for a view.
    const QString& logText() const { return logText_; }
    /// Sets the English text a log line reads (the view's text is not changed by it).
    void setLogText(QString english) { logText_ = std::move(english); }
    bool operator==(const DeskError&) const = default;

  private:
    QString logText_;
};

/// The name a log line gives a failure's wallet error kind; "DeskError" when it came from none.
QString walletKindName(const DeskError& error);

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

/// The settings could not be written or read: the catalogue's words for the
/// user, `why` (the settings file's or the store's English) as the log text.
DeskError settingsNotSaved(const QString& why);
DeskError settingsNotRead(const QString& why);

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

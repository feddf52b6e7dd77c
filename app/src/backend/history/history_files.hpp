#pragma once
// The history file of an open wallet: the export document sealed with the
// wallet's own key, and its import. The wallet session hands these the
// little they need of the core through `HistoryWalletSide`.
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "history/wallet_history.hpp"

namespace korvo::app::history {

/// The largest history file taken in (32 MiB); a larger one is refused
/// before any of it reaches the core.
inline constexpr qsizetype kHistoryFileLimit = 33'554'432;

/// Bytes travelling in a task.
struct FileBytes {
    QByteArray data;
};
/// The pairing backup of the wallet (an object whose "korvo" member holds
/// the core's contact-book export), when the core has one.
struct PairingBackup {
    std::optional<Json> value;
};

/// Why the core would not open a sealed history file.
enum class AppDataRefusal { foreignAppData, damagedAppData, unsupported, invalidArgument, other };
struct AppDataFailure {
    AppDataRefusal refusal{AppDataRefusal::other};
    QString message;  ///< the core's own text, for `other`
};

/// What the history file needs of the open wallet.
class HistoryWalletSide {
  public:
    virtual ~HistoryWalletSide() = default;
    /// The core's transaction rows of now, in its order.
    virtual QCoro::Task<HistoryResult<std::vector<TxEntry>>> liveRows() = 0;
    virtual QCoro::Task<HistoryResult<QString>> muraboxAddress() = 0;
    /// The summary's last confirmed height, none when it is unknown.
    virtual QCoro::Task<HistoryResult<std::optional<std::uint64_t>>> lastConfirmedHeight() = 0;
    virtual QCoro::Task<HistoryResult<FileBytes>> sealAppData(FileBytes plain) = 0;
    virtual QCoro::Task<std::expected<FileBytes, AppDataFailure>> openAppData(FileBytes sealed) = 0;
    virtual QCoro::Task<HistoryResult<PairingBackup>> pairingBackup() = 0;
    /// Hands a file's pairings to the pairing service; the number taken.
    virtual QCoro::Task<HistoryResult<int>> importPairings(Json pairings) = 0;
    virtual AddressChecks addressChecks() const = 0;
};

/// The sealed export of the wallet's history, with the desktop settings and
/// the wallet's name when the caller has them.
QCoro::Task<HistoryResult<FileBytes>> exportHistory(WalletHistory& history, HistoryWalletSide& wallet,
                                                    std::optional<Json> settings, std::optional<QString> walletName);

/// Opens, checks and imports a sealed history file. Without choices, clashes
/// are reported and nothing is stored.
QCoro::Task<HistoryResult<ImportReport>> importHistory(WalletHistory& history, HistoryWalletSide& wallet,
                                                       FileBytes sealed, std::optional<Choices> choices);

}  // namespace korvo::app::history

#pragma once
// Steps of a payment the session takes around the core's send: the one more
// try of an onion send whose onion did not answer, and the address a direct
// send goes to in the offline mode.
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include <qcoro/qcorotask.h>

#include "records/models.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::core {

struct TorRetrySteps {
    /// The send; the new transaction's id.
    std::function<QCoro::Task<AppResult<std::uint32_t>>()> send;
    /// The wallet's transaction rows.
    std::function<QCoro::Task<AppResult<std::vector<TxEntry>>>()> list;
    /// The send of that transaction again to the same onion; its id.
    std::function<QCoro::Task<AppResult<std::uint32_t>>(std::uint32_t txId)> retry;
    /// How long to wait before the one retry (`tor.onion_retry_s`).
    std::chrono::milliseconds wait{0};
};

/// Sends once; a send that failed because the onion did not answer is tried
/// once more after the wait, and only when it is certainly recorded: exactly
/// one new row, sent, waiting for the recipient, with its id. Any other
/// failure, and a failed retry, passes unchanged; there is no second retry.
QCoro::Task<AppResult<std::uint32_t>> sendTorRetryingOnce(TorRetrySteps steps);

/// The wait before an onion send is tried again, from the settings.
AppResult<std::chrono::milliseconds> onionRetryWait();

/// The address a direct (http/https) send goes to. In the offline mode it is
/// reached only on this computer or the local network: a host name is
/// resolved here (`net::directLookup`), so the core never asks a resolver,
/// and the address it resolved to takes its place when every address it has
/// is local. Otherwise, and in every other mode, the address as given (the
/// network gate then decides).
QCoro::Task<QString> directAddress(QString address);

}  // namespace korvo::app::core

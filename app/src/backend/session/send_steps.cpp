/*
 * Surrounds the core's send with the session's own steps. When an onion send fails because the
 * onion was unreachable, the transaction rows from before and after it are compared to find the
 * one it left, and that row's id goes to a single retry after a pause. The pause is read from the
 * settings, and a direct send's address may be replaced by a local one in offline mode.
 */
#include "session/send_steps.hpp"

#include <QSet>

#include <qcoro/qcorotimer.h>

#include "local_resolve.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::core {

QCoro::Task<AppResult<std::uint32_t>> sendTorRetryingOnce(TorRetrySteps steps) {
    // Listed before the send because a new row is recognised only by a key missing from this set;
    // if this listing fails, nothing is sent.
    auto listingBefore = steps.list();
    auto before = co_await listingBefore;
    if (!before) co_return std::unexpected(before.error());
    QSet<QString> known;
    for (const TxEntry& e : *before) known.insert(e.key);

    auto sending = steps.send();
    auto sent = co_await sending;
    if (sent || !sent.error().isWallet(WalletErrorKind::onionUnreachable)) co_return sent;

    auto listingAfter = steps.list();
    auto after = co_await listingAfter;
    if (!after) co_return sent;
    std::vector<std::uint32_t> recorded;
    for (const TxEntry& e : *after)
        if (!known.contains(e.key) && e.kind == TxKind::sent && e.status == TxStatus::awaitingRecipient && e.txId)
            recorded.push_back(static_cast<std::uint32_t>(*e.txId));
    // Without a new row there is no id to retry, and with two the right one is unknown, so the
    // first error goes back.
    if (recorded.size() != 1) co_return sent;

    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(steps.wait).count();
    platform::logInfo(QStringLiteral("tor"),
                      QStringLiteral("onion not reached; one more try in %1 s").arg(static_cast<qint64>(secs)));
    co_await QCoro::sleepFor(steps.wait);
    auto retrying = steps.retry(recorded.front());
    co_return co_await retrying;
}

AppResult<std::chrono::milliseconds> onionRetryWait() {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(AppError::state(s.error().message));
    return std::chrono::milliseconds(s->config().seconds(QStringLiteral("tor.onion_retry_s")));
}

QCoro::Task<QString> directAddress(QString address) {
    if (!net::NetGate::offline()) co_return address;
    auto resolving = net::localUrl(address, net::directLookup);
    const std::optional<QString> local = co_await resolving;
    co_return local ? *local : address;
}

}  // namespace korvo::app::core

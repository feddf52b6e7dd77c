/*
 * Asks the status site for nodes or relays and hands the answer over through a shared read whose
 * gate opens once, by the answer or by the time limit.
 */
#include "status_site_read.hpp"

#include "settings/settings_globals.hpp"

namespace korvo::app::desk::facade {

QCoro::Task<void> askDirectory(std::shared_ptr<node::HttpRelayDirectory> directory,
                               std::shared_ptr<DirectoryRead<node::NodeStatus>> read) {
    auto asking = directory->nodes(QStringLiteral("mainnet"));
    auto answer = co_await asking;
    // An open gate means the limit won, and the waiter may already be reading. Otherwise the
    // answer is stored before the gate opens.
    if (read->done->isOpen()) co_return;
    read->answer = std::move(answer);
    read->done->open();
}

QCoro::Task<void> askRelays(std::shared_ptr<node::HttpRelayDirectory> directory,
                            std::shared_ptr<DirectoryRead<node::RelayStatus>> read) {
    auto asking = directory->relays(QStringLiteral("mainnet"));
    auto answer = co_await asking;
    if (read->done->isOpen()) co_return;
    read->answer = std::move(answer);
    read->done->open();
}

QString directoryFailureKind(const QString& text) {
    if (text.startsWith(QLatin1String("NetError"))) return QStringLiteral("NetError");
    return QStringLiteral("StatusDocError");
}

Millis directoryTimeLimit() {
    // Missing settings, zero or a negative value fall through to 8000 ms; 12 seconds gives 12000.
    if (auto s = settings::hostSettings())
        if (const auto limit = s->config().seconds(QStringLiteral("node.check_timeout_s")); limit.count() > 0)
            return Millis(limit);
    return Millis(8'000);
}

}  // namespace korvo::app::desk::facade

// The first chain point both installations of one wallet bound node tips
// from. Each tells the other its own when the link is made and whenever it
// changes; the wallet takes the one it hears only when it bounds tips lower
// than its own, so the two end on the tighter of the two and neither is ever
// loosened by what it hears. Only the linked device's notices, through the
// link's own pairings, reach this.
#include "devices/device_service.hpp"
#include "devices/link_servers.hpp"
#include "log/app_log.hpp"

namespace korvo::app::devices {

namespace {

const QString kTag = QStringLiteral("devices");

QString pointText(const core::ChainPoint& p) { return QStringLiteral("%1 %2").arg(p.height).arg(p.time); }

}  // namespace

QCoro::Task<AppResult<std::optional<core::ChainPoint>>> DeviceHost::chainFirst() {
    co_return std::optional<core::ChainPoint>{};
}

QCoro::Task<AppResult<bool>> DeviceHost::offerChainFirst(core::ChainPoint) {
    co_return std::unexpected(unsupportedHere(QStringLiteral("no chain points here")));
}

QCoro::Task<void> DeviceService::tellAnchor() {
    auto reading = host_->chainFirst();
    auto first = co_await reading;
    // A locked wallet tells nothing now; the next pass asks again.
    if (!first || !*first || book().devices.empty()) co_return;
    const QString text = pointText(**first);
    if (book().anchorSent == text) co_return;
    DeviceBook next = book();
    next.anchorSent = text;
    book_ = broadcastNotice(next, NoticeType::anchor, anchorBody(**first), now(), randomHexId);
}

QCoro::Task<void> DeviceService::onAnchor(QString deviceId, Json body) {
    const auto point = anchorOf(body);
    if (!point || !book().device(deviceId)) co_return;
    auto offering = host_->offerChainFirst(*point);
    auto taken = co_await offering;
    if (!taken) {
        platform::logWarn(
            kTag, QStringLiteral("the linked device's first chain point was not taken: ") + kindOf(taken.error()));
        co_return;
    }
    if (!*taken) co_return;
    platform::logInfo(kTag, QStringLiteral("the linked device's first chain point bounds node tips here now"));
    // The linked device holds this point already: it is not told back.
    DeviceBook next = book();
    next.anchorSent = pointText(*point);
    book_ = std::move(next);
}

}  // namespace korvo::app::devices

// The first chain point both installations of one wallet bound node tips
// from. Each tells the other its own when the link is made and whenever it
// changes; the wallet takes the one it hears only when it bounds tips lower
// than its own, so the two end on the tighter of the two and neither is ever
// loosened by what it hears. Only the linked device's notices, through the
// link's own pairings, reach this. A point the wallet could not answer (its
// store failed) is kept in the book and offered again at the next pass.
#include "devices/device_service.hpp"
#include "devices/link_servers.hpp"
#include "log/app_log.hpp"

namespace korvo::app::devices {

namespace {

const QString kTag = QStringLiteral("devices");

QString pointText(const core::ChainPoint& p) { return QStringLiteral("%1 %2").arg(p.height).arg(p.time); }

std::optional<core::ChainPoint> pointOfText(const QString& text) {
    const auto parts = text.split(QLatin1Char(' '));
    if (parts.size() != 2) return std::nullopt;
    bool heightOk = false, timeOk = false;
    const core::ChainPoint p{parts[0].toULongLong(&heightOk), parts[1].toLongLong(&timeOk)};
    if (!heightOk || !timeOk) return std::nullopt;
    return p;
}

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

void DeviceService::onAnchor(const QString& deviceId, const Json& body) {
    const auto point = anchorOf(body);
    if (!point || !book().device(deviceId)) return;
    // Offered to the wallet later in this pass, and again at the next while it fails.
    DeviceBook next = book();
    next.anchorHeard = pointText(*point);
    book_ = std::move(next);
}

QCoro::Task<void> DeviceService::offerHeardAnchor() {
    if (!book().anchorHeard) co_return;
    const QString text = *book().anchorHeard;
    const auto point = pointOfText(text);
    std::optional<bool> answered;
    if (point) {
        auto offering = host_->offerChainFirst(*point);
        auto taken = co_await offering;
        if (taken) {
            answered = *taken;
        } else if (!taken.error().isWallet(core::WalletErrorKind::implausibleNodeData)) {
            platform::logWarn(kTag,
                              QStringLiteral("the linked device's first chain point waits: ") + kindOf(taken.error()));
            co_return;
        } else {
            platform::logWarn(kTag, QStringLiteral("the linked device's first chain point was refused"));
        }
    }
    DeviceBook next = book();
    if (next.anchorHeard == text) next.anchorHeard.reset();
    if (answered && *answered) {
        platform::logInfo(kTag, QStringLiteral("the linked device's first chain point bounds node tips here now"));
        // The linked device holds this point already: it is not told back.
        next.anchorSent = text;
    }
    book_ = std::move(next);
}

}  // namespace korvo::app::devices

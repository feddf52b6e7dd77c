/*
 * Keeps one linked-devices service in step with the open wallet and words what its book says for
 * display. `follow` takes the wallet, tears down the old service through `stop`, then builds a new
 * one from the backend's host and a store keyed by `deskDeviceStoreKey`. The new service is
 * offered to the backend as a book reader and to the send path through the handle before its book
 * is loaded. From then on, each book that differs from `seen_` asks for a wallet reload.
 */
#include "desk_devices.hpp"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

#include "desk_state.hpp"
#include "devices/device_store.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk {

namespace {

/// Loads the book, then runs the first pass; neither fails to the caller.
QCoro::Task<void> loadThenSync(std::shared_ptr<devices::DeviceService> service) {
    auto loading = service->load();
    co_await loading;
    // `stop` may dispose the service while the book loads. The coroutine's own shared pointer
    // keeps the object alive, so this check is what prevents a sync for a closed wallet.
    if (service->disposed()) co_return;
    auto syncing = service->sync();
    co_await syncing;
}

}  // namespace

QString deviceSeenLine(const AppLocalizations& l, std::optional<devices::Millis> seen, devices::Millis now) {
    if (!seen) return l.devicesNotSeen();
    const std::int64_t minutes = (now - *seen) / 60'000;
    // Also catches a last-seen time ahead of `now`, where the difference is negative. Units round
    // down: 119 minutes reads as 1 hour, 1440 minutes as 1 day.
    if (now - *seen < 60'000) return l.devicesSeenNow();
    if (minutes < 60) return l.devicesSeenMinutes(int(minutes));
    if (minutes >= 24 * 60) return l.devicesSeenDays(int(minutes / (24 * 60)));
    return l.devicesSeenHours(int(minutes / 60));
}

QString devicesStateLine(const AppLocalizations& l, const std::vector<devices::LinkedDevice>& devices,
                         devices::Millis now) {
    if (devices.empty()) return l.devicesStateNone();
    const QString subject = devices.size() == 1 ? devices.front().name : l.devicesCount(int(devices.size()));
    // Heard of last: the latest last-seen time, the link time for one never seen.
    auto heard = [](const devices::LinkedDevice& d) { return d.lastSeen.value_or(d.linkedAt); };
    // A device linked at 5000 and never seen beats one last seen at 1000, so the line then says
    // "not seen yet". The list is not empty here, so the iterator can be dereferenced.
    const auto latest = std::ranges::max_element(devices, {}, heard);
    return l.devicesStateSeen(subject, deviceSeenLine(l, latest->lastSeen, now));
}

QString deviceNameOf(const devices::DeviceBook& book, const QString& deviceId) {
    if (const auto* d = book.device(deviceId)) return d->name;
    for (const auto& h : book.holds)
        if (h.deviceId == deviceId) return h.deviceName.value_or(QString());
    return {};
}

std::optional<devices::HeldPayment> holdOf(const devices::DeviceBook& book, const QString& commitment) {
    for (const auto& h : book.holds)
        if (h.open() && h.commits.contains(commitment)) return h;
    return std::nullopt;
}

namespace {
QPointer<DeskDeviceRun>& installedRun() {
    // The pointer clears itself when the run is destroyed, so `installed` then gives null.
    static QPointer<DeskDeviceRun> run;
    return run;
}
}  // namespace

DeskDeviceRun* DeskDeviceRun::installed() { return installedRun(); }

void DeskDeviceRun::install(DeskDeviceRun* run) { installedRun() = run; }

QString deskDeviceStoreKey(const DeskDeviceWallet& wallet) {
    const QString chain = wallet.network == QStringLiteral("zevadev") ? wallet.network : QStringLiteral("mainnet");
    std::optional<QString> id = wallet.id;
    // The first wallet's registry id names no wallet of its own.
    if (id && (id->isEmpty() || id->startsWith(QStringLiteral("legacy-")))) id.reset();
    return devices::DeviceStore::keyFor(chain, id);
}

DeskDeviceRun::DeskDeviceRun(Parts parts) : parts_(std::move(parts)) {}

DeskDeviceRun::~DeskDeviceRun() { stop(); }

void DeskDeviceRun::follow(std::optional<DeskDeviceWallet> open) {
    // The same wallet without a service falls through, so a build that failed before is tried
    // again.
    if (open == wallet_ && (service_ || !open)) return;
    const bool had = static_cast<bool>(service_);
    stop();
    wallet_ = open;
    if (open && parts_.backend && parts_.backend->host && parts_.backend->secrets) {
        auto host = parts_.backend->host(parts_.online);
        if (host) {
            const auto clock = parts_.options.clock ? parts_.options.clock : std::function<devices::Millis()>([] {
                return QDateTime::currentMSecsSinceEpoch();
            });
            auto store =
                std::make_shared<devices::DeviceStore>(parts_.backend->secrets, deskDeviceStoreKey(*open), clock);
            const QString name = parts_.name ? parts_.name() : QStringLiteral("Desktop");
            service_ =
                std::make_shared<devices::DeviceService>(std::move(host), std::move(store), name, parts_.options);
            // The backend keeps this reader, so it holds the service weakly and gives no book
            // before loading or after release.
            std::weak_ptr<devices::DeviceService> weak = service_;
            if (parts_.backend->useDevices)
                parts_.backend->useDevices([weak]() -> std::optional<devices::DeviceBook> {
                    auto s = weak.lock();
                    if (!s || !s->loaded()) return std::nullopt;
                    return s->book();
                });
            if (parts_.handle) parts_.handle->service = std::make_shared<DeskDevices>(service_);
            seen_.reset();
            // Connected before loading starts; with `seen_` empty, the first loaded book always
            // counts as new.
            changes_ = connect(service_.get(), &devices::DeviceService::changed, this, [this] {
                if (!service_ || !service_->loaded() || seen_ == service_->book()) return;
                seen_ = service_->book();
                if (parts_.reload) parts_.reload();
            });
            service_->setForeground();
            static_cast<void>(loadThenSync(service_));
        } else {
            // No wallet behind the backend after all; the next change tries again.
            wallet_.reset();
        }
    }
    // Replacing one service by another emits once; staying without one emits nothing.
    if (had || service_) emit serviceChanged();
}

void DeskDeviceRun::stop() {
    if (!service_) return;
    // Disconnected first, so nothing the service signals while being disposed can start a reload.
    disconnect(changes_);
    if (parts_.backend && parts_.backend->useDevices) parts_.backend->useDevices({});
    if (parts_.handle) {
        auto* mine = dynamic_cast<DeskDevices*>(parts_.handle->service.get());
        // The handle is cleared only while it still wraps this service; one put there by someone
        // else stays.
        if (mine && mine->service() == service_) parts_.handle->service.reset();
    }
    service_->dispose();
    service_.reset();
    seen_.reset();
    wallet_.reset();
}

}  // namespace korvo::app::desk

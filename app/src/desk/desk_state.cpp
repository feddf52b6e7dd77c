/*
 * Forwards the send path's calls to the linked-devices service, and derives the count of waiting
 * file payments and the locked state from the desktop state.
 */
#include "desk_state.hpp"

#include "devices/device_service.hpp"

namespace korvo::app::desk {

DeskDevices::DeskDevices(std::shared_ptr<devices::DeviceService> service) : service_(std::move(service)) {}

QCoro::Task<void> DeskDevices::beforeSend() {
    auto waiting = service_->beforeSend();
    co_await waiting;
}

void DeskDevices::announceNow() { static_cast<void>(service_->announceNow()); }

void DeskDevices::sync() { static_cast<void>(service_->sync()); }

bool DeskDevices::linked() const { return !service_->book().devices.empty(); }

int DeskState::pendingFiles() const {
    if (!txs) return 0;
    int n = 0;
    for (const Tx& t : *txs)
        if (t.method == TxMethod::file && t.state == TxState::waitingRecipient && t.direction != TxDirection::received)
            ++n;
    return n;
}

// Starts from an empty state, so a field added to DeskState is dropped on lock unless it is copied
// here; session falls back to 0.
DeskState DeskState::locked() const {
    DeskState s;
    s.nodes = nodes;
    s.muraboxes = muraboxes;
    s.settings = settings;
    return s;
}

}  // namespace korvo::app::desk

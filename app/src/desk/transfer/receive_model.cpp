#include "receive_model.hpp"

#include "net_views.hpp"
#include "payment_methods.hpp"

namespace korvo::app::desk::transfer {

void ReceiveModel::setController(DeskController* c) {
    if (controller_ == c) return;
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
    controller_ = c;
    if (controller_) connect(controller_, &DeskController::stateChanged, this, &ReceiveModel::changed);
    emit changed();
    if (controller_) load().then([] {});
}

QString ReceiveModel::muraboxAddress() const {
    if (!controller_) return {};
    return controller_->state().muraboxAddress.value_or(QString());
}

bool ReceiveModel::linkOffered() const {
    return controller_ && offersFamily(controller_->state().settings.payments, MethodFamily::link);
}
bool ReceiveModel::fileOffered() const {
    return controller_ && (controller_->state().settings.payments.directFile || controller_->state().pendingFiles() > 0);
}

bool ReceiveModel::muraboxDown() const {
    if (!controller_ || !controller_->state().status) return false;
    const ServiceStatus& s = *controller_->state().status;
    return s.relayHealth == ServiceHealth::down || s.relayBlocked;
}

bool ReceiveModel::muraboxOn() const { return controller_ && controller_->state().settings.payments.murabox; }

QString ReceiveModel::notice() const {
    if (!controller_) return {};
    const DeskState& s = controller_->state();
    switch (deskNetBlock(s)) {
        case NetBlock::offline: return QStringLiteral("offline");
        case NetBlock::waitingForTor: return QStringLiteral("waitingForTor");
        default: break;
    }
    const bool torShown = s.settings.payments.linkTor && s.settings.tor;
    if (torShown) {
        switch (netTorState(s.settings, s.status)) {
            case TorState::failed: return QStringLiteral("torFailed");
            case TorState::starting: return QStringLiteral("torStarting");
            default: break;
        }
    }
    if (s.settings.payments.linkTor && !s.settings.tor) return QStringLiteral("torOff");
    return {};
}

QCoro::Task<void> ReceiveModel::setTorTask(bool on) {
    if (torBusy_ || !controller_) co_return;
    auto alive = alive_;
    QPointer<DeskController> c = controller_;
    torBusy_ = true;
    emit changed();
    auto running = c->setTor(on);
    const DeskResult<void> done = co_await std::move(running);
    (void)done;  // the state that follows tells how Tor stands
    if (!*alive) co_return;
    torBusy_ = false;
    emit changed();
}

QCoro::Task<void> ReceiveModel::load() {
    if (!controller_ || !controller_->unlocked()) co_return;
    auto alive = alive_;
    QPointer<DeskController> c = controller_;
    const auto http = co_await c->api().httpAddress();
    if (!*alive || !c) co_return;
    if (http) http_ = *http;
    const auto tor = co_await c->api().torAddress();
    if (!*alive || !c) co_return;
    if (tor) tor_ = *tor;
    emit changed();
}

}  // namespace korvo::app::desk::transfer

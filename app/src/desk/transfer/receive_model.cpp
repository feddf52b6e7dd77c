#include "receive_model.hpp"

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

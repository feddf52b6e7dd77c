/*
 * Decides when to put the public-node question and stores the reply. setNode() watches the node
 * and a DeskFallback made for it; a change of either runs consider(), which emits ask() when the
 * decision calls for it. The once-per-run flag lives in the shared onboarding session, so it
 * outlives the model.
 */
#include "fallback_question.hpp"

#include "local_node_controller.hpp"
#include "node_settings.hpp"
#include "onb_parts.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

FallbackQuestionModel::FallbackQuestionModel(QObject* parent) : QObject(parent) {}

bool FallbackQuestionModel::askedThisRun() { return onboarding::OnbSession::shared().fallbackAnswered; }

void FallbackQuestionModel::forgetAsked() { onboarding::OnbSession::shared().fallbackAnswered = false; }

void FallbackQuestionModel::setController(DeskController* c) {
    if (c == controller_) return;
    controller_ = c;
    emit changed();
    setNode(c ? c->api().node : nullptr);
}

void FallbackQuestionModel::setNode(DeskNodeApi* node, DeskClockPtr clock) {
    // The same node returns early, so a different clock passed along with it is ignored.
    if (node == node_) return;
    disconnect(stateWatch_);
    fallback_.reset();
    node_ = node;
    clock_ = std::move(clock);
    if (!node) return;
    fallback_ = std::make_unique<DeskFallback>(*node, clock_);
    connect(fallback_.get(), &DeskFallback::valueChanged, this, &FallbackQuestionModel::consider);
    stateWatch_ = connect(node, &DeskNodeApi::stateChanged, this, &FallbackQuestionModel::consider);
    // Loading starts after both connections are made, so the valueChanged it leads to reaches
    // consider().
    fallback_->load();
}

void FallbackQuestionModel::consider() {
    if (!node_ || !fallback_ || !fallback_->value() || askedThisRun()) return;
    const std::optional<LocalNodeState> state = node_->state();
    if (!state) return;
    const node::FallbackDecision d = node::decideFallback(*state, *fallback_->value());
    if (d.action != node::FallbackAction::ask) return;
    // Marked before it is asked: a dismissed question is not asked again in this run.
    onboarding::OnbSession::shared().fallbackAnswered = true;
    QString address = d.nodeUrl.value_or(QString());
    // The decision's own address wins; the settings' default serves only when that one is absent
    // or empty.
    if (address.isEmpty())
        if (const auto url = node::defaultFallbackNodeUrl()) address = *url;
    if (address.isEmpty()) return;
    address_ = address;
    host_ = nodeHost(address);
    emit changed();
    emit ask(host_);
}

void FallbackQuestionModel::answer(bool usePublic) { answerNow(usePublic); }

QCoro::Task<void> FallbackQuestionModel::answerNow(bool usePublic) {
    // address_ stays empty until consider() has found a node to ask about, so an answer before
    // that stores nothing.
    if (!fallback_ || address_.isEmpty()) co_return;
    FallbackChoice choice;
    choice.consent = usePublic ? node::FallbackConsent::accepted : node::FallbackConsent::declined;
    choice.storedNodeUrl = address_;
    choice.at = clock_->now();
    auto storing = fallback_->set(std::move(choice));
    co_await std::move(storing);
}

}  // namespace korvo::app::desk

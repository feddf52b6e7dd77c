/*
 * Works out what a send would cost and turns the answer into the texts shown beside the amount. An
 * edit or choice goes through replan(), which drops the old plan and starts planTask(); that asks
 * an estimator and stores plan, fee or error in the page object. SendPlanner keeps no figures of
 * its own, so the text getters recompute from the page and the controller's state on each read. A
 * serial number on the page ties an answer to its request. Code that resumes after a co_await must
 * check that its object still lives before it touches the page.
 */
#include "send_plan.hpp"

#include <algorithm>

#include "amount.hpp"
#include "l10n/app_localizations.h"
#include "send_model.hpp"
#include "smart_outputs.hpp"

namespace korvo::app::desk::transfer {

// Presence decides, not the value: a choice of smart = false still overrides a stored true. Stored
// {smallest, true} with only smart = false chosen gives {smallest, false}.
OutputPrefs chosenPrefs(const OutputPrefs& stored, const SendChoice& choice) {
    OutputPrefs p = stored;
    if (choice.strategy) p.strategy = *choice.strategy;
    if (choice.smart) p.smartOutputs = *choice.smart;
    return p;
}

QString advancedSubtitle(const AppLocalizations& l10n, SelectionStrategy shown, bool split) {
    if (shown == SelectionStrategy::all) return split ? l10n.deskSendAdvAll() : l10n.deskSendAdvAllNoSplit();
    return split ? l10n.deskSendAdvSmallest() : l10n.deskSendAdvSmallestNoSplit();
}

// The linear search keeps the order of first appearance, which a map would lose. Outputs A 5,
// unheld 7, B 2, A 3 give A 8, B 2.
std::vector<HeldByDevice> heldByDevice(const std::vector<Output>& outputs) {
    std::vector<HeldByDevice> out;
    for (const auto& o : outputs) {
        if (!o.heldBy) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const HeldByDevice& h) { return h.device == *o.heldBy; });
        if (it == out.end())
            out.push_back(HeldByDevice{*o.heldBy, o.value});
        else
            it->value += o.value;
    }
    return out;
}

DeskTask<SendPlan> WalletEstimator::estimate(std::int64_t amount, TxMethod, SendChoice choice) {
    if (!controller_)
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::locked, &AppLocalizations::deskErrWalletLocked));
    // The coroutine goes on with this local pointer, not the member, and tests it again after the
    // waits for preferences and outputs, since the controller can be destroyed while it is
    // suspended.
    QPointer<DeskController> c = controller_;
    auto reading = c->api().settings.outputPrefs();
    const DeskResult<OutputPrefs> prefs = co_await std::move(reading);
    if (!c) co_return std::unexpected(DeskError::keyed(DeskErrorKind::locked, &AppLocalizations::deskErrWalletLocked));
    // A failed read of the preferences does not fail the estimate: default preferences take their
    // place, and this send's choice still applies over them.
    const OutputPrefs p = chosenPrefs(prefs ? *prefs : OutputPrefs{}, choice);
    // The outputs decide a split; without them the change is not split.
    std::optional<int> unspent;
    // The outputs are read only when a split is possible at all. With splitting off or the
    // strategy "all", unspent stays unset and planSend is told not to split.
    if (p.smartOutputs && p.strategy == SelectionStrategy::smallest) {
        auto listing = c->api().payments.outputs();
        const DeskResult<std::vector<Output>> outputs = co_await std::move(listing);
        if (!c)
            co_return std::unexpected(DeskError::keyed(DeskErrorKind::locked, &AppLocalizations::deskErrWalletLocked));
        // A failed listing also leaves unspent unset, which differs from a count of 0: unset turns
        // the split off, while 0 is passed on with the split still allowed.
        if (outputs)
            unspent = static_cast<int>(std::count_if(
                outputs->begin(), outputs->end(), [](const Output& o) { return o.status == OutputStatus::unspent; }));
    }
    DeskWalletApi* api = &c->api();
    EstimateFor ask = [api, amount](SendOptions o) { return api->payments.estimateSend(amount, o); };
    auto planning = planSend(ask, p.smartOutputs && unspent.has_value(), unspent.value_or(0), p.strategy);
    const DeskResult<SmartSendPlan> plan = co_await std::move(planning);
    if (!plan) co_return std::unexpected(plan.error());
    // Amount and fee come from the estimate that planSend chose, not from the amount argument;
    // summary() later compares that estimate's amount with the typed one.
    co_return SendPlan{plan->chosen.amount, plan->chosen.fee, plan->options, plan->chosen, plan->splitFee()};
}

// The page is also the QObject parent, so it deletes the planner. controller_ binds to the page's
// own pointer by reference and so follows it when the page gets another controller or loses it.
SendPlanner::SendPlanner(SendModel& face) : QObject(&face), face_(face), controller_(face.controller_) {
    // The plan is kept on the page, whose edits plan again: its signal is the page's.
    connect(&face_, &SendModel::changed, this, &SendPlanner::changed);
}

bool SendPlanner::planning() const { return face_.planning_; }
QString SendPlanner::planError() const { return face_.planError_; }
bool SendPlanner::maxRunning() const { return face_.maxRunning_; }
bool SendPlanner::sendAll() const { return face_.sendAll_; }

// Nobody waits for the task: the empty continuation drops its end, and the task's own check of
// self covers a planner deleted meanwhile.
void SendPlanner::reloadPrefs() {
    loadPrefsTask().then([] {});
}

QCoro::Task<void> SendPlanner::loadPrefsTask() {
    if (!controller_) co_return;
    QPointer<SendPlanner> self(this);
    auto reading = controller_->api().settings.outputPrefs();
    const DeskResult<OutputPrefs> prefs = co_await std::move(reading);
    if (!self) co_return;
    // Unreadable preferences leave the defaults shown (smallest, split on).
    if (prefs && face_.prefs_ != *prefs) {
        face_.prefs_ = *prefs;
        // Strategy and split feed the estimate, so a plan held or on its way under the old
        // preferences is asked again. The new preferences must be stored first, because replan()
        // starts the next estimate at once.
        if (face_.plan_ || face_.planning_) replan();
        emit face_.changed();
    }
}

QCoro::Task<void> SendPlanner::loadHeldTask() {
    if (!controller_) co_return;
    QPointer<SendPlanner> self(this);
    auto listing = controller_->api().payments.outputs();
    const DeskResult<std::vector<Output>> outputs = co_await std::move(listing);
    if (!self) co_return;
    // Unreadable outputs hold nothing here: the error stays the plain one.
    auto held = outputs ? heldByDevice(*outputs) : std::vector<HeldByDevice>{};
    // An unchanged list emits nothing, so repeated loads do not make every bound text read again.
    if (held == face_.held_) co_return;
    face_.held_ = std::move(held);
    emit face_.changed();
}

bool SendPlanner::advancedShown() const {
    return controller_ && controller_->state().settings.advanced.has(platform::AdvancedFeature::sendOptions);
}

bool SendPlanner::outputsShown() const {
    return controller_ && controller_->state().settings.advanced.has(platform::AdvancedFeature::outputs);
}

// The order matters: Max wins over this send's choice, which wins over the stored preference. With
// Max on and "smallest" chosen, the result is still "all".
SelectionStrategy SendPlanner::strategyInEffect() const {
    if (face_.sendAll_) return SelectionStrategy::all;
    if (face_.choice_.strategy) return *face_.choice_.strategy;
    return face_.prefs_ ? face_.prefs_->strategy : SelectionStrategy::smallest;
}

QString SendPlanner::defaultStrategy() const {
    return selectionStrategyName(face_.prefs_ ? face_.prefs_->strategy : SelectionStrategy::smallest);
}

// Max plays no part here: the switch keeps showing the choice or the preference even while
// everything is sent.
bool SendPlanner::split() const {
    if (face_.choice_.smart) return *face_.choice_.smart;
    return face_.prefs_ ? face_.prefs_->smartOutputs : true;
}

QString SendPlanner::advancedSubtitleText() const {
    return advancedSubtitle(face_.l10n(), strategyInEffect(), split());
}

void SendPlanner::chooseStrategy(const QString& name) {
    // Sending everything always spends every output: the rows are off then.
    if (face_.sendAll_) return;
    std::optional<SelectionStrategy> chosen;
    // The name is matched against the two known strategies; any other text leaves chosen empty and
    // the call does nothing.
    for (auto s : {SelectionStrategy::smallest, SelectionStrategy::all})
        if (name == selectionStrategyName(s)) chosen = s;
    // The comparison is with this send's choice, not the strategy in effect. Picking "smallest"
    // while the stored default is already "smallest" is therefore recorded, and later changes to
    // the preference no longer move it.
    if (!chosen || face_.choice_.strategy == chosen) return;
    face_.choice_.strategy = chosen;
    replan();
    emit face_.changed();
}

void SendPlanner::chooseSplit(bool on) {
    // An unset choice equals neither true nor false, so the first call always records a value,
    // even the one already shown.
    if (face_.choice_.smart == on) return;
    face_.choice_.smart = on;
    // Max's plan comes from estimateMax(), which takes no split choice, so it is kept. The choice
    // itself is still stored for when Max ends.
    if (!face_.sendAll_) replan();
    emit face_.changed();
}

QString SendPlanner::feeText() const {
    return face_.fee_ ? localDecimal(displayMura(*face_.fee_), face_.l10n()) : QString();
}

// An estimator set on the page takes precedence. Otherwise each call builds a fresh one that the
// caller alone owns, so it has to be held for as long as its estimate runs.
std::shared_ptr<SendEstimator> SendPlanner::estimator() const {
    if (face_.estimator_) return face_.estimator_;
    return std::make_shared<WalletEstimator>(controller_);
}

void SendPlanner::replan() {
    // Raised even when no new request follows: after the amount is emptied, an answer still on its
    // way must not bring a plan back. With a new request the serial rises twice, say 4 to 6, and
    // an answer carrying 4 is dropped.
    ++face_.planSerial_;
    face_.plan_.reset();
    face_.fee_.reset();
    face_.planError_.clear();
    face_.planShort_ = false;
    face_.planning_ = false;
    // Without an amount or a controller nothing is emitted here, so callers emit the page's
    // changed() themselves.
    if (face_.parsedAmount() && controller_) planTask().then([] {});
}

QCoro::Task<void> SendPlanner::planTask() {
    const auto amount = face_.parsedAmount();
    if (!amount || !controller_) co_return;
    const quint64 serial = ++face_.planSerial_;
    face_.planning_ = true;
    emit face_.changed();
    QPointer<SendPlanner> self(this);
    // This local keeps the estimator alive across the wait; for one built on the fly it is the
    // sole owner, and the running estimate uses its members.
    auto estimator = this->estimator();
    auto estimating = estimator->estimate(*amount, face_.method_, face_.choice_);
    const DeskResult<SendPlan> r = co_await std::move(estimating);
    // A later amount, method or balance asked again meanwhile: this answer is stale.
    if (!self || serial != face_.planSerial_) co_return;
    face_.planning_ = false;
    if (r) {
        face_.plan_ = *r;
        face_.fee_ = r->fee;
        face_.planError_.clear();
        face_.planShort_ = false;
    } else {
        face_.plan_.reset();
        face_.fee_.reset();
        face_.planError_ = r.error().text(face_.l10n());
        // The kind of error is kept beside its text, so a lack of funds can be told from other
        // failures without reading translated words.
        face_.planShort_ = r.error().kind == DeskErrorKind::insufficientFunds;
    }
    emit face_.changed();
}

QString SendPlanner::totalText() const {
    if (!face_.plan_) return {};
    return localDecimal(displayMura(face_.plan_->amount + face_.plan_->fee), face_.l10n());
}

QString SendPlanner::spendableAfterText() const {
    if (!face_.plan_ || !controller_ || !controller_->state().balance) return {};
    // A locked figure below 1 counts as absent, and amount plus fee stand in for it. With 100
    // spendable, amount 30 and fee 1, a locked figure of 40 leaves 60, and one of 0 leaves 69.
    const std::int64_t locked =
        face_.plan_->estimate.locked >= 1 ? face_.plan_->estimate.locked : face_.plan_->amount + face_.plan_->fee;
    // The balance is read now and the plan was made earlier, so the difference can fall below
    // zero; it is then shown as 0.
    return localDecimal(displayMura(std::max<std::int64_t>(0, controller_->state().balance->spendable - locked)),
                        face_.l10n());
}

QString SendPlanner::reviewStrategy() const {
    const auto& draft = face_.review_.draft();
    if (!draft) return {};
    // Read from the draft's options, not the page's current choice, so the text describes the send
    // under review.
    const SelectionStrategy shown = draft->options.sendAll ? SelectionStrategy::all : SelectionStrategy::smallest;
    const SelectionStrategy stored = face_.prefs_ ? face_.prefs_->strategy : SelectionStrategy::smallest;
    if (shown == stored) return {};
    const auto& t = face_.l10n();
    return t.deskSendFactStrategyValue(shown == SelectionStrategy::all ? t.deskSendStrategyAll()
                                                                       : t.deskSendStrategySmallest());
}

// Returns the plan without storing it on the page. Nothing after the waits touches the planner,
// which is why no self check is needed. While Max is on, the amount argument is ignored and the
// wallet is asked again for the largest amount.
QCoro::Task<DeskResult<SendPlan>> SendPlanner::reviewPlan(std::int64_t amount, TxMethod method) {
    if (face_.sendAll_ && controller_) {
        auto estimating = controller_->api().payments.estimateMax();
        const DeskResult<SendEstimate> e = co_await std::move(estimating);
        if (!e) co_return std::unexpected(e.error());
        co_return SendPlan{e->amount, e->fee, SendOptions{true, 1}, *e, 0};
    }
    auto estimator = this->estimator();
    auto estimating = estimator->estimate(amount, method, face_.choice_);
    co_return co_await std::move(estimating);
}

QString SendPlanner::availableText() const {
    // A missing balance is tested before the hide setting, so the mask appears only when there is
    // a figure to hide.
    if (!controller_ || !controller_->state().balance) return face_.l10n().deskSendAvailableNone();
    if (controller_->state().settings.hideAmounts) return face_.l10n().deskSendAvailable(QStringLiteral("••••••"));
    return face_.l10n().deskSendAvailable(
        localDecimal(displayMura(controller_->state().balance->spendable), face_.l10n()));
}

void SendPlanner::sendAllNow() {
    sendAllTask().then([] {});
}

QCoro::Task<void> SendPlanner::sendAllTask() {
    // maxRunning_ is set before the wait below and turns away a second press while the first is
    // unanswered.
    if (face_.maxRunning_ || !controller_ || !controller_->state().balance) co_return;
    const std::int64_t spendable = controller_->state().balance->spendable;
    face_.maxRunning_ = true;
    face_.amountOverride_ = nullptr;
    emit face_.changed();
    QPointer<SendPlanner> self(this);
    // Three outcomes are told apart: empty means the wallet was not asked because nothing is
    // spendable, an error means it failed, and a value is its answer. The first two only set
    // amountOverride_, so an earlier amount and plan stay.
    std::optional<DeskResult<SendEstimate>> estimate;
    if (spendable >= 1) {
        auto estimating = controller_->api().payments.estimateMax();
        estimate = co_await std::move(estimating);
        if (!self) co_return;
    }
    face_.maxRunning_ = false;
    if (estimate && !*estimate) {
        face_.amountOverride_ = &AppLocalizations::deskSendAllFailed;
    } else if (!estimate || (*estimate)->amount < 1) {
        face_.amountOverride_ = &AppLocalizations::deskSendNothingSpendable;
    } else {
        const SendEstimate& e = **estimate;
        ++face_.planSerial_;  // a plan on its way is for another amount
        face_.planning_ = false;
        face_.planError_.clear();
        face_.planShort_ = false;  // an earlier amount's shortfall is not Max's
        face_.sendAll_ = true;
        face_.amountEdited_ = true;
        face_.fee_ = e.fee;
        face_.plan_ = SendPlan{e.amount, e.fee, SendOptions{true, 1}, e, 0};
        // This text has to parse back to exactly e.amount, or summary() finds a plan for another
        // amount and returns nothing.
        face_.amount_ = localDecimal(formatMura(e.amount), face_.l10n());
        face_.outcome_.clearFailure();
    }
    emit face_.changed();
}

// ---------------------------------------------------------------- the summary

SelectionStrategy SendPlanner::storedStrategy() const {
    return face_.prefs_ ? face_.prefs_->strategy : SelectionStrategy::smallest;
}

int SendPlanner::minConfirmations() const {
    // Until a balance is loaded the count falls back to 6.
    if (controller_ && controller_->state().balance)
        return static_cast<int>(controller_->state().balance->minConfirmations);
    return 6;
}

std::optional<SendSummary> SendPlanner::summary() const {
    const auto amount = face_.parsedAmount();
    // The texts built on this go blank rather than mix two sends: with 50 typed and a plan whose
    // estimate is for 40, there is no summary.
    if (!face_.plan_ || !amount || *amount < 1 || face_.plan_->estimate.amount != *amount) return std::nullopt;
    if (!controller_ || !controller_->state().balance) return std::nullopt;
    const Balance& b = *controller_->state().balance;
    return SendSummary::of(face_.plan_->estimate, b.spendable);
}

bool SendPlanner::overSpendable() const {
    const auto amount = face_.parsedAmount();
    if (!amount || *amount < 1 || !controller_ || !controller_->state().balance) return false;
    // Needs no plan: an unknown fee counts as 0. With 100 spendable and 100 typed this is false at
    // first and turns true once a fee of 1 arrives.
    return controller_->state().balance->spendable < *amount + face_.fee_.value_or(0);
}

QString SendPlanner::amountText() const {
    const auto amount = face_.parsedAmount();
    return amount && *amount >= 1 ? localDecimal(displayMura(*amount), face_.l10n()) : QString();
}

QString SendPlanner::balanceAfterText() const {
    const auto s = summary();
    return s && !overSpendable() ? localDecimal(displayMura(s->balanceAfter), face_.l10n()) : QString();
}

QString SendPlanner::lockCaptionText() const {
    const auto s = summary();
    // lockCaption returns a pair: the text used here, and the flag that lockedAll() reads.
    return s && !overSpendable() ? transfer::lockCaption(face_.l10n(), *s, minConfirmations()).first : QString();
}

bool SendPlanner::lockedAll() const {
    const auto s = summary();
    return s && !overSpendable() && transfer::lockCaption(face_.l10n(), *s, minConfirmations()).second;
}

QString SendPlanner::splitLineText() const {
    const auto s = summary();
    if (!s || overSpendable()) return {};
    // plan_ can be read without a test, since summary() returns a value only when there is a plan.
    return transfer::splitLine(face_.l10n(), *s, face_.plan_->splitFee).value_or(QString());
}

QString SendPlanner::splitWhyText() const {
    const auto s = summary();
    return s && s->changeOutputs >= 2 ? transfer::splitWhy(face_.l10n(), *s) : QString();
}

QString SendPlanner::strategyLineText() const {
    const auto s = summary();
    if (!s || overSpendable()) return {};
    return transfer::strategyLine(face_.l10n(), *s, strategyInEffect(), storedStrategy()).value_or(QString());
}

bool SendPlanner::updating() const {
    return controller_ && controller_->state().status && controller_->state().status->restoreScan.has_value();
}

std::optional<SendSummary> SendPlanner::reviewSummary() const {
    const auto& draft = face_.review_.draft();
    if (!draft || !controller_ || !controller_->state().balance) return std::nullopt;
    const Balance& b = *controller_->state().balance;
    // A copy is changed, so the draft under review keeps its own estimate.
    SendEstimate e = draft->estimate;
    // A plan without the wallet's figures still locks its amount and fee.
    e.amount = draft->amount;
    e.fee = draft->fee;
    return SendSummary::of(e, b.spendable);
}

QString SendPlanner::reviewLocksText() const {
    const auto s = reviewSummary();
    if (!s) return {};
    const SelectionStrategy shown =
        face_.review_.draft()->options.sendAll ? SelectionStrategy::all : SelectionStrategy::smallest;
    return transfer::reviewLocks(face_.l10n(), *s, shown, minConfirmations());
}

QString SendPlanner::reviewNote() const {
    const auto s = reviewSummary();
    if (!s) return {};
    const SelectionStrategy shown =
        face_.review_.draft()->options.sendAll ? SelectionStrategy::all : SelectionStrategy::smallest;
    return reviewOutputLines(face_.l10n(), *s, minConfirmations(), storedStrategy(), face_.review_.draft()->splitFee,
                             shown)
        .second.value_or(QString());
}

// ---------------------------------------------------------------- suggestions and the picked contact

}  // namespace korvo::app::desk::transfer

// The demonstration's sends to itself: a split of its largest spendable
// output and a consolidate of all of them, over the canned outputs, with the
// facade's refusals.
#include "demo_payments.hpp"

#include "l10n/app_localizations.h"

#include <algorithm>

#include "mock_desk_wallet.hpp"
#include "send_checks.hpp"

namespace korvo::app::desk {

namespace {
// An output can be spent only while it is unspent and held by no linked device. Both estimates and
// both sends choose their outputs through this one test, so changing it changes what is quoted and
// what is sent together.
bool spendableOutput(const Output& o) { return o.status == OutputStatus::unspent && !o.heldBy; }
}  // namespace

DeskTask<wallet::SendEstimate> DemoPayments::estimateSplit(int outputs) {
    co_await run_.wait(0.5);
    if (outputs < 2) co_return std::unexpected(DeskError::of(sendTexts::tooFewOutputs));
    run_.ledger.ensureOutputs();
    // The list has to stay in a local, because `largest` points into it and is still read after
    // the loop.
    const auto list = run_.counted();
    const Output* largest = nullptr;
    for (const Output& o : list)
        if (spendableOutput(o) && (!largest || o.value > largest->value)) largest = &o;
    // An output worth exactly the fee is refused too, since nothing would be left to split. Having
    // no spendable output at all gets the same answer.
    if (!largest || largest->value <= MockDeskWallet::kSendFee) {
        DeskError e = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNotEnoughFunds);
        e.kind = DeskErrorKind::insufficientFunds;
        co_return std::unexpected(e);
    }
    // A split spends its single input whole, so the full value is locked and not just the part
    // that moves.
    co_return wallet::SendEstimate{MockDeskWallet::kSendFee, 1, largest->value};
}

DeskTask<wallet::SendEstimate> DemoPayments::estimateConsolidate() {
    co_await run_.wait(0.5);
    run_.ledger.ensureOutputs();
    wallet::SendEstimate e{MockDeskWallet::kSendFee, 0, 0};
    for (const Output& o : run_.counted())
        if (spendableOutput(o)) {
            ++e.inputs;
            e.locked += o.value;
        }
    // One output alone has nothing to be merged with, so at least two must be spendable.
    if (e.inputs < 2) {
        DeskError err = DeskError::of(sendTexts::nothingToConsolidate);
        err.kind = DeskErrorKind::nothingToConsolidate;
        co_return std::unexpected(err);
    }
    co_return e;
}

// Replaces the outputs named in `spent` by `outputs` new ones worth their sum less one fee, and
// books a single transaction for it. `outputs` must be at least 1 because it divides the value: a
// split passes 2 or more, checked by its estimate, and a consolidate passes 1.
DeskTask<wallet::SelfSend> DemoPayments::selfSendOf(std::vector<QString> spent, int outputs) {
    run_.ledger.ensureOutputs();
    std::int64_t value = 0;
    // The predicate also adds up the value, so the sum covers exactly the outputs that are erased.
    std::erase_if(*run_.ledger.outputs, [&](const Output& o) {
        if (std::find(spent.begin(), spent.end(), o.commitment) == spent.end()) return false;
        value += o.value;
        return true;
    });
    const std::int64_t moved = value - MockDeskWallet::kSendFee;
    for (int i = 0; i < outputs; ++i) {
        Output o;
        // nextId is raised only further down, so the new outputs share one base: with nextId 12
        // they are numbered 220, 221 and on, and the next id starts at 230.
        o.commitment = MockDeskWallet::cannedCommitment(100 + static_cast<int>(run_.ledger.nextId) * 10 + i);
        // The first output takes the remainder, so no unit is lost: 100 over 3 outputs gives 34,
        // 33 and 33.
        o.value = moved / outputs + (i == 0 ? moved % outputs : 0);
        o.status = OutputStatus::unconfirmed;
        o.confirmationsNeeded = run_.minConfirmations;
        o.categoryKnown = true;
        run_.ledger.outputs->push_back(o);
    }
    run_.ledger.ensureTransactions();
    Tx t;
    t.fallbackId = run_.ledger.nextId++;
    t.direction = TxDirection::sent;
    t.state = TxState::posted;
    t.selfSend = true;
    t.amount = moved;
    t.fee = MockDeskWallet::kSendFee;
    t.time = run_.clock->now();
    t.confirmationsNeeded = run_.minConfirmations;
    // New transactions go to the front. The search for the newest file payment in the slates
    // depends on this order.
    run_.ledger.transactions->insert(run_.ledger.transactions->begin(), t);
    // Emitted once outputs and transactions are both in place, so a listener that reads the ledger
    // finds them in step.
    emit run_.events.changes();
    co_return wallet::SelfSend{moved, outputs};
}

DeskTask<wallet::SelfSend> DemoPayments::splitOutputs(int outputs) {
    // The estimate doubles as the check, and its refusal is passed on unchanged. A split therefore
    // waits 2.5 steps in all, 0.5 in the estimate and 2 here.
    auto estimating = estimateSplit(outputs);
    auto estimate = co_await estimating;
    if (!estimate) co_return std::unexpected(estimate.error());
    co_await run_.wait(2);
    const auto list = run_.counted();
    const Output* largest = nullptr;
    for (const Output& o : list)
        if (spendableOutput(o) && (!largest || o.value > largest->value)) largest = &o;
    std::vector<QString> spent{largest->commitment};
    auto sending = selfSendOf(std::move(spent), outputs);
    co_return co_await sending;
}

DeskTask<wallet::SelfSend> DemoPayments::consolidateOutputs() {
    auto estimating = estimateConsolidate();
    auto estimate = co_await estimating;
    if (!estimate) co_return std::unexpected(estimate.error());
    co_await run_.wait(2);
    // The commitments are gathered after the wait, so the send takes the outputs spendable at that
    // moment and not a list from the estimate.
    std::vector<QString> spent;
    for (const Output& o : run_.counted())
        if (spendableOutput(o)) spent.push_back(o.commitment);
    auto sending = selfSendOf(std::move(spent), 1);
    co_return co_await sending;
}

}  // namespace korvo::app::desk

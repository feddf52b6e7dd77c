// The demonstration's sends to itself: a split of its largest spendable
// output and a consolidate of all of them, over the canned outputs, with the
// facade's refusals.
#include <algorithm>

#include "mock_desk_wallet.hpp"
#include "send_checks.hpp"

namespace korvo::app::desk {

namespace {
// An output can be spent only when it is unspent and no linked device holds it. The estimates and
// the sends share this test, so the coins quoted are picked by the same rule as the coins spent.
bool spendableOutput(const Output& o) { return o.status == OutputStatus::unspent && !o.heldBy; }
}  // namespace

// Quotes a split without changing any output. A split always takes one input, the largest
// spendable output, so the estimate reports that single input and locks its full value.
DeskTask<wallet::SendEstimate> MockDeskWallet::estimateSplit(int outputs) {
    co_await wait(0.5);
    // One output would only move the coin, so two is the smallest split. The check comes before
    // the outputs are looked at, so a bad count is reported even when the wallet has no funds.
    if (outputs < 2) co_return std::unexpected(DeskError::of(sendTexts::tooFewOutputs));
    ledger_.ensureOutputs();
    const auto list = counted();
    const Output* largest = nullptr;
    // The comparison is strict, so among equal values the first in the list wins. The pointer
    // refers into list, which has to stay alive and unchanged while largest is used.
    for (const Output& o : list)
        if (spendableOutput(o) && (!largest || o.value > largest->value)) largest = &o;
    // A coin worth exactly the fee is refused too, since nothing would be left to divide.
    if (!largest || largest->value <= kSendFee) {
        DeskError e = DeskError::of(QStringLiteral("Not enough MURA"));
        e.kind = DeskErrorKind::insufficientFunds;
        co_return std::unexpected(e);
    }
    co_return wallet::SendEstimate{kSendFee, 1, largest->value};
}

DeskTask<wallet::SendEstimate> MockDeskWallet::estimateConsolidate() {
    co_await wait(0.5);
    ledger_.ensureOutputs();
    wallet::SendEstimate e{kSendFee, 0, 0};
    for (const Output& o : counted())
        if (spendableOutput(o)) {
            ++e.inputs;
            e.locked += o.value;
        }
    // A single output has nothing to be merged with, so at least two inputs are required.
    if (e.inputs < 2) {
        DeskError err = DeskError::of(sendTexts::nothingToConsolidate);
        err.kind = DeskErrorKind::nothingToConsolidate;
        co_return std::unexpected(err);
    }
    co_return e;
}

// Shared last step of split and consolidate: takes the spent commitments out of the ledger, adds
// the new outputs, and records one transaction. The count must be at least 1, because the moved
// value is divided by it; the callers pass 1 or a count already checked to be 2 or more.
DeskTask<wallet::SelfSend> MockDeskWallet::selfSendOf(std::vector<QString> spent, int outputs) {
    ledger_.ensureOutputs();
    std::int64_t value = 0;
    // The value is summed while erasing, from the ledger's own records, so a commitment that is
    // not found adds nothing.
    std::erase_if(*ledger_.outputs, [&](const Output& o) {
        if (std::find(spent.begin(), spent.end(), o.commitment) == spent.end()) return false;
        value += o.value;
        return true;
    });
    const std::int64_t moved = value - kSendFee;
    for (int i = 0; i < outputs; ++i) {
        Output o;
        // The number is built from the id the transaction below will take, so this loop must run
        // before nextId is advanced. With nextId 40 the outputs get 500, 501 and so on.
        o.commitment = cannedCommitment(100 + static_cast<int>(ledger_.nextId) * 10 + i);
        // The first output takes the remainder, so the parts add up to the moved value exactly: 10
        // over 3 outputs gives 4, 3 and 3.
        o.value = moved / outputs + (i == 0 ? moved % outputs : 0);
        o.status = OutputStatus::unconfirmed;
        o.confirmationsNeeded = minConfirmations_;
        o.categoryKnown = true;
        ledger_.outputs->push_back(o);
    }
    ledger_.ensureTransactions();
    Tx t;
    t.fallbackId = ledger_.nextId++;
    t.direction = TxDirection::sent;
    t.state = TxState::posted;
    t.selfSend = true;
    t.amount = moved;
    t.fee = kSendFee;
    t.time = clock_->now();
    t.confirmationsNeeded = minConfirmations_;
    // New transactions go to the front of the list.
    ledger_.transactions->insert(ledger_.transactions->begin(), t);
    // Sent only after both outputs and transactions are updated, so a listener that reads back
    // sees the two in step.
    emit changes();
    co_return wallet::SelfSend{moved, outputs};
}

// Runs the estimate first for its refusals, then picks the coin again from the current outputs by
// the same rule and hands it over by commitment.
DeskTask<wallet::SelfSend> MockDeskWallet::splitOutputs(int outputs) {
    auto estimating = estimateSplit(outputs);
    auto estimate = co_await estimating;
    if (!estimate) co_return std::unexpected(estimate.error());
    co_await wait(2);
    const auto list = counted();
    const Output* largest = nullptr;
    for (const Output& o : list)
        if (spendableOutput(o) && (!largest || o.value > largest->value)) largest = &o;
    std::vector<QString> spent{largest->commitment};
    auto sending = selfSendOf(std::move(spent), outputs);
    co_return co_await sending;
}

DeskTask<wallet::SelfSend> MockDeskWallet::consolidateOutputs() {
    auto estimating = estimateConsolidate();
    auto estimate = co_await estimating;
    if (!estimate) co_return std::unexpected(estimate.error());
    co_await wait(2);
    std::vector<QString> spent;
    for (const Output& o : counted())
        if (spendableOutput(o)) spent.push_back(o.commitment);
    auto sending = selfSendOf(std::move(spent), 1);
    co_return co_await sending;
}

}  // namespace korvo::app::desk

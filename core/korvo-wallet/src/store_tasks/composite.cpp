// Composite writes: an invoice payment with its parked invoice, the two
// halves of a self-send, invoice links, and the invite key slots.
#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/wallet/db_tasks/invite.hpp"
#include "korvo/wallet/db_tasks/invoice.hpp"
#include "korvo/wallet/db_tasks/self_send.hpp"
#include "korvo/wallet/step_frame.hpp"

namespace korvo::wallet::db_tasks {

using errors::lift;

namespace {
using detail::write;
}  // namespace

// The clock is read once, before the write, and pay works in the same write as the invoice
// bookkeeping below. That bookkeeping comes second because set_counterparty needs the tx_id that
// pay returns.
Result<PaidInvoice> pay_invoice(const WalletEnv& env, const SlateId& invoice, const std::optional<std::string>& sender,
                                const PayStep& pay) {
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> Result<PaidInvoice> {
        auto paid = pay(s, now);
        if (!paid) return paid;
        // Without a sender the payment stands alone: neither the parked invoice nor the
        // counterparty is touched.
        if (sender) {
            auto set = lift(store::extra::set_pending_invoice_status(s, invoice, store::PendingInvoiceStatus::Paid));
            if (!set) return std::unexpected(set.error());
            if (auto r = lift(s.set_counterparty(paid->tx_id, *sender)); !r) return std::unexpected(r.error());
        }
        return paid;
    });
}

// Each step feeds the next: receive takes what build returned, and finalize takes both results.
// The first failure ends the chain and is tagged with its stage, so the caller can tell which step
// refused.
std::expected<TxId, SelfSendError> self_send(const WalletEnv& env, const SelfSendSteps& steps) {
    const Timestamp now = env.clock->now();
    return in_store_transaction(env, true, [&](store::StoreTx& s) -> std::expected<TxId, SelfSendError> {
        auto sent = steps.build(s, now);
        if (!sent) return std::unexpected(SelfSendError{SelfSendStage::Building, sent.error()});
        auto answer = steps.receive(s, *sent, now);
        if (!answer) return std::unexpected(SelfSendError{SelfSendStage::Receiving, answer.error()});
        auto done = steps.finalize(s, *sent, *answer, now);
        if (!done) return std::unexpected(SelfSendError{SelfSendStage::Finalizing, done.error()});
        return *done;
    });
}

Result<void> link_issued_invoice(const WalletEnv& env, const SlateId& slate, const store::ContactId& contact,
                                 TxId tx_id) {
    return write(env, [&](store::StoreTx& s) -> Result<void> {
        // A slate another contact already holds keeps that link; the
        // transaction is this contact's all the same.
        auto holder = lift(store::extra::contact_of_slate(s, slate));
        if (!holder) return std::unexpected(holder.error());
        // The test above is for a failed lookup; this one is for a lookup that worked and found no
        // holder.
        if (!*holder) {
            if (auto r = lift(store::extra::link_slate_contact(s, slate, contact)); !r) return r;
        }
        return lift(store::extra::link_transaction_contact(s, tx_id, contact));
    });
}

// Slots are 600 seconds long, the current one first. At t = 1250 the slot is 2 and the result is
// {2, 1}. Below 600 it is {0} alone, since slot - 1 would wrap around in unsigned arithmetic. A
// negative time gives no slots.
std::vector<std::uint64_t> invite_slots(std::int64_t t) {
    if (t < 0) return {};
    const auto slot = static_cast<std::uint64_t>(t) / 600;
    if (slot == 0) return {0};
    return {slot, slot - 1};
}

// Keys come back in the order of invite_slots, current slot first. A negative t succeeds with an
// empty list and never calls stretch, while one failed stretch fails the whole call.
Result<std::vector<InviteKey>> derive_invite_keys(std::int64_t t,
                                                  const std::function<Result<InviteKey>(std::uint64_t slot)>& stretch) {
    std::vector<InviteKey> keys;
    for (auto slot : invite_slots(t)) {
        auto k = stretch(slot);
        if (!k) return std::unexpected(k.error());  // keys drawn so far wipe themselves
        keys.push_back(*k);
    }
    return keys;
}

}  // namespace korvo::wallet::db_tasks

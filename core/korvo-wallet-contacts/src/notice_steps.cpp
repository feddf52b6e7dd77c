/*
 * Applies a contact's notice to the store within one write transaction. The kind of notice picks a
 * function, which looks for a transaction or parked invoice tied to this contact, checks its
 * state, and reports a mode with the ids the caller needs. NoMatch means that nothing fitting was
 * found, while Unchanged means that the transaction was found but the notice has nothing to add.
 * Store errors are returned from inside the transaction. Events and the cancelling of a payment
 * are left to the caller.
 */
#include "notice_steps.hpp"

#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/wallet/contact_invoices.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/tx_kernels.hpp"

namespace korvo::wallet_contacts::detail {

namespace dt = wallet::db_tasks;
using wallet::inbox::NoticeMode;
using NK = wallet::murabox_notice::RelayNoticeKind;

namespace {

template <typename T>
using R = dt::WalletResult<T>;

using wallet::errors::lift;

/// This wallet's transaction of the slate in the direction, when it is
/// linked to the contact and its slate is stored at the stage.
R<std::optional<store::TxRecord>> linked(store::StoreTx& s, const store::SlateId& slate, store::TxDirection direction,
                                         store::SlateStage stage, const store::ContactId& contact) {
    using Out = std::optional<store::TxRecord>;
    auto tx = lift(s.find_transaction_by_slate(slate, direction));
    if (!tx) return std::unexpected(tx.error());
    if (!*tx) return Out{};
    auto of_tx = lift(store::extra::contact_of_transaction(s, (*tx)->id));
    if (!of_tx) return std::unexpected(of_tx.error());
    auto of_slate = lift(store::extra::contact_of_slate(s, slate));
    if (!of_slate) return std::unexpected(of_slate.error());
    // A slate linked to another contact settles it: there is no match, even if the transaction
    // itself is linked to this one.
    if (*of_slate && **of_slate != contact) return Out{};
    // One of the two links is enough. With no link on the transaction and this contact on the
    // slate it matches; with neither link it does not.
    if (*of_tx != std::optional<store::ContactId>(contact) && *of_slate != std::optional<store::ContactId>(contact))
        return Out{};
    // Only the presence of a slate at this stage counts here; its content is not read.
    auto row = lift(s.get_slate(slate, stage));
    if (!row) return std::unexpected(row.error());
    if (!*row) return Out{};
    return Out(**tx);
}

NoticeApplied outcome(NoticeMode m, std::optional<wallet::TxId> tx = std::nullopt) {
    return NoticeApplied{m, tx, std::nullopt};
}

// Looks for an invoice of this wallet: an incoming transaction with a slate at I1. It writes
// nothing, so a repeated notice gives InvoiceDeclined again for as long as the state is Received.
R<NoticeApplied> declined(store::StoreTx& s, const wallet::murabox_notice::RelayNotice& n, const store::ContactId& c) {
    auto found = linked(s, n.slate_id, store::TxDirection::Incoming, store::SlateStage::I1, c);
    if (!found) return std::unexpected(found.error());
    if (!*found) return outcome(NoticeMode::NoMatch);
    return outcome((*found)->state == store::TxStatus::Received ? NoticeMode::InvoiceDeclined : NoticeMode::Unchanged,
                   (*found)->id);
}

// Covers two cases in order: an invoice still parked and unpaid, which is deleted along with its
// note, and one this wallet has answered, whose payment is reported for cancelling.
R<NoticeApplied> withdrawn(store::StoreTx& s, const wallet::murabox_notice::RelayNotice& n, const store::ContactId& c) {
    // Only the invoice this contact sent may be withdrawn by it.
    auto parked = lift(store::extra::get_pending_invoice(s, n.slate_id));
    if (!parked) return std::unexpected(parked.error());
    // A parked invoice from another sender, or one already Paid, is left alone, and the search
    // goes on among the transactions.
    if (*parked && (*parked)->row.sender_key == dt::contact_sender_key(c) &&
        (*parked)->row.status != store::PendingInvoiceStatus::Paid) {
        if (auto d = lift(store::extra::delete_pending_invoice(s, n.slate_id)); !d) return std::unexpected(d.error());
        if (auto d = lift(s.delete_setting(dt::invoice_note_key(n.slate_id))); !d) return std::unexpected(d.error());
        return outcome(NoticeMode::InvoiceWithdrawn);
    }
    auto found = linked(s, n.slate_id, store::TxDirection::Outgoing, store::SlateStage::I2, c);
    if (!found) return std::unexpected(found.error());
    if (!*found) return outcome(NoticeMode::NoMatch);
    if ((*found)->state != store::TxStatus::Sent) return outcome(NoticeMode::Unchanged, (*found)->id);
    // The id is given twice: as the transaction the notice is about and as the payment to cancel.
    // The payment is not changed here.
    return NoticeApplied{NoticeMode::InvoiceWithdrawn, (*found)->id, (*found)->id};
}

// Tries a paid invoice first (outgoing, I2), then a received payment (incoming, S2). In both cases
// the excess in the notice must equal that of the kernel this wallet holds, so the slate id alone
// does not prove the posting.
R<NoticeApplied> posted(store::StoreTx& s, const wallet::murabox_notice::RelayNotice& n, const store::ContactId& c,
                        const store::Timestamp& now) {
    if (!n.excess) return outcome(NoticeMode::NoMatch);
    auto paid = linked(s, n.slate_id, store::TxDirection::Outgoing, store::SlateStage::I2, c);
    if (!paid) return std::unexpected(paid.error());
    if (*paid) {
        auto kernel = lift(wallet::tx_kernels::final_slate_kernel(s, n.slate_id));
        if (!kernel) return std::unexpected(kernel.error());
        if (!*kernel || (*kernel)->excess != *n.excess) return outcome(NoticeMode::NoMatch);
        // Nothing is written for a paid invoice, so the same notice gives InvoicePosted each time.
        return outcome(NoticeMode::InvoicePosted, (*paid)->id);
    }
    auto found = linked(s, n.slate_id, store::TxDirection::Incoming, store::SlateStage::S2, c);
    if (!found) return std::unexpected(found.error());
    if (!*found) return outcome(NoticeMode::NoMatch);
    auto kernel = lift(wallet::tx_kernels::transaction_kernel(s, **found));
    if (!kernel) return std::unexpected(kernel.error());
    if (!*kernel || (*kernel)->excess != *n.excess) return outcome(NoticeMode::NoMatch);
    auto marks = lift(s.get_tx_marks((*found)->id));
    if (!marks) return std::unexpected(marks.error());
    // The mark is set once. If a first notice sets it at second 100, one at second 160 finds it
    // present, returns Unchanged and leaves 100 in place.
    if ((*found)->state != store::TxStatus::Received || marks->sender_posted_at)
        return outcome(NoticeMode::Unchanged, (*found)->id);
    // The marks are read, changed in one field and written back whole, so the other marks are
    // kept.
    marks->sender_posted_at = now;
    if (auto w = lift(s.put_tx_marks((*found)->id, *marks)); !w) return std::unexpected(w.error());
    return outcome(NoticeMode::PaymentPosted, (*found)->id);
}

// Records only that the sender says the payment is cancelled. The transaction's own state stays
// Received, and no kernel is compared.
R<NoticeApplied> cancelled(store::StoreTx& s, const wallet::murabox_notice::RelayNotice& n, const store::ContactId& c,
                           const store::Timestamp& now) {
    auto found = linked(s, n.slate_id, store::TxDirection::Incoming, store::SlateStage::S2, c);
    if (!found) return std::unexpected(found.error());
    if (!*found) return outcome(NoticeMode::NoMatch);
    auto marks = lift(s.get_tx_marks((*found)->id));
    if (!marks) return std::unexpected(marks.error());
    if ((*found)->state != store::TxStatus::Received || marks->sender_cancelled_at)
        return outcome(NoticeMode::Unchanged, (*found)->id);
    marks->sender_cancelled_at = now;
    if (auto w = lift(s.put_tx_marks((*found)->id, *marks)); !w) return std::unexpected(w.error());
    return outcome(NoticeMode::PaymentCancelled, (*found)->id);
}

}  // namespace

dt::WalletResult<NoticeApplied> apply_contact_notice(const wallet::WalletEnv& env,
                                                     const wallet::murabox_notice::RelayNotice& notice,
                                                     const store::ContactId& contact) {
    const store::Timestamp now = env.clock->now();
    return wallet::in_store_transaction(env, true, [&](store::StoreTx& s) -> R<NoticeApplied> {
        switch (notice.kind) {
            case NK::Declined: return declined(s, notice, contact);
            case NK::Withdrawn: return withdrawn(s, notice, contact);
            case NK::Posted: return posted(s, notice, contact, now);
            case NK::Cancelled: return cancelled(s, notice, contact, now);
        }
        // Reached only by a kind outside the four cases above.
        return outcome(NoticeMode::NoMatch);
    });
}

}  // namespace korvo::wallet_contacts::detail

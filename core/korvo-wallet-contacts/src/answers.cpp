/*
 * Seals slate answers and notices for a paired contact and leaves them in the contact outbox. Both
 * queueing paths first run a store step that yields the contact's current record, then seal the
 * message with it, then hand the envelope to the outbox; the answer path also ties slate and
 * transaction to the contact in that step. The first failure ends a path and goes back to the
 * caller. Posting is a separate, last call that callers make once their entries are queued.
 */
#include "korvo/wallet_contacts/answers.hpp"

#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/wallet_contacts/outbox.hpp"
#include "log.hpp"
#include "seal.hpp"

namespace korvo::wallet_contacts::invoices {

namespace sc = store::contacts;
namespace dt = wallet::db_tasks;
using K = ContactsErrorKind;
using wallet::ContactStepError;

// Only seals: the envelope comes back to the caller, which has to pass it to outbox::enqueue
// itself.
asio::awaitable<Result<crypto::Bytes>> enqueue_for_contact(const ContactsWallet& w, const sc::ContactRecord& contact,
                                                           const ContactMessage& message) {
    auto open = w.open();
    if (!open) co_return std::unexpected(std::move(open.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));
    auto reading = detail::private_keys_of(w, contact);
    auto secrets = co_await std::move(reading);
    if (!secrets) co_return std::unexpected(std::move(secrets.error()));
    const std::int64_t now = w.now().secs;
    // Taken after the last co_await, so the mutex is never held while the coroutine is suspended;
    // a std::mutex must be unlocked by the thread that locked it, and a coroutine may resume on
    // another. It covers the whole sealing below.
    std::lock_guard lock(w.keys_mutex());
    co_return (*open)->env->random->with(
        [&](crypto::RandomSource& r) { return detail::seal_for_contact(*keys, contact, *secrets, message, now, r); });
}

// The contact and wallet are held by reference across several awaits, so both must outlive the
// returned awaitable. Of the contact passed in only the id is used.
asio::awaitable<Result<void>> queue_answer_for_contact(const ContactsWallet& w, const sc::ContactRecord& contact,
                                                       ContactAnswer answer) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto linking =
        run_step(*env,
                 [id = contact.id, slate = answer.slate_id,
                  tx = answer.tx_id](const wallet::WalletEnv& e) -> dt::ContactResult<sc::ContactRecord> {
                     return wallet::in_store_transaction(
                         e, true, [&](store::StoreTx& s) -> dt::ContactResult<sc::ContactRecord> {
                             auto owner = store::extra::contact_of_slate(s, slate);
                             if (!owner) return std::unexpected(ContactStepError(owner.error()));
                             // A slate belongs to one contact. With no owner yet it is linked
                             // below; with this contact as owner the link is left alone, so a
                             // repeated answer passes; if it is linked to contact A and the answer
                             // is for B, the call ends here with nothing sealed or queued.
                             if (*owner && **owner != id)
                                 return std::unexpected(ContactStepError(contact::PairingError::Tag::SealedElsewhere));
                             if (!*owner) {
                                 if (auto l = store::extra::link_slate_contact(s, slate, id); !l)
                                     return std::unexpected(ContactStepError(l.error()));
                             }
                             if (auto l = store::extra::link_transaction_contact(s, tx, id); !l)
                                 return std::unexpected(ContactStepError(l.error()));
                             // Read inside the same transaction, so sealing works from the stored
                             // record and not from the caller's perhaps older copy.
                             auto c = sc::get_contact(s, id);
                             if (!c) return std::unexpected(ContactStepError(c.error()));
                             if (!*c)
                                 return std::unexpected(ContactStepError(contact::PairingError::Tag::NoSuchContact));
                             return std::move(**c);
                         });
                 });
    auto current = co_await std::move(linking);
    if (!current) co_return std::unexpected(std::move(current.error()));
    ContactMessage m;
    m.kind = ContactMessageKind::Slate;
    m.payload.assign(answer.text.begin(), answer.text.end());
    auto sealing = enqueue_for_contact(w, *current, m);
    auto sealed = co_await std::move(sealing);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));
    // Must follow the linking, since enqueue looks for the transaction linked to this contact. A
    // failure here or in sealing leaves the links in place.
    auto queueing = outbox::enqueue(w, contact.id, answer.slate_id, answer.stage, *sealed);
    auto queued = co_await std::move(queueing);
    if (!queued) co_return std::unexpected(std::move(queued.error()));
    co_return Result<void>{};
}

// Writes no links and does not check who owns the slate. The stage comes from the caller, as the
// outbox entry needs one beside the notice's slate id.
asio::awaitable<Result<void>> queue_notice_for_contact(const ContactsWallet& w, const store::ContactId& contact,
                                                       store::SlateStage stage,
                                                       const wallet::murabox_notice::RelayNotice& notice) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto reading = run_step(*env, [contact](const wallet::WalletEnv& e) -> dt::ContactResult<sc::ContactRecord> {
        return wallet::in_store_transaction(e, false, [&](store::StoreTx& s) -> dt::ContactResult<sc::ContactRecord> {
            auto c = sc::get_contact(s, contact);
            if (!c) return std::unexpected(ContactStepError(c.error()));
            if (!*c) return std::unexpected(ContactStepError(contact::PairingError::Tag::NoSuchContact));
            return std::move(**c);
        });
    });
    auto record = co_await std::move(reading);
    if (!record) co_return std::unexpected(std::move(record.error()));
    const std::string body = wallet::murabox_notice::encode_notice(notice);
    ContactMessage m;
    m.kind = ContactMessageKind::Notice;
    m.payload.assign(body.begin(), body.end());
    auto sealing = enqueue_for_contact(w, *record, m);
    auto sealed = co_await std::move(sealing);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));
    auto queueing = outbox::enqueue(w, contact, notice.slate_id, stage, *sealed);
    auto queued = co_await std::move(queueing);
    if (!queued) co_return std::unexpected(std::move(queued.error()));
    detail::debug(detail::kInvoices, "notice queued for a contact");
    co_return Result<void>{};
}

// Queues nothing itself. Offline it returns at once and entries wait for a later run; a run that
// fails is only logged, so the caller's finished work is not reported as failed.
asio::awaitable<void> queue_and_deliver(const ContactsContext& ctx, const ContactsWallet& w) {
    if (ctx.mode != ContactRelayMode::Online) co_return;
    auto run = contacts_outbox_deliver(ctx, w);
    auto r = co_await std::move(run);
    if (!r) detail::warn(detail::kInvoices, "contact outbox not run", {{"error", r.error().message()}});
}

}  // namespace korvo::wallet_contacts::invoices

/*
 * Carries byte payloads between this wallet and a contact, in both directions. An incoming payload
 * is checked for contact state, id and size, then stored by a database step; the Handled result is
 * Keep while the message should stay on the relay and Consumed once it is done with. An outgoing
 * payload gets a random id, is sealed for the contact, put in the outbox and followed by a
 * delivery pass. Both directions apply the same kMaxPayload limit.
 */
#include "korvo/wallet_contacts/payload.hpp"

#include "korvo/contact/contact_rules.hpp"
#include "korvo/contact/helpers.hpp"
#include "korvo/wallet/contact_payloads.hpp"
#include "korvo/wallet_contacts/answers.hpp"
#include "korvo/wallet_contacts/outbox.hpp"
#include "log.hpp"

namespace korvo::wallet_contacts {

namespace sc = store::contacts;
namespace dt = wallet::db_tasks;
using K = ContactsErrorKind;
using detail::kPayload;

namespace payload {

asio::awaitable<Result<Handled>> keep_contact_payload(const ContactsWallet& w, const sc::ContactRecord& contact,
                                                      const ContactMessage& message) {
    // Keep is returned before the id or size is looked at, so the message can be handled again if
    // the contact later becomes Verified.
    if (contact.state != store::ContactState::Verified) co_return Handled::Keep;
    std::optional<contact::ContactIdBytes> id;
    if (message.id) id = contact::contacts::parse_stored_contact_id(*message.id);
    // A missing or unparsable id, or too large a payload, cannot improve by waiting, so the
    // message is consumed. A payload of exactly kMaxPayload bytes passes.
    if (!id || message.payload.size() > kMaxPayload) {
        detail::debug(kPayload, "malformed payload from a contact dropped");
        co_return Handled::Consumed;
    }
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto keeping = run_step(*env, [c = contact.id, p = *id, bytes = message.payload](const wallet::WalletEnv& e) {
        return dt::keep_contact_payload(e, c, p, bytes);
    });
    auto kept = co_await std::move(keeping);
    if (!kept) co_return std::unexpected(std::move(kept.error()));
    using O = contact::payload::StoreOutcome;
    switch (*kept) {
        case O::Stored:
            detail::debug(kPayload, "payload from a contact kept");
            w.emit(contact_event(wallet::WalletEventKind::ContactPayload, contact.id));
            co_return Handled::Consumed;
        // A repeat of a stored payload is consumed without emitting the event again.
        case O::AlreadyStored: co_return Handled::Consumed;
        // Both limits leave the message for a later try; the warning reports whichever limit was
        // hit, total or per contact.
        case O::IndexFull:
        case O::ContactFull:
            detail::warn(kPayload, "payloads unacknowledged; left on the relay",
                         {{"count", std::to_string(*kept == O::IndexFull ? contact::payload::kMaxPayloads
                                                                         : contact::payload::kMaxPayloadsPerContact)}});
            co_return Handled::Keep;
    }
    co_return Handled::Keep;
}

}  // namespace payload

asio::awaitable<Result<store::ContactId>> contact_post_payload(const ContactsContext& ctx, const ContactsWallet& w,
                                                               const store::ContactId& contact, crypto::Bytes bytes) {
    if (bytes.size() > payload::kMaxPayload) co_return std::unexpected(ContactsError::too_large(payload::kMaxPayload));
    if (ctx.relay_network != w.relay_network()) co_return std::unexpected(ContactsError(K::NetworkMismatch));
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto reading =
        run_step(*env, [contact](const wallet::WalletEnv& e) { return dt::read_payload_contact(e, contact); });
    auto target = co_await std::move(reading);
    if (!target) co_return std::unexpected(std::move(target.error()));
    // As text this id travels in the message, where the receiving side parses it back; as bytes it
    // labels the outbox entry and is returned to the caller.
    store::ContactId id{};
    (*env)->random->fill(id);
    ContactMessage m;
    m.kind = ContactMessageKind::Payload;
    m.payload = std::move(bytes);
    m.id = id_text(id);
    auto sealing = invoices::enqueue_for_contact(w, target->contact, m);
    auto sealed = co_await std::move(sealing);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));
    // A payload has no slate of its own, so its id stands in the slate id's place and S1 is given
    // as the stage.
    auto queueing = outbox::enqueue(w, contact, id, store::SlateStage::S1, *sealed);
    auto queued = co_await std::move(queueing);
    if (!queued) co_return std::unexpected(std::move(queued.error()));
    auto delivering = invoices::queue_and_deliver(ctx, w);
    // The outcome of delivery is not looked at: the payload is already queued, so the id returned
    // means queued, not received.
    co_await std::move(delivering);
    detail::info(kPayload, "payload queued for a private pairing");
    co_return id;
}

}  // namespace korvo::wallet_contacts

/*
 * Picks the slate this wallet made for a transaction and seals it for a contact, or hands it out
 * plain when sealing is given up. Every sealing path goes through checked_contact, which loads the
 * contact, decodes its card and applies the gate. seal_with then runs the sealer supplied by the
 * caller, and the transaction is linked to the contact only after that succeeded. Claiming ties a
 * slate to one contact without sealing anything.
 */
#include "korvo/wallet/contact_sealed.hpp"

#include "frame.hpp"
#include "korvo/contact/contact_rules.hpp"

namespace korvo::wallet::db_tasks {

using namespace contact_detail;  // NOLINT
namespace sc = store::contacts;
using store::SlateStage;
using store::TxDirection;

// Whether the contact can take sealed slates is read from its card's flags; the decision itself,
// including the effect of force, lies in sealed_slate_gate.
ContactResult<void> sealed_slate_allowed(const sc::ContactRecord& c, const contact::ContactCard& card, bool force) {
    const bool takes_sealed = (card.fields.flags & kTakesSealedSlatesFlag) != 0;
    return lift(contact::contacts::sealed_slate_gate(c, takes_sealed, force));
}

// Finds which stage of a slate is stored for this side of the transaction; empty when neither
// candidate is there. Callers treat that as NoSuchSlate.
store::StoreResult<std::optional<SlateStage>> own_slate_stage(store::StoreOps& s, const store::SlateId& slate,
                                                              TxDirection direction) {
    // The first stored stage wins. Incoming tries S2, then I1; outgoing tries I2, then S1. An
    // outgoing payment with only S1 stored misses on I2 and returns S1.
    const SlateStage order[2] = {direction == TxDirection::Incoming ? SlateStage::S2 : SlateStage::I2,
                                 direction == TxDirection::Incoming ? SlateStage::I1 : SlateStage::S1};
    for (auto stage : order) {
        auto found = s.get_slate(slate, stage);
        if (!found) return std::unexpected(found.error());
        if (*found) return std::optional<SlateStage>{stage};
    }
    return std::optional<SlateStage>{};
}

namespace {

// Replaces the decoder's own error with StoredUnreadable, since the bytes come from the store and
// not from the user.
ContactResult<contact::ContactCard> decode(const crypto::Bytes& bytes, std::uint8_t network) {
    auto card = contact::card::decode_card(crypto::ByteView(bytes.data(), bytes.size()), network);
    if (!card) return std::unexpected(ContactStepError(Tag::StoredUnreadable));
    return std::move(*card);
}

/// The contact with its decoded card, when it may take a sealed slate now.
struct Checked {
    sc::ContactRecord contact;
    contact::ContactCard card;
};
ContactResult<Checked> checked_contact(store::StoreTx& s, const store::ContactId& id, std::uint8_t network,
                                       bool force) {
    KORVO_CONTACT_TRY(c, sc::get_contact(s, id));
    // A contact without a card counts as missing. The test also guards the next step, which reads
    // through the optional card.
    if (!*c || !(*c)->card) return std::unexpected(ContactStepError(Tag::NoSuchContact));
    auto card = decode((*c)->card->card, network);
    if (!card) return std::unexpected(card.error());
    if (auto ok = sealed_slate_allowed(**c, *card, force); !ok) return std::unexpected(ok.error());
    return Checked{std::move(**c), std::move(*card)};
}

/// Seals under the random source's lock (connection first, randomness second).
ContactResult<std::string> seal_with(const WalletEnv& env, const Checked& c, std::string_view text,
                                     std::uint8_t network, const SlateSealer& sealer) {
    // The wallet's own card is taken from the contact's record, so the sealer gets the one stored
    // for this contact.
    auto own = decode(c.contact.own_card, network);
    if (!own) return std::unexpected(own.error());
    const store::Timestamp now = env.clock->now();
    // Callers are already inside a write step, so the sealer runs with both the store and the
    // random source held. Taking them in the other order elsewhere could deadlock, and the sealer
    // must not keep the random source after it returns.
    return env.random->with([&](crypto::RandomSource& random) {
        return sealer(SealInput{c.contact, c.card, *own, text, now, random});
    });
}

}  // namespace

// Answers in advance whether a send could work, with the same gate as sealing plus a check for
// mailboxes. It changes nothing and reserves nothing, which is why the sealing steps check the
// contact again.
ContactResult<void> read_contact_for_send(const WalletEnv& env, const store::ContactId& contact, std::uint8_t network,
                                          bool force) {
    return read(env, [&](store::StoreTx& s) -> ContactResult<void> {
        auto c = checked_contact(s, contact, network, force);
        if (!c) return std::unexpected(c.error());
        KORVO_CONTACT_TRY(m, sc::get_contact_mailboxes(s, contact));
        if (!*m) return std::unexpected(ContactStepError(Tag::NoSuchContact));
        return {};
    });
}

// Ties the transaction's slate to the contact and returns its id and stage. Claiming again for the
// same contact succeeds.
ContactResult<ClaimedSlate> claim_transaction_slate(const WalletEnv& env, TxId tx, const store::ContactId& contact) {
    return write(env, [&](store::StoreTx& s) -> ContactResult<ClaimedSlate> {
        KORVO_CONTACT_TRY(t, s.get_transaction(tx));
        if (!*t || !(*t)->slate_id) return std::unexpected(ContactStepError(Tag::NoSuchSlate));
        const store::SlateId slate = *(*t)->slate_id;
        KORVO_CONTACT_TRY(stage, own_slate_stage(s, slate, (*t)->direction));
        if (!*stage) return std::unexpected(ContactStepError(Tag::NoSuchSlate));
        KORVO_CONTACT_TRY(holder, store::extra::contact_of_slate(s, slate));
        // A slate held by another contact is reported just like a missing one, and the existing
        // link is left alone.
        if (*holder && **holder != contact) return std::unexpected(ContactStepError(Tag::NoSuchSlate));
        KORVO_CONTACT_TRY(linked, store::extra::link_slate_contact(s, slate, contact));
        return ClaimedSlate{slate, **stage};
    });
}

// Returns the stored slate unsealed and notes on the contact that sealing was given up. Only
// transactions in state Sent or Received qualify; others give NoSuchSlate.
ContactResult<store::SlateRecord> write_plain_fallback(const WalletEnv& env, TxId tx) {
    return write(env, [&](store::StoreTx& s) -> ContactResult<store::SlateRecord> {
        KORVO_CONTACT_TRY(t, s.get_transaction(tx));
        if (!*t || !(*t)->slate_id ||
            ((*t)->state != store::TxStatus::Sent && (*t)->state != store::TxStatus::Received)) {
            return std::unexpected(ContactStepError(Tag::NoSuchSlate));
        }
        KORVO_CONTACT_TRY(stage, own_slate_stage(s, *(*t)->slate_id, (*t)->direction));
        if (!*stage) return std::unexpected(ContactStepError(Tag::NoSuchSlate));
        KORVO_CONTACT_TRY(slate, s.get_slate(*(*t)->slate_id, **stage));
        if (!*slate) return std::unexpected(ContactStepError(Tag::NoSuchSlate));
        KORVO_CONTACT_TRY(link, store::extra::contact_of_transaction(s, tx));
        // The slate is returned even when no contact is linked or the linked one is gone; only the
        // change of the seal state is skipped then.
        if (*link) {
            KORVO_CONTACT_TRY(c, sc::get_contact(s, **link));
            // Sealing that is on falls back; the user's off stays off, so the
            // contact's next sealed envelope cannot turn it on again.
            if (*c && (*c)->seal == store::SealState::On) {
                (*c)->seal = store::SealState::Degraded;
                KORVO_CONTACT_TRY(put, sc::put_contact(s, **c));
            }
        }
        return std::move(**slate);
    });
}

// Seals the slate stored for the transaction. All lookups and the sealing share one write step, so
// the contact that passed the gate is the one the slate is sealed for.
ContactResult<std::string> seal_transaction_slate(const WalletEnv& env, const store::ContactId& contact, TxId tx,
                                                  std::uint8_t network, bool force, const SlateSealer& sealer) {
    return write(env, [&](store::StoreTx& s) -> ContactResult<std::string> {
        auto c = checked_contact(s, contact, network, force);
        if (!c) return std::unexpected(c.error());
        KORVO_CONTACT_TRY(t, s.get_transaction(tx));
        if (!*t || !(*t)->slate_id) return std::unexpected(ContactStepError(Tag::NoSuchSlate));
        KORVO_CONTACT_TRY(stage, own_slate_stage(s, *(*t)->slate_id, (*t)->direction));
        if (!*stage) return std::unexpected(ContactStepError(Tag::NoSuchSlate));
        KORVO_CONTACT_TRY(slate, s.get_slate(*(*t)->slate_id, **stage));
        if (!*slate) return std::unexpected(ContactStepError(Tag::NoSuchSlate));
        // Views the stored bytes without copying them, so slate has to stay alive until seal_with
        // returns.
        const std::string_view text(reinterpret_cast<const char*>((*slate)->bytes.data()), (*slate)->bytes.size());
        auto sealed = seal_with(env, *c, text, network, sealer);
        if (!sealed) return sealed;
        // Linked last, because a refused or failed sealing must not leave the transaction tied to
        // the contact.
        KORVO_CONTACT_TRY(linked, store::extra::link_transaction_contact(s, tx, contact));
        return sealed;
    });
}

// Seals text supplied by the caller instead of a stored slate. The transaction is not looked up
// first and serves only for the link, and force is fixed to false, so the gate cannot be
// overridden here.
ContactResult<std::string> seal_slate_for_contact(const WalletEnv& env, std::string_view slate_text,
                                                  const store::ContactId& contact, TxId tx, std::uint8_t network,
                                                  const SlateSealer& sealer) {
    return write(env, [&](store::StoreTx& s) -> ContactResult<std::string> {
        auto c = checked_contact(s, contact, network, false);
        if (!c) return std::unexpected(c.error());
        auto sealed = seal_with(env, *c, slate_text, network, sealer);
        if (!sealed) return sealed;
        KORVO_CONTACT_TRY(linked, store::extra::link_transaction_contact(s, tx, contact));
        return sealed;
    });
}

}  // namespace korvo::wallet::db_tasks

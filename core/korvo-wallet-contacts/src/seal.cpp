/*
 * Builds the signed, encrypted envelope for one contact from its stored record. The peer's card
 * supplies the encryption key and the seal hint, the mailbox derived for the record signs, and a
 * private pairing adds a pre-shared key. The private keys are read beforehand by private_keys_of
 * and passed in, so seal_for_contact needs no store access and can run synchronously.
 */
#include "seal.hpp"

#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/wallet/contact_step_error.hpp"

namespace korvo::wallet_contacts::detail {

namespace sc = store::contacts;
using K = ContactsErrorKind;

Result<contact::ContactCard> peer_card_of(const sc::ContactRecord& c, std::uint8_t chain) {
    if (!c.card) return std::unexpected(ContactsError(K::UnknownContact));
    auto card = contact::card::decode_card(c.card->card, chain);
    if (!card) return std::unexpected(ContactsError::stored_data(card.error()));
    return std::move(*card);
}

Result<contact::ContactCard> own_card_of(const sc::ContactRecord& c, std::uint8_t chain) {
    auto card = contact::card::decode_card(c.own_card, chain);
    if (!card) return std::unexpected(ContactsError::stored_data(card.error()));
    return std::move(*card);
}

Result<crypto::Bytes> seal_for_contact(const contact::pairing::WalletKeys& keys, const sc::ContactRecord& c,
                                       const contact::contacts::PrivateKeysReading& secrets, const ContactMessage& m,
                                       std::int64_t now, crypto::RandomSource& random) {
    auto peer = peer_card_of(c, keys.network);
    if (!peer) return std::unexpected(std::move(peer.error()));
    // The decoded own card serves as a check: a record whose own card cannot be read is refused
    // before anything is sealed.
    auto own = own_card_of(c, keys.network);
    if (!own) return std::unexpected(std::move(own.error()));
    std::optional<contact::Key32> psk;
    // For slots below the limit psk stays empty and seal gets a null pointer. For a private
    // pairing a missing fourth key is an error, so the message is not sealed without it.
    if (c.slot >= sc::kSlotLimit) {
        if (!secrets.keys || !secrets.keys->fourth) return std::unexpected(ContactsError(K::UnknownContact));
        psk = contact::contacts::copy_key(*secrets.keys->fourth);
    }
    auto slot = contact::pairing::mailbox_for_record(keys, c, secrets);
    if (!slot) return std::unexpected(ContactsError(slot.error()));
    // A time before the epoch is clamped to 0; cast directly, -1 would wrap to
    // 18446744073709551615.
    auto contents = envelope_contents(m, static_cast<std::uint64_t>(now < 0 ? 0 : now));
    auto sealed = contact::envelope::seal(keys.network, peer->fields.encryption_key, contact::SealHint::for_card(*peer),
                                          contents, &slot->signing, psk ? &*psk : nullptr, random);
    if (!sealed) return std::unexpected(ContactsError::encode(sealed.error()));
    return std::move(*sealed);
}

}  // namespace korvo::wallet_contacts::detail

namespace korvo::wallet_contacts::detail {

asio::awaitable<Result<contact::contacts::PrivateKeysReading>> private_keys_of(const ContactsWallet& w,
                                                                               const sc::ContactRecord& c) {
    // Ordinary slots get an empty reading without touching the environment, so a caller can pass
    // the result to seal_for_contact for either kind of contact.
    if (c.slot < sc::kSlotLimit) co_return contact::contacts::PrivateKeysReading{};
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto reading = run_step(
        *env,
        [c](const wallet::WalletEnv& e) -> wallet::db_tasks::ContactResult<contact::contacts::PrivateKeysReading> {
            return wallet::in_store_transaction(
                e, false,
                [&](store::StoreTx& s) -> wallet::db_tasks::ContactResult<contact::contacts::PrivateKeysReading> {
                    auto r = contact::contacts::load_private_keys(s, c);
                    if (!r) return std::unexpected(wallet::ContactStepError(r.error()));
                    return std::move(*r);
                });
        });
    co_return co_await std::move(reading);
}

}  // namespace korvo::wallet_contacts::detail

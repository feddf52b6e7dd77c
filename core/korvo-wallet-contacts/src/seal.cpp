#include "seal.hpp"

#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"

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
                                       const ContactMessage& m, std::int64_t now, crypto::RandomSource& random) {
    auto peer = peer_card_of(c, keys.network);
    if (!peer) return std::unexpected(std::move(peer.error()));
    auto own = own_card_of(c, keys.network);
    if (!own) return std::unexpected(std::move(own.error()));
    if (c.slot >= sc::kSlotLimit) return std::unexpected(ContactsError(K::UnknownContact));
    auto slot = contact::pairing::mailbox_for_record(keys, c);
    if (!slot) return std::unexpected(ContactsError(slot.error()));
    auto contents = envelope_contents(m, static_cast<std::uint64_t>(now < 0 ? 0 : now));
    auto sealed = contact::envelope::seal(keys.network, peer->fields.encryption_key, contact::SealHint::for_card(*peer),
                                          contents, &slot->signing, nullptr, random);
    if (!sealed) return std::unexpected(ContactsError::encode(sealed.error()));
    return std::move(*sealed);
}

}  // namespace korvo::wallet_contacts::detail

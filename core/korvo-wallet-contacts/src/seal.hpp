#pragma once
// Sealing one message for a paired contact, on the calling thread: used by
// the queueing steps and inside the sealed-slate transaction.
#include <cstdint>

#include "korvo/contact/pairing_records.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "korvo/wallet_contacts/errors.hpp"
#include "korvo/wallet_contacts/message.hpp"

namespace korvo::wallet_contacts::detail {

/// The contact's card, decoded for the chain: "no such contact" without
/// one, "data this wallet stored could not be read" when it does not decode.
Result<contact::ContactCard> peer_card_of(const store::contacts::ContactRecord& c, std::uint8_t chain);
Result<contact::ContactCard> own_card_of(const store::contacts::ContactRecord& c, std::uint8_t chain);

/// Seals the message to the contact's card keys, signed with this wallet's
/// key for the contact's slot and stamped with its send time. A private
/// pairing (slot 65,536 or more) is sealed with its private keys, as
/// `secrets` read them: its slot keys sign and its channel key (the fourth
/// key) is the pre-shared key; without usable keys "no such contact".
Result<crypto::Bytes> seal_for_contact(const contact::pairing::WalletKeys& keys,
                                       const store::contacts::ContactRecord& c,
                                       const contact::contacts::PrivateKeysReading& secrets, const ContactMessage& m,
                                       std::int64_t now, crypto::RandomSource& random);

/// What the contact's private keys read as (none read for a contact that
/// is no private pairing), in a read transaction on the blocking pool.
asio::awaitable<Result<contact::contacts::PrivateKeysReading>> private_keys_of(const ContactsWallet& w,
                                                                               const store::contacts::ContactRecord& c);

}  // namespace korvo::wallet_contacts::detail

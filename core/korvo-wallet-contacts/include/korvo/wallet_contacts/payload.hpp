#pragma once
// Private payloads: opaque bytes the application posts to a private
// pairing, and the ones that arrive from it, kept until the application
// takes them.
#include <boost/asio/awaitable.hpp>

#include "korvo/crypto/bytes.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "korvo/wallet_contacts/message.hpp"

namespace korvo::wallet_contacts {

/// What a handler of an opened contact message tells the intake.
enum class Handled : std::uint8_t { Consumed, Keep };

namespace payload {
/// The most bytes one payload carries.
inline constexpr std::size_t kMaxPayload = 65'536;

/// Keeps a payload from a verified private pairing (at most 256 wait for
/// the application; the rest stay on the relay).
asio::awaitable<Result<Handled>> keep_contact_payload(const ContactsWallet& w,
                                                      const store::contacts::ContactRecord& contact,
                                                      const ContactMessage& message);
}  // namespace payload

/// Seals a payload for a verified private pairing and queues it; the
/// payload id.
asio::awaitable<Result<store::ContactId>> contact_post_payload(const ContactsContext& ctx, const ContactsWallet& w,
                                                               const store::ContactId& contact, crypto::Bytes bytes);

}  // namespace korvo::wallet_contacts

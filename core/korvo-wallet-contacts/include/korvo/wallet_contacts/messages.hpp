#pragma once
// Messages from contacts, by kind: slates, notices (transactions and a
// removed pairing), key checks and their answers, and payloads. Pairing
// steps and card messages are done with by the intake.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string_view>

#include "korvo/crypto/bytes.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "korvo/wallet_contacts/message.hpp"
#include "korvo/wallet_contacts/payload.hpp"

namespace korvo::wallet_contacts::collect {

/// Consumed, keep (left on the relay for a later run) or an error (left
/// on the relay with the intake's warning).
asio::awaitable<Result<Handled>> handle_contact_message(const ContactsWallet& w, const store::ContactId& contact,
                                                        ContactMessage message, crypto::Bytes envelope);

/// Whether a text is the notice that the contact removed the pairing.
bool is_unpaired_notice(std::string_view text);
/// The contact's verdict on the short words when the text is that notice:
/// true for "matched", false for "did not match".
std::optional<bool> words_notice(std::string_view text);

}  // namespace korvo::wallet_contacts::collect

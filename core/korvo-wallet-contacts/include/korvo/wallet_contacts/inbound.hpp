#pragma once
// Slates that arrive from paired contacts: a payment is received and
// answered, an answer to this wallet's send finalized and posted, an
// invoice from a verified contact that may send them parked, and the
// contact's payment of this wallet's invoice finalized and posted.
#include <boost/asio/awaitable.hpp>

#include "korvo/store/contacts.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "korvo/wallet_contacts/message.hpp"

namespace korvo::wallet_contacts::invoices {

/// True: keep the message on the relay for a later run (a passing failure
/// of the node or the wallet); false: done with it.
asio::awaitable<Result<bool>> handle_contact_slate(const ContactsWallet& w,
                                                   const store::contacts::ContactRecord& contact,
                                                   const ContactMessage& message);

/// Whether the slate was exchanged with this contact.
asio::awaitable<Result<bool>> slate_exchanged_with_contact(const ContactsWallet& w, const store::ContactId& contact,
                                                           const store::SlateId& slate);

}  // namespace korvo::wallet_contacts::invoices

#pragma once
// Answers and notices to contacts: sealing one message for a contact,
// queueing the answer to a slate received from it or the notice about a
// transaction, and a delivery run right after something was queued.
#include <boost/asio/awaitable.hpp>

#include <string>

#include "korvo/store/contacts.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "korvo/wallet_contacts/message.hpp"

namespace korvo::wallet_contacts::invoices {

/// The envelope of a message to the contact (nothing is queued).
asio::awaitable<Result<crypto::Bytes>> enqueue_for_contact(const ContactsWallet& w,
                                                           const store::contacts::ContactRecord& contact,
                                                           const ContactMessage& message);

/// The answer of a receive or an invoice payment.
struct ContactAnswer {
    std::string text;
    store::SlateId slate_id{};
    store::SlateStage stage{store::SlateStage::S2};
    wallet::TxId tx_id{0};
};
/// Records the slate and transaction as the contact's ("no such transaction
/// with a slate" when the slate is another contact's) and queues the answer.
asio::awaitable<Result<void>> queue_answer_for_contact(const ContactsWallet& w,
                                                       const store::contacts::ContactRecord& contact,
                                                       ContactAnswer answer);

/// Queues a relay notice for the contact under the given stage.
asio::awaitable<Result<void>> queue_notice_for_contact(const ContactsWallet& w, const store::ContactId& contact,
                                                       store::SlateStage stage,
                                                       const wallet::murabox_notice::RelayNotice& notice);

/// A delivery run when the relay mode is online; a failed run is logged.
asio::awaitable<void> queue_and_deliver(const ContactsContext& ctx, const ContactsWallet& w);

}  // namespace korvo::wallet_contacts::invoices

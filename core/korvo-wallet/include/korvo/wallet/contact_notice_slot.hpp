#pragma once
// The slot through which notices about a contact's transactions leave the
// wallet: the wallet does not know contacts, so the contacts layer installs
// a sender that queues such notices in the contact's private mailbox.
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <expected>
#include <memory>

#include "korvo/store/types.hpp"
#include "korvo/wallet/murabox_notice.hpp"

namespace korvo::wallet {

class Wallet;

class ContactNoticeSender {
  public:
    virtual ~ContactNoticeSender() = default;
    /// The error's message is the contacts layer's refusal.
    using Outcome = std::expected<void, std::unique_ptr<std::exception>>;
    /// Nothing is done until the result is awaited.
    virtual boost::asio::awaitable<Outcome> queue_contact_notice(std::shared_ptr<Wallet> wallet,
                                                                 store::ContactId contact,
                                                                 murabox_notice::RelayNotice notice) const = 0;
};

}  // namespace korvo::wallet

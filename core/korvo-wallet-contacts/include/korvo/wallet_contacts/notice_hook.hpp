#pragma once
// The contact notice hook: what the wallet's notice sender calls when the
// other side of a transaction is a paired contact, so that the notice goes
// through the contact's private mailbox (queued in the contact outbox).
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <expected>
#include <memory>
#include <string>

#include "korvo/store/types.hpp"
#include "korvo/wallet/contact_notice_slot.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/wallet.hpp"
#include "korvo/wallet_contacts/context.hpp"

namespace korvo::wallet_contacts {

/// A refusal of the contacts, as the wallet side sees it: its message is
/// the contacts error's text.
class ContactNoticeError : public std::exception {
  public:
    explicit ContactNoticeError(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

/// A notice for a contact: what it says, and the stage of the slate it
/// speaks of (the outbox entry's stage).
struct ContactNotice {
    wallet::murabox_notice::RelayNotice notice;
    store::SlateStage stage{store::SlateStage::S1};
};

/// Stateless; one object serves every notice-sending task of a wallet. The
/// session installs it in the wallet's contact notice slot.
class ContactNoticeHook final : public wallet::ContactNoticeSender {
  public:
    using Outcome = wallet::ContactNoticeSender::Outcome;
    /// Nothing is done until the result is awaited.
    asio::awaitable<Outcome> queue_contact_notice(std::shared_ptr<wallet::Wallet> wallet, store::ContactId contact,
                                                  ContactNotice notice) const;
    /// The wallet's own notices: a cancelled payment speaks of its S1, a
    /// posted one of its S3, a declined or withdrawn invoice of its I1.
    asio::awaitable<Outcome> queue_contact_notice(std::shared_ptr<wallet::Wallet> wallet, store::ContactId contact,
                                                  wallet::murabox_notice::RelayNotice notice) const override;
};

}  // namespace korvo::wallet_contacts

#pragma once
// What the contact and pairing calls of one wallet share between calls: the
// lock under which pairing messages are handled, whether they come from a
// pasted text or from a collection of the pairing mailboxes, so that one
// reply is never taken twice at once; and the wallet as the contact
// exchange sees it, which holds that same lock.
#include <memory>
#include <mutex>

#include "korvo/wallet/wallet.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "korvo/wallet_contacts/notice_hook.hpp"
#include "korvo/wallet_contacts/sealed.hpp"

namespace korvo::ffi::session {

class SessionContacts {
  public:
    const std::shared_ptr<wallet::AsyncLock>& lock() const noexcept { return lock_; }

    /// Gives the session's new wallet the contacts' notice sender, so that
    /// its notices about a contact's transactions go to the contact's mailbox,
    /// and their reply keys, so that its slate files may be answered sealed.
    static void install(const std::shared_ptr<wallet::Wallet>& w) {
        w->install_contact_notice_sender(std::make_shared<const wallet_contacts::ContactNoticeHook>());
        w->install_reply_key_source(std::make_shared<const wallet_contacts::sealed::ReplyKeys>());
    }

    /// The contact exchange's wallet, made on first use and kept for the session.
    std::shared_ptr<const wallet_contacts::ContactsWallet> exchange(const std::shared_ptr<wallet::Wallet>& w) {
        std::lock_guard g(mu_);
        if (!exchange_) exchange_ = std::make_shared<const wallet_contacts::ContactsWallet>(w, lock_);
        return exchange_;
    }

  private:
    std::shared_ptr<wallet::AsyncLock> lock_ = std::make_shared<wallet::AsyncLock>();
    std::mutex mu_;
    std::shared_ptr<const wallet_contacts::ContactsWallet> exchange_;
};

}  // namespace korvo::ffi::session

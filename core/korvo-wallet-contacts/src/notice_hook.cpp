#include "korvo/wallet_contacts/notice_hook.hpp"

#include "korvo/wallet_contacts/answers.hpp"

namespace korvo::wallet_contacts {

asio::awaitable<ContactNoticeHook::Outcome> ContactNoticeHook::queue_contact_notice(std::shared_ptr<wallet::Wallet> wallet,
                                                                                   store::ContactId contact,
                                                                                   ContactNotice notice) const {
    const ContactsWallet w(std::move(wallet));
    auto queueing = invoices::queue_notice_for_contact(w, contact, notice.stage, notice.notice);
    auto queued = co_await std::move(queueing);
    if (!queued) co_return std::unexpected(std::make_unique<ContactNoticeError>(queued.error().message()));
    co_return Outcome{};
}

}  // namespace korvo::wallet_contacts

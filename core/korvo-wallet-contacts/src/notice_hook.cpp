/*
 * Queues a notice for a contact. One overload takes a notice whose slate stage is already chosen;
 * the other derives the stage from the relay notice's kind and passes the result to the first.
 */
#include "korvo/wallet_contacts/notice_hook.hpp"

#include "korvo/wallet_contacts/answers.hpp"

namespace korvo::wallet_contacts {

asio::awaitable<ContactNoticeHook::Outcome> ContactNoticeHook::queue_contact_notice(
    std::shared_ptr<wallet::Wallet> wallet, store::ContactId contact, ContactNotice notice) const {
    // Lives in the coroutine's frame, so it stays valid while the queueing is awaited.
    const ContactsWallet w(std::move(wallet));
    auto queueing = invoices::queue_notice_for_contact(w, contact, notice.stage, notice.notice);
    auto queued = co_await std::move(queueing);
    // Only the text of the error is carried over, not its kind.
    if (!queued) co_return std::unexpected(std::make_unique<ContactNoticeError>(queued.error().message()));
    co_return Outcome{};
}

asio::awaitable<ContactNoticeHook::Outcome> ContactNoticeHook::queue_contact_notice(
    std::shared_ptr<wallet::Wallet> wallet, store::ContactId contact,
    wallet::murabox_notice::RelayNotice notice) const {
    using Kind = wallet::murabox_notice::RelayNoticeKind;
    // S1 is just a starting value. Posted, for example, changes it to S3.
    ContactNotice n{notice, store::SlateStage::S1};
    switch (notice.kind) {
        case Kind::Cancelled: n.stage = store::SlateStage::S1; break;
        case Kind::Posted: n.stage = store::SlateStage::S3; break;
        case Kind::Declined:
        case Kind::Withdrawn: n.stage = store::SlateStage::I1; break;
    }
    auto queueing = queue_contact_notice(std::move(wallet), contact, std::move(n));
    co_return co_await std::move(queueing);
}

}  // namespace korvo::wallet_contacts

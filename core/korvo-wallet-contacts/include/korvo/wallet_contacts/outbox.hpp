#pragma once
// The contact outbox: every sealed message for a contact waits here until a
// relay has taken it. Delivery runs post what is due, one entry at a time,
// and retry failures after 30 s, 2 min, 10 min and then every 30 min; an
// entry that still fails a day after it was queued is given up as stuck.
#include <boost/asio/awaitable.hpp>

#include <cstdint>

#include "korvo/crypto/bytes.hpp"
#include "korvo/store/contact_outbox.hpp"
#include "korvo/wallet_contacts/context.hpp"

namespace korvo::wallet_contacts {

/// What one delivery run did.
struct OutboxReport {
    std::uint64_t delivered{0};
    std::uint64_t failed{0};
    std::uint64_t stuck{0};
    bool operator==(const OutboxReport&) const = default;
};

namespace outbox {

/// An entry that fails this long after it was queued is stuck.
inline constexpr std::int64_t kStuckAfter = 86'400;
/// A catch-up run takes entries due within this time from now.
inline constexpr std::int64_t kCatchUpAhead = 86'400;

/// Seconds before the next try after a failure, by the attempts counted
/// with it: 30, 120, 600, then 1,800 (0 reads as 1).
std::int64_t retry_delay(std::uint32_t attempts) noexcept;

/// Armours the envelope and queues it for the contact's peer mailbox; a
/// transaction of the slate linked to this contact travels by "murabox"
/// from now on. Posts nothing. "no such contact" without mailboxes.
asio::awaitable<Result<std::uint64_t>> enqueue(const ContactsWallet& w, const store::ContactId& contact,
                                               const store::SlateId& slate, store::SlateStage stage,
                                               crypto::ByteView envelope);

/// Posts one entry once; changes nothing in the store.
asio::awaitable<Result<void>> deliver_entry(const ContactsContext& ctx, const ContactsWallet& w,
                                            const store::contacts::ContactOutboxEntry& entry);

/// One delivery run over the entries due now (within a day from now when
/// `catch_up`, right after the collection reset the relay back-off). A
/// failed post is counted and scheduled, never an error of the run.
asio::awaitable<Result<OutboxReport>> deliver_due(const ContactsContext& ctx, const ContactsWallet& w, bool catch_up);

/// Deletes the entries no longer needed; the number deleted.
asio::awaitable<Result<std::uint64_t>> prune(const ContactsWallet& w);

}  // namespace outbox

/// A delivery run under the collection lock.
asio::awaitable<Result<OutboxReport>> contacts_outbox_deliver(const ContactsContext& ctx, const ContactsWallet& w);
/// Posts one entry again whatever its state, under the collection lock; a
/// delivered entry afterwards. "no such transaction with a slate" for an
/// unknown entry or one whose payment is settled.
asio::awaitable<Result<void>> contact_outbox_resend(const ContactsContext& ctx, const ContactsWallet& w,
                                                    std::uint64_t id);

}  // namespace korvo::wallet_contacts

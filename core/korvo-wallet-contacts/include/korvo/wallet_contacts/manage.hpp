#pragma once
// The contact book of an open wallet: its contacts and pairings in
// progress, removing and unpairing, switching a contact's invoices, and the
// contact backup written and read back.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "korvo/contact/pairing_reads.hpp"
#include "korvo/wallet_contacts/backup.hpp"
#include "korvo/wallet_contacts/context.hpp"

namespace korvo::wallet_contacts {

/// The largest contact backup text an import reads: 32 MiB.
inline constexpr std::uint64_t kMaxBackupText = 33'554'432;
/// How long an unpair waits for its notice to be posted.
inline constexpr std::chrono::seconds kUnpairNoticeLimit{10};

/// Contacts with a card on ordinary slots, by creation time.
asio::awaitable<Result<std::vector<contact::reads::ContactView>>> contacts_list(const ContactsWallet& w);
asio::awaitable<Result<std::vector<contact::reads::PendingPairingView>>> pairings_pending(const ContactsWallet& w);

/// Removes the contact or pending pairing of that id with everything kept
/// for it; true when there was one.
asio::awaitable<Result<bool>> contact_remove(const ContactsWallet& w, const store::ContactId& id);
/// Tells the contact first (online, within `limit`; failing to tell it
/// never stops the removal), then removes it.
asio::awaitable<Result<bool>> contact_unpair(const ContactsContext& ctx, const ContactsWallet& w,
                                             const store::ContactId& id,
                                             std::chrono::steady_clock::duration limit = kUnpairNoticeLimit);

/// Tells the contact this side's verdict on the short words of their
/// pairing (online, within `limit`); whether it was posted. A failure is
/// only logged: the contact then stays paired and unverified on its side.
asio::awaitable<bool> post_words_notice(const ContactsContext& ctx, const ContactsWallet& w, const store::ContactId& id,
                                        bool matched, std::chrono::steady_clock::duration limit = kUnpairNoticeLimit);

/// Allowing needs a verified contact; refusing declines what is parked
/// from it and tells it so.
asio::awaitable<Result<void>> contact_set_allow_invoices(const ContactsWallet& w, const store::ContactId& id,
                                                         bool allow);

asio::awaitable<Result<std::string>> contacts_export(const ContactsWallet& w);
asio::awaitable<Result<backup::ImportSummary>> contacts_import(const ContactsWallet& w, std::string text);

}  // namespace korvo::wallet_contacts

/*
 * Manages the contacts a wallet already has: listing, removing, unpairing, switching their
 * invoices, and exporting or importing them. The store work runs as steps inside a store
 * transaction or through the db_tasks functions. Two calls also reach the contact over its relay:
 * unpairing and the notice about the words both use post_pairing_notice and race it against a
 * timer. That notice is sealed and posted directly, not through the outbox, and has to go out
 * while the contact's record still exists.
 */
#include "korvo/wallet_contacts/manage.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvo/contact/pairing_records.hpp"
#include "korvo/contact/relay.hpp"
#include "korvo/wallet/contact_edits.hpp"
#include "korvo/wallet/contact_invoices.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet_contacts/answers.hpp"
#include "korvo/wallet_contacts/relay_post.hpp"
#include "log.hpp"
#include "seal.hpp"

namespace korvo::wallet_contacts {

namespace sc = store::contacts;
namespace dt = wallet::db_tasks;
using K = ContactsErrorKind;
using detail::kManage;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// NotPosted means that there was no contact with mailboxes to post to. Failures on the way are not
// in here: they come as the error of the Result.
enum class NoticeOutcome { Posted, NotPosted };

/// A pairing notice, sealed for the contact and posted to its mailbox.
asio::awaitable<Result<NoticeOutcome>> post_pairing_notice(const ContactsContext& ctx, const ContactsWallet& w,
                                                           const store::ContactId& id, std::string body) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto reading = run_step(*env, [id](const wallet::WalletEnv& e) {
        return wallet::in_store_transaction(
            e, false, [&](store::StoreTx& s) -> Result<std::optional<std::pair<sc::ContactRecord, sc::MailboxRecord>>> {
                auto t = contact::reads::read_unpair_target(s, id);
                if (!t) return std::unexpected(ContactsError(t.error()));
                return std::move(*t);
            });
    });
    auto target = co_await std::move(reading);
    if (!target) co_return std::unexpected(std::move(target.error()));
    // Nobody to tell is not an error. contact_unpair goes on to the removal, and post_words_notice
    // gives false.
    if (!*target) co_return NoticeOutcome::NotPosted;
    // Both names refer into target, which must not be moved from while the message is sealed and
    // posted.
    const auto& [contact, boxes] = **target;

    ContactMessage m;
    m.kind = ContactMessageKind::Notice;
    m.payload.assign(body.begin(), body.end());
    // Only seals here: the bytes are posted further down by this function itself, so its caller
    // learns whether the notice went out.
    auto sealing = invoices::enqueue_for_contact(w, contact, m);
    auto sealed = co_await std::move(sealing);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));

    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));
    auto loading = detail::private_keys_of(w, contact);
    auto secrets = co_await std::move(loading);
    if (!secrets) co_return std::unexpected(std::move(secrets.error()));
    // The mailbox to send from is built in steps: the wallet's keys and the contact's private keys
    // give the slot, and the slot with the relay network and home relay gives the identity.
    auto slot = contact::pairing::mailbox_for_record(*keys, contact, *secrets);
    if (!slot) co_return std::unexpected(ContactsError(slot.error()));
    // A copy, so that the relays changed in the next line hold for this one post and the caller's
    // context stays as it was.
    ContactsContext reach = ctx;
    // The flag is true for a slot equal to or above kSlotLimit and false below it. The relays must
    // be settled before endpoint_for, which looks the contact's home relay up in them.
    reach.relays = contact::relay::with_pairing_home(ctx.relays, contact.slot >= sc::kSlotLimit, boxes.home_relay);
    auto home = contact::relay::endpoint_for(boxes.home_relay, reach.relays);
    if (!home) co_return std::unexpected(ContactsError(K::RelayAddress));
    auto from = contact::pairing::mailbox_identity(*slot, ctx.relay_network, *home);
    if (!from) co_return std::unexpected(ContactsError(from.error()));
    auto posting = relay::post_to_contact(reach, *from, boxes.peer_mailbox, boxes.home_relay, boxes.onion, *sealed);
    auto posted = co_await std::move(posting);
    if (!posted) co_return std::unexpected(std::move(posted.error()));
    co_return NoticeOutcome::Posted;
}

/// Declines the contact's parked invoices; their slate ids.
asio::awaitable<Result<std::vector<store::SlateId>>> decline_all(const ContactsWallet& w, const store::ContactId& id) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    // The invoices leave the store in this step, but their issuers are not told here. The caller
    // has to send the notices from the ids returned.
    auto dropping = run_step(*env, [id](const wallet::WalletEnv& e) { return dt::drop_contact_invoices(e, id); });
    co_return co_await std::move(dropping);
}

}  // namespace

asio::awaitable<Result<std::vector<contact::reads::ContactView>>> contacts_list(const ContactsWallet& w) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto reading = run_step(*env, [](const wallet::WalletEnv& e) {
        // The clock is read once, so that the contacts in one list are all seen at the same
        // moment.
        const auto now = e.clock->now();
        return wallet::in_store_transaction(e, false,
                                            [&](store::StoreTx& s) -> Result<std::vector<contact::reads::ContactView>> {
                                                auto v = contact::reads::read_contact_views(s, now);
                                                if (!v) return std::unexpected(ContactsError(v.error()));
                                                return std::move(*v);
                                            });
    });
    co_return co_await std::move(reading);
}

asio::awaitable<Result<std::vector<contact::reads::PendingPairingView>>> pairings_pending(const ContactsWallet& w) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    // The chain is copied into the step, which gets the wallet's environment but not w itself.
    auto reading = run_step(*env, [chain = w.chain()](const wallet::WalletEnv& e) {
        return wallet::in_store_transaction(
            e, false, [&](store::StoreTx& s) -> Result<std::vector<contact::reads::PendingPairingView>> {
                auto v = contact::reads::read_pending_pairings(s, chain);
                if (!v) return std::unexpected(ContactsError(v.error()));
                return std::move(*v);
            });
    });
    co_return co_await std::move(reading);
}

// Removes without telling the contact; contact_unpair is the one that tries to. A false result is
// passed on as it is and not logged as a removal.
asio::awaitable<Result<bool>> contact_remove(const ContactsWallet& w, const store::ContactId& id) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto removing = run_step(*env, [id](const wallet::WalletEnv& e) { return dt::remove_contact(e, id); });
    auto removed = co_await std::move(removing);
    if (!removed) co_return std::unexpected(std::move(removed.error()));
    if (*removed) detail::info(kManage, "pairing removed");
    co_return *removed;
}

// The notice is a courtesy and the removal is the point: whatever becomes of the notice,
// contact_remove runs and its result is returned. The notice goes first, because it needs the
// record and the mailboxes that the removal is about to take away.
asio::awaitable<Result<bool>> contact_unpair(const ContactsContext& ctx, const ContactsWallet& w,
                                             const store::ContactId& id, std::chrono::steady_clock::duration limit) {
    // Checked first, so that a wallet that is not open fails at once instead of after a try at the
    // notice.
    if (auto open = w.open(); !open) co_return std::unexpected(std::move(open.error()));
    if (ctx.mode == ContactRelayMode::Online) {
        asio::steady_timer timer(co_await asio::this_coro::executor, limit);
        auto posting = post_pairing_notice(ctx, w, id, wallet::murabox_notice::unpaired_notice_body());
        // Whichever finishes first cancels the other. Index 0 is the notice and index 1 the timer.
        // A notice that ends with an error also counts as finished, so index 0 does not yet mean
        // posted.
        auto raced = co_await (std::move(posting) || timer.async_wait(asio::use_awaitable));
        if (raced.index() == 1) {
            detail::warn(kManage, "unpaired notice not posted in time");
        } else {
            const auto& outcome = std::get<0>(raced);
            if (!outcome) {
                // Logged and left at that. A NotPosted outcome falls through both branches without
                // a line.
                detail::warn(kManage, "unpaired notice not posted", {{"error", outcome.error().message()}});
            } else if (*outcome == NoticeOutcome::Posted) {
                detail::info(kManage, "unpaired notice posted");
            }
        }
    }
    auto removing = contact_remove(w, id);
    co_return co_await std::move(removing);
}

// Tells the contact whether the words matched, and gives true only if the notice was posted within
// the limit. Being offline, running out of time, an error and a missing mailbox all give false, so
// the caller has one case to handle.
asio::awaitable<bool> post_words_notice(const ContactsContext& ctx, const ContactsWallet& w, const store::ContactId& id,
                                        bool matched, std::chrono::steady_clock::duration limit) {
    // Unlike in contact_unpair, being offline is logged here, since posting the notice is all this
    // call does.
    if (ctx.mode != ContactRelayMode::Online) {
        detail::warn(kManage, "words notice not posted", {{"error", "relay mail is not online"}});
        co_return false;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto posting = post_pairing_notice(ctx, w, id, wallet::murabox_notice::words_notice_body(matched));
    auto raced = co_await (std::move(posting) || timer.async_wait(asio::use_awaitable));
    // The timer won and the posting was cancelled. Index 0 must be ruled in before std::get<0>
    // below, which would throw otherwise.
    if (raced.index() == 1) {
        detail::warn(kManage, "words notice not posted in time");
        co_return false;
    }
    const auto& outcome = std::get<0>(raced);
    if (!outcome) {
        detail::warn(kManage, "words notice not posted", {{"error", outcome.error().message()}});
        co_return false;
    }
    if (*outcome != NoticeOutcome::Posted) co_return false;
    detail::info(kManage, "words notice posted");
    co_return true;
}

// Switching on only stores the setting. Switching off also declines the invoices of that contact
// that are still parked, and queues a notice for each.
asio::awaitable<Result<void>> contact_set_allow_invoices(const ContactsWallet& w, const store::ContactId& id,
                                                         bool allow) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    // Stored before the parked invoices are dropped. In the other order, an invoice arriving
    // between the two steps could still be parked and stay behind.
    auto setting = run_step(
        *env, [id, allow](const wallet::WalletEnv& e) { return dt::set_contact_allow_invoices(e, id, allow); });
    auto set = co_await std::move(setting);
    if (!set) co_return std::unexpected(std::move(set.error()));
    detail::info(kManage, "contact invoices switched");
    if (allow) co_return Result<void>{};
    auto declining = decline_all(w, id);
    auto declined = co_await std::move(declining);
    if (!declined) co_return std::unexpected(std::move(declined.error()));
    for (const auto& slate : *declined) {
        // The same notice and stage as in contact_decline_invoice, so the issuer sees no
        // difference between one declined invoice and all of them declined by the switch.
        wallet::murabox_notice::RelayNotice n{wallet::murabox_notice::RelayNoticeKind::Declined, slate, std::nullopt};
        auto telling = invoices::queue_notice_for_contact(w, id, store::SlateStage::I1, n);
        auto told = co_await std::move(telling);
        if (!told) co_return std::unexpected(std::move(told.error()));
    }
    detail::info(kManage, "parked contact invoices declined", {{"count", std::to_string(declined->size())}});
    co_return Result<void>{};
}

// Gives the contacts as one text. The wallet's network name goes into the call, and
// contacts_import passes its own when reading such a text back.
asio::awaitable<Result<std::string>> contacts_export(const ContactsWallet& w) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    const std::string network(wallet::network_text(w.wallet().config().network));
    auto reading = run_step(*env, [network](const wallet::WalletEnv& e) {
        return wallet::in_store_transaction(e, false, [&](store::StoreTx& s) -> Result<std::string> {
            auto d = backup::export_document(s, network);
            if (!d) return std::unexpected(ContactsError(std::move(d.error())));
            return std::move(*d);
        });
    });
    co_return co_await std::move(reading);
}

asio::awaitable<Result<backup::ImportSummary>> contacts_import(const ContactsWallet& w, std::string text) {
    // Measured in bytes and before any other work. A text of exactly kMaxBackupText is accepted,
    // one byte more is refused.
    if (text.size() > kMaxBackupText) co_return std::unexpected(ContactsError::too_large(kMaxBackupText));
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));
    const std::string network(wallet::network_text(w.wallet().config().network));
    // The step owns what it works on: the network name and keys are copied in and the text is
    // moved, so text must not be used after this line.
    auto importing = run_step(*env, [network, k = *keys, t = std::move(text)](const wallet::WalletEnv& e) {
        // The flag is true here, unlike in the reads above, because an import writes to the store.
        // The whole document is imported in this one transaction.
        return wallet::in_store_transaction(e, true, [&](store::StoreTx& s) -> Result<backup::ImportSummary> {
            auto r = backup::import_document(s, t, network, k);
            if (!r) return std::unexpected(ContactsError(std::move(r.error())));
            return *r;
        });
    });
    auto summary = co_await std::move(importing);
    if (!summary) co_return std::unexpected(std::move(summary.error()));
    // Logs the number of contacts imported, not their content.
    detail::info(kManage, "contacts imported", {{"count", std::to_string(summary->imported)}});
    co_return *summary;
}

}  // namespace korvo::wallet_contacts

/*
 * Handles one message from a contact: it loads the contact's record, picks a handler by the
 * message's kind, and answers whether the message is consumed or kept. The handlers here do their
 * store work in a step passed to run_step and wait for it before they log or emit wallet events,
 * so an event follows the recorded change. Text notices are tried in a fixed order: unpaired, then
 * words, then notices about a transaction. A message that cannot be used is consumed without an
 * event, while failures come back as errors or as Keep.
 */
#include "korvo/wallet_contacts/messages.hpp"

#include "korvo/contact/envelope.hpp"
#include "korvo/contact/keycheck_ops.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/json_reader.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/contact_edits.hpp"
#include "korvo/wallet/contact_outbox_steps.hpp"
#include "korvo/wallet/relay_inbox.hpp"
#include "korvo/wallet_contacts/inbound.hpp"
#include "korvo/wallet_contacts/outbox.hpp"
#include "log.hpp"
#include "notice_steps.hpp"
#include "slates.hpp"

namespace korvo::wallet_contacts::collect {

namespace sc = store::contacts;
namespace dt = wallet::db_tasks;
using wallet::ContactStepError;
using wallet::WalletEventKind;
using wallet::inbox::NoticeMode;

namespace {

// Tries the text as each sort of notice in turn, and the first that fits decides the result. Text
// that fits none is consumed, since reading it again would give the same answer.
asio::awaitable<Result<Handled>> notice(const ContactsWallet& w, const sc::ContactRecord& contact, std::string text) {
    if (!detail::valid_utf8(text)) co_return Handled::Consumed;
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    if (is_unpaired_notice(text)) {
        auto marking = run_step(*env, [id = contact.id, secs = w.now().secs](const wallet::WalletEnv& e) {
            return dt::mark_contact_unpaired(e, id, secs);
        });
        auto marked = co_await std::move(marking);
        if (!marked) co_return std::unexpected(std::move(marked.error()));
        // False means that the step recorded no change to tell about, so no event goes out, but
        // the notice is consumed all the same.
        if (*marked) {
            detail::info(detail::kManage, "contact removed the pairing");
            w.emit(contact_event(WalletEventKind::ContactUnpaired, contact.id));
        }
        co_return Handled::Consumed;
    }
    // The test asks whether this is a words notice at all, not whether the words matched. With
    // "match":false the optional holds false, the branch is taken, and the mismatch is recorded
    // through m.
    if (auto matched = words_notice(text)) {
        auto recording = run_step(*env, [id = contact.id, m = *matched](const wallet::WalletEnv& e) {
            const auto now = e.clock->now().secs;
            // The flag true asks for a write transaction. The step error wraps the pairing error,
            // so it travels out through run_step like a store error.
            return wallet::in_store_transaction(
                e, true, [&](store::StoreTx& s) -> dt::ContactResult<contact::pairing::PeerWords> {
                    auto r = contact::pairing::record_peer_words(s, id, m, now);
                    if (!r) return std::unexpected(ContactStepError(r.error()));
                    return *r;
                });
        });
        auto recorded = co_await std::move(recording);
        if (!recorded) co_return std::unexpected(std::move(recorded.error()));
        using PW = contact::pairing::PeerWords;
        // Only Verified and Removed are announced. Any other outcome falls through to the return
        // and is consumed silently.
        if (*recorded == PW::Verified) {
            detail::info(detail::kManage, "the words matched on both sides");
            w.emit(contact_event(WalletEventKind::ContactUpdated, contact.id));
        } else if (*recorded == PW::Removed) {
            detail::info(detail::kManage, "the contact's words did not match: pairing removed");
            auto e = contact_event(WalletEventKind::PairingFailed, contact.id);
            e.pairing_failure = contact::pairing::kCauseWordsMismatch;
            w.emit(std::move(e));
        }
        co_return Handled::Consumed;
    }
    // A contact whose slot is at or above kSlotLimit can only send the two pairing notices above.
    // Its transaction notices stop here, before the store is looked at.
    if (contact.slot >= sc::kSlotLimit) co_return Handled::Consumed;
    auto reading = wallet::inbox::parse_notice(text);
    if (reading.kind != wallet::inbox::NoticeReadingKind::Notice) co_return Handled::Consumed;
    auto applying = run_step(*env, [n = reading.notice, id = contact.id](const wallet::WalletEnv& e) {
        return detail::apply_contact_notice(e, n, id);
    });
    auto applied = co_await std::move(applying);
    // A failure here keeps the message instead of returning the error, unlike the two branches
    // above, so the notice is not lost when the store step fails.
    if (!applied) co_return Handled::Keep;
    // Stays empty for NoMatch and Unchanged. Such a notice is consumed without an event, so a
    // repeated posted notice for a payment that is already marked is not announced twice.
    std::optional<WalletEventKind> kind;
    switch (applied->mode) {
        case NoticeMode::InvoicePosted: kind = WalletEventKind::InvoicePosted; break;
        case NoticeMode::PaymentPosted: kind = WalletEventKind::PaymentPosted; break;
        case NoticeMode::PaymentCancelled: kind = WalletEventKind::PaymentCancelled; break;
        case NoticeMode::InvoiceDeclined: kind = WalletEventKind::InvoiceDeclined; break;
        case NoticeMode::InvoiceWithdrawn: kind = WalletEventKind::InvoiceWithdrawn; break;
        default: break;
    }
    // A withdrawn invoice this wallet paid already: its payment is given up
    // first, so the event can tell whether the coins are free again.
    bool freed = false;
    // The mode alone is not enough: a withdrawn invoice that was only parked has no payment, and
    // then cancel is empty. The cancellation is a separate wallet call made after the notice's own
    // transaction has ended, so it is not rolled into that transaction.
    if (applied->mode == NoticeMode::InvoiceWithdrawn && applied->cancel) {
        auto cancelling = wallet::cancel::cancel(w.wallet(), *applied->cancel);
        auto cancelled = co_await std::move(cancelling);
        if (cancelled) {
            freed = true;
            detail::info(detail::kInvoices, "payment cancelled on the contact's withdrawn notice",
                         {{"tx_id", std::to_string(*applied->cancel)}});
        } else {
            // A failed cancellation does not hold the event back. It still goes out as
            // InvoiceWithdrawn, only without the Cancelled status, which is how the receiver tells
            // the two cases apart.
            detail::warn(detail::kInvoices, "withdrawn payment not cancelled",
                         {{"tx_id", std::to_string(*applied->cancel)}, {"error", cancelled.error().message()}});
        }
    }
    if (kind) {
        detail::info(detail::kNotice, "notice received",
                     {{"slate_id", transport::slate_id_text(reading.notice.slate_id)}});
        auto e = contact_event(*kind, contact.id, reading.notice.slate_id);
        // Empty when the withdrawn invoice was only parked, as no transaction existed for it.
        e.tx_id = applied->tx;
        if (freed) e.status = store::TxStatus::Cancelled;
        // A posted notice names the kernel, as the relay inbox's does.
        const auto& excess = reading.notice.excess;
        if (excess && (applied->mode == NoticeMode::InvoicePosted || applied->mode == NoticeMode::PaymentPosted))
            e.kernel_excess = crypto::to_hex(crypto::ByteView(excess->data(), excess->size()));
        w.emit(std::move(e));
    }
    co_return Handled::Consumed;
}

// Lets the key check code judge the envelope against the stored contact and this wallet's keys. It
// works on the envelope itself, not on the message's payload, so the caller must hand the envelope
// over whole.
asio::awaitable<Result<Handled>> key_check(const ContactsWallet& w, const sc::ContactRecord& contact,
                                           crypto::Bytes envelope) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));
    // The answer is queued in the transaction that records it: a check this
    // wallet marked as answered always has its answer on the way, and a
    // failure leaves neither, so the check is answered when it comes again.
    auto handling = run_step(
        *env,
        [contact, envelope = std::move(envelope), keys = *keys](const wallet::WalletEnv& e) -> dt::ContactResult<bool> {
            const auto now = e.clock->now();
            return wallet::in_store_transaction(e, true, [&](store::StoreTx& s) -> dt::ContactResult<bool> {
                auto r = e.random->with([&](crypto::RandomSource& random) {
                    return contact::keycheck::handle_key_check(s, random, keys, contact, envelope, now);
                });
                if (!r) return std::unexpected(ContactStepError(r.error()));
                // No answer to send is a success, not an error: nothing is queued, and the check
                // is consumed below.
                if (!*r) return false;
                // An outbox entry needs a slate id and a stage, and a key check answer has no
                // slate of its own. The contact's id therefore fills both id arguments, with S2 as
                // the stage. Code that reads outbox entries must not take every slate id for a
                // real slate.
                auto queued = dt::queue_contact_outbox_in(s, contact::envelope::armor(**r), contact.id, contact.id,
                                                          store::SlateStage::S2, now);
                if (!queued) return std::unexpected(std::move(queued.error()));
                return true;
            });
        });
    auto answered = co_await std::move(handling);
    if (!answered) co_return std::unexpected(std::move(answered.error()));
    if (!*answered) co_return Handled::Consumed;
    detail::info(detail::kKeycheck, "key check answered");
    co_return Handled::Consumed;
}

// Takes the contact's answer to a key check inside one write transaction and turns the outcome
// into at most one event. Only the contact's id is passed on, not the record read earlier.
asio::awaitable<Result<Handled>> key_check_answer(const ContactsWallet& w, const sc::ContactRecord& contact,
                                                  crypto::Bytes envelope) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));
    auto taking =
        run_step(*env,
                 [id = contact.id, envelope = std::move(envelope),
                  keys = *keys](const wallet::WalletEnv& e) -> dt::ContactResult<contact::keycheck::AnswerOutcome> {
                     const auto now = e.clock->now();
                     return wallet::in_store_transaction(
                         e, true, [&](store::StoreTx& s) -> dt::ContactResult<contact::keycheck::AnswerOutcome> {
                             auto r = contact::keycheck::take_answer(s, keys, id, envelope, now);
                             if (!r) return std::unexpected(ContactStepError(r.error()));
                             return *r;
                         });
                 });
    auto taken = co_await std::move(taking);
    if (!taken) co_return std::unexpected(std::move(taken.error()));
    using AO = contact::keycheck::AnswerOutcome;
    // Answered and Restored lead to the same event, and KeysChanged to its own. Other outcomes are
    // consumed without one.
    if (*taken == AO::Answered || *taken == AO::Restored) {
        detail::info(detail::kKeycheck, "contact keys restored");
        w.emit(contact_event(WalletEventKind::ContactKeysRestored, contact.id));
    } else if (*taken == AO::KeysChanged) {
        detail::info(detail::kKeycheck, "key check not found");
        w.emit(contact_event(WalletEventKind::ContactKeysChanged, contact.id));
    }
    co_return Handled::Consumed;
}

}  // namespace

// Accepts only a whole JSON object with "korvo" equal to 1 and "type" equal to "unpaired". For
// example, {"korvo":1,"type":"unpaired"} passes, the same object with "slate_id":5 fails in the
// loop because 5 is not a text, and one without a slate id passes. The checks are strict because a
// true answer makes notice() mark the contact as unpaired.
bool is_unpaired_notice(std::string_view text) {
    namespace json = crypto::json;
    // The size is taken before white space is trimmed, so leading blanks count towards the limit.
    if (text.size() > wallet::inbox::kMaxNoticeLen) return false;
    // Leading white space is any Unicode white space, as before a relay notice.
    const auto rest = wallet::inbox::after_white_space(text);
    if (!rest.starts_with('{')) return false;
    // A notice is short enough that its size bounds its nesting.
    constexpr json::Limits limits{wallet::inbox::kMaxNoticeLen, wallet::inbox::kMaxNoticeLen};
    if (!json::validate(rest, limits)) return false;
    json::Cursor doc(rest);
    const auto o = json::Members::of(doc, {"korvo", "type", "slate_id", "excess"});
    // When the members could not be read, v and t are both empty and the test below returns false.
    // That is why o can be used in the loop without another check.
    const auto v = o ? o->find("korvo") : std::nullopt;
    const auto t = o ? o->find("type") : std::nullopt;
    if (!v || json::unsigned_value(*v) != 1u || !t || json::text_value(*t) != "unpaired") return false;
    // It reads as a notice object: its slate id and excess, when present, are texts.
    for (const auto* key : {"slate_id", "excess"}) {
        const auto m = o->find(key);
        if (m && !json::text_value(*m)) return false;
    }
    return true;
}

// Has three answers: empty when the text is not a words notice, otherwise the value of "match".
// Callers must test the optional before the bool, or a mismatch would look like an unrelated text.
std::optional<bool> words_notice(std::string_view text) {
    namespace json = crypto::json;
    constexpr json::Limits limits{wallet::inbox::kMaxNoticeLen, wallet::inbox::kMaxNoticeLen};
    if (!json::validate(text, limits)) return std::nullopt;
    json::Cursor doc(text);
    const auto o = json::Members::of(doc, {"korvo", "type", "match"});
    const auto v = o ? o->find("korvo") : std::nullopt;
    const auto t = o ? o->find("type") : std::nullopt;
    const auto m = o ? o->find("match") : std::nullopt;
    if (!v || json::unsigned_value(*v) != 1u || !t || json::text_value(*t) != "words") return std::nullopt;
    // "match" must be a JSON boolean. With "match":1 or "match":"true" the text is no words notice
    // at all, so a wrongly typed value is never taken for a mismatch.
    if (!m || m->kind() != json::Cursor::Kind::Bool) return std::nullopt;
    auto at = *m;
    return at.boolean();
}

// Reads the contact's record by its id first, so the handlers work from what is stored now. The
// envelope is used only by the two key check kinds; the others work from the parsed message.
asio::awaitable<Result<Handled>> handle_contact_message(const ContactsWallet& w, const store::ContactId& contact,
                                                        ContactMessage message, crypto::Bytes envelope) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto reading =
        run_step(*env, [contact](const wallet::WalletEnv& e) -> dt::WalletResult<std::optional<sc::ContactRecord>> {
            // The flag false asks for a transaction that does not write. It ends before any
            // handler starts, and a handler that changes something opens its own.
            return wallet::in_store_transaction(
                e, false, [&](store::StoreTx& s) -> dt::WalletResult<std::optional<sc::ContactRecord>> {
                    auto c = sc::get_contact(s, contact);
                    if (!c) return std::unexpected(wallet::errors::WalletError(std::move(c.error())));
                    return std::move(*c);
                });
        });
    auto record = co_await std::move(reading);
    if (!record) co_return std::unexpected(std::move(record.error()));
    // The contact is no longer in the store, so there is nothing the message could apply to.
    if (!*record) co_return Handled::Consumed;
    // Refers into record, which lives in this coroutine's frame. The handlers take it by
    // reference, so each must be awaited here before the function returns.
    const sc::ContactRecord& c = **record;
    switch (message.kind) {
        case ContactMessageKind::Slate: {
            auto run = invoices::handle_contact_slate(w, c, message);
            auto keep = co_await std::move(run);
            if (!keep) co_return std::unexpected(std::move(keep.error()));
            // The slate handler answers with a bool, where true means that the message must be
            // kept.
            co_return *keep ? Handled::Keep : Handled::Consumed;
        }
        case ContactMessageKind::Notice: {
            // The bytes are copied as they are; notice() checks that they are valid UTF-8 before
            // it reads them.
            auto run = notice(w, c, std::string(message.payload.begin(), message.payload.end()));
            co_return co_await std::move(run);
        }
        case ContactMessageKind::KeyCheck: {
            auto run = key_check(w, c, std::move(envelope));
            co_return co_await std::move(run);
        }
        case ContactMessageKind::KeyCheckAnswer: {
            auto run = key_check_answer(w, c, std::move(envelope));
            co_return co_await std::move(run);
        }
        case ContactMessageKind::Payload: {
            auto run = payload::keep_contact_payload(w, c, message);
            co_return co_await std::move(run);
        }
        // The kind is cast from a number in the envelope without a range check, so values with no
        // case above can arrive. They are consumed and have no effect.
        default: co_return Handled::Consumed;
    }
}

}  // namespace korvo::wallet_contacts::collect

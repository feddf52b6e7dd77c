/*
 * Takes a slate that a contact sent and acts on it by its stage. handle_contact_slate turns the
 * payload into text, decodes it and hands both to one of four handlers: S1 receives a payment, S2
 * finalizes a send, I1 parks or declines an invoice, I2 finalizes the payment of an invoice. S2
 * and I2 pass through answer_opening first, which ties the slate to the contact and tells a first
 * answer from a repeated one. The bool they give is false when the slate was dealt with or
 * dropped, and true when the wallet, its node or the posting stood in the way. Events and notices
 * come after the wallet's own change.
 */
#include "korvo/wallet_contacts/inbound.hpp"

#include "korvo/transport/fields.hpp"
#include "korvo/wallet/contact_collect.hpp"
#include "korvo/wallet/contact_invoices.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet_contacts/answers.hpp"
#include "log.hpp"
#include "slates.hpp"

namespace korvo::wallet_contacts::invoices {

namespace sc = store::contacts;
namespace dt = wallet::db_tasks;
using detail::kInvoices;
using wallet::WalletEventKind;
using RK = wallet::ReceiveError::Kind;
using FK = wallet::FinalizeTxError::Kind;
using IK = wallet::InvoiceFlowError::Kind;

namespace {

// contact may be null: the event then carries no contact id, which is how invoice_payment calls
// it. A missing amount is passed on as missing, not as zero.
wallet::WalletEvent slate_event(WalletEventKind kind, const store::ContactId* contact, const store::SlateId& slate,
                                wallet::TxId tx, std::optional<std::uint64_t> amount) {
    auto e = contact_event(kind, contact ? std::optional<store::ContactId>(*contact) : std::nullopt, slate);
    e.tx_id = tx;
    e.amount = amount;
    return e;
}

// Gives nothing when the slate yields no transaction or the transaction has no kernels. The
// callers then skip the posted notice, since that notice carries the excess.
std::optional<store::CommitmentBytes> first_kernel_excess(const transport::Slate& final_slate) {
    auto t = wallet::payments::transaction_of(final_slate);
    if (!t || t->body.kernels.empty()) return std::nullopt;
    return t->body.kernels.front().excess.bytes();
}

/// The state of this wallet's transaction of the slate in that direction, if any.
asio::awaitable<Result<std::optional<store::TxStatus>>> state_of(const ContactsWallet& w, const store::SlateId& slate,
                                                                 store::TxDirection direction) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    // The lookup takes the direction as well as the slate id, so a transaction of the same slate
    // in the other direction is not taken for this one.
    auto reading = run_step(
        *env, [slate, direction](const wallet::WalletEnv& e) -> dt::WalletResult<std::optional<store::TxStatus>> {
            return wallet::in_store_transaction(
                e, false, [&](store::StoreTx& s) -> dt::WalletResult<std::optional<store::TxStatus>> {
                    auto t = s.find_transaction_by_slate(slate, direction);
                    if (!t) return std::unexpected(wallet::errors::WalletError(std::move(t.error())));
                    // A missing transaction is an empty state and not an error. The caller can so
                    // tell "no such transaction" from "the store could not be read".
                    if (!*t) return std::optional<store::TxStatus>{};
                    return std::optional<store::TxStatus>{(*t)->state};
                });
        });
    co_return co_await std::move(reading);
}

// An empty state counts as not settled, and so does Cancelled. An answer to a cancelled send is
// therefore taken as a first one and goes on to finalize_payload, whose error then reports the
// cancelled state.
bool settled_before(const std::optional<store::TxStatus>& s) {
    return s && (*s == store::TxStatus::Finalized || *s == store::TxStatus::Posted || *s == store::TxStatus::Confirmed);
}

// Runs in a fixed order: the slate id check, the cap check, wallet::receive, the queued answer,
// the event. Both checks come before wallet::receive, so a payment dropped by them leaves no
// receipt behind.
asio::awaitable<Result<bool>> payment(const ContactsWallet& w, const sc::ContactRecord& contact,
                                      const ContactMessage& m, const transport::Slate& slate, std::string text) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto checking = run_step(*env, [slate = slate.id, id = contact.id](const wallet::WalletEnv& e) {
        return dt::check_slate_contact(e, slate, id, store::TxDirection::Incoming);
    });
    auto free = co_await std::move(checking);
    if (!free) co_return std::unexpected(std::move(free.error()));
    // Dropped with false, not with an error: the payment itself is at fault here, while an error
    // above means that the check could not be made.
    if (!*free) {
        detail::warn(kInvoices, "payment from a contact under a slate id in use dropped");
        co_return false;
    }
    auto capping = run_step(*env, [slate = slate.id, id = contact.id](const wallet::WalletEnv& e) {
        return dt::check_contact_receive_cap(e, slate, id);
    });
    auto below = co_await std::move(capping);
    if (!below) co_return std::unexpected(std::move(below.error()));
    if (!*below) {
        detail::debug(kInvoices, "payment from a contact over the open receipt caps dropped");
        co_return false;
    }
    auto receiving = wallet::receive(w.wallet(), std::string(detail::kContactTransport),
                                     transport::SlatePayload::text(std::move(text)));
    auto received = co_await std::move(receiving);
    if (!received) {
        // A Wallet or Node error says nothing against the slate, so it gives true. Any other kind
        // is a refusal of the slate itself, which is logged and ends with false.
        if (received.error().kind == RK::Wallet || received.error().kind == RK::Node) co_return true;
        detail::debug(kInvoices, "slate from a contact refused", {{"error", received.error().chain()}});
        co_return false;
    }
    // A repeated payment gives the answer stored the first time: it is
    // queued again, since the first one may never have arrived.
    auto queueing = queue_answer_for_contact(
        w, contact,
        ContactAnswer{detail::payload_text(received->answer), slate.id, store::SlateStage::S2, received->tx_id});
    auto queued = co_await std::move(queueing);
    // Returning here skips the event below, so the user is not told of a payment whose answer is
    // not queued.
    if (!queued) co_return std::unexpected(std::move(queued.error()));
    // A repeated payment had its answer queued again above, but gets no second event.
    if (!received->repeated) {
        // The purpose is optional, and an empty one does not equal Withdrawal. A payment without a
        // purpose is thus reported as SealedReceived.
        const auto kind = m.purpose == SlatePurpose::Withdrawal ? WalletEventKind::WithdrawalFromContact
                                                                : WalletEventKind::SealedReceived;
        w.emit(slate_event(kind, &contact.id, slate.id, received->tx_id, slate.amount));
    }
    co_return false;
}

/// What an answer from a contact to one of this wallet's slates may go on
/// with: none when the slate was not exchanged with that contact (dropped);
/// else whether this is the first time it is taken. An answer taken before
/// (its transaction already finalized) is one whose posting failed:
/// finalizing it again posts it, and its event was given the first time.
asio::awaitable<Result<std::optional<bool>>> answer_opening(const ContactsWallet& w, const sc::ContactRecord& contact,
                                                            const transport::Slate& slate,
                                                            store::TxDirection direction) {
    // The contact is checked before the state is read, so a contact cannot finalize a slate that
    // belongs to another one, even if it knows the slate id.
    auto exchanging = slate_exchanged_with_contact(w, contact.id, slate.id);
    auto exchanged = co_await std::move(exchanging);
    if (!exchanged) co_return std::unexpected(std::move(exchanged.error()));
    if (!*exchanged) {
        detail::warn(kInvoices, "answer from a contact for a slate not exchanged with it dropped",
                     {{"slate_id", transport::slate_id_text(slate.id)}});
        co_return std::optional<bool>{};
    }
    auto reading = state_of(w, slate.id, direction);
    auto before = co_await std::move(reading);
    if (!before) co_return std::unexpected(std::move(before.error()));
    // The result has two layers: being filled means "go on", and the value inside means "first
    // time". With the state Finalized, settled_before gives true and the result holds false, so
    // the caller still finalizes but sends no event. With no transaction or an unsettled one it
    // holds true.
    co_return std::optional<bool>(!settled_before(*before));
}

// Finalizes a send of this wallet with the contact's answer. The error kinds decide between true,
// false and a notice to the contact.
asio::awaitable<Result<bool>> answer(const ContactsWallet& w, const sc::ContactRecord& contact,
                                     const transport::Slate& slate, std::string text) {
    // The state must be read before finalize_payload runs. Finalizing changes it, and afterwards a
    // first answer would look like a repeated one.
    auto opening = answer_opening(w, contact, slate, store::TxDirection::Outgoing);
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    // Tests whether the inner optional is filled, not the bool in it: a filled false is a repeated
    // answer and goes on.
    if (!*opened) co_return false;
    const bool first = **opened;
    const std::string slate_id = transport::slate_id_text(slate.id);
    auto finalizing = wallet::finalize_payload(w.wallet(), std::string(detail::kContactTransport),
                                               transport::SlatePayload::text(std::move(text)), false);
    auto done = co_await std::move(finalizing);
    if (!done) {
        const auto& err = done.error();
        switch (err.kind) {
            // These kinds leave the answer itself unjudged. It gives true with no event and no
            // notice to the contact.
            case FK::Wallet:
            case FK::UnknownTransport:
            case FK::Codecs:
            case FK::Node: co_return true;
            case FK::NotFinalizable:
                // The contact answered a send that was cancelled here, so it is told with a
                // Cancelled notice under S1, the stage of the slate it had received. Other states
                // leave the switch and end in the general warning below.
                if (err.f.state == store::TxStatus::Cancelled) {
                    detail::debug(kInvoices, "answer from a contact to a cancelled send",
                                  {{"slate_id", slate_id}, {"error", err.chain()}});
                    wallet::murabox_notice::RelayNotice n{wallet::murabox_notice::RelayNoticeKind::Cancelled, slate.id,
                                                          std::nullopt};
                    auto telling = queue_notice_for_contact(w, contact.id, store::SlateStage::S1, n);
                    auto told = co_await std::move(telling);
                    // A notice that cannot be queued is logged and changes nothing else. The
                    // answer is done with either way, since the send stays cancelled.
                    if (!told)
                        detail::warn(kInvoices, "cancelled notice not queued for the contact",
                                     {{"tx_id", std::to_string(err.f.tx_id)}, {"error", told.error().message()}});
                    co_return false;
                }
                break;
            // The transaction is finalized although posting failed, so the event is given now,
            // with the tx id taken from the error. Say the same answer is handled again after the
            // true below: state_of then finds Finalized, first is false, and finalize_payload gets
            // another go at posting without a second event.
            case FK::NotPosted:
                detail::warn(kInvoices, "answer from a contact finalized but not posted",
                             {{"tx_id", std::to_string(err.f.tx_id)}, {"error", err.chain()}});
                if (first)
                    w.emit(slate_event(WalletEventKind::ContactPaymentFinalized, &contact.id, slate.id, err.f.tx_id,
                                       slate.amount));
                co_return true;
            default: break;
        }
        detail::warn(kInvoices, "answer from a contact not finalized",
                     {{"slate_id", slate_id}, {"error", err.chain()}});
        co_return false;
    }
    // Also reached by a repeated answer whose posting now worked. Its event was given on the
    // earlier run, hence the test.
    if (first)
        w.emit(slate_event(WalletEventKind::ContactPaymentFinalized, &contact.id, slate.id, done->tx_id, slate.amount));
    // The notice needs two things: the transaction was posted and its kernel excess could be read.
    // If either is missing, the answer still counts as handled.
    if (done->posted) {
        if (auto excess = first_kernel_excess(done->final_slate)) {
            wallet::murabox_notice::RelayNotice n{wallet::murabox_notice::RelayNoticeKind::Posted, slate.id, *excess};
            auto telling = queue_notice_for_contact(w, contact.id, store::SlateStage::S3, n);
            auto told = co_await std::move(telling);
            if (!told)
                detail::warn(kInvoices, "posted notice not queued for the contact",
                             {{"tx_id", std::to_string(done->tx_id)}, {"error", told.error().message()}});
        }
    }
    co_return false;
}

// Either declines the invoice at once or parks it for the user to decide on. Nothing is paid here:
// paying is left to contact_pay_invoice, which works from the parked text.
asio::awaitable<Result<bool>> invoice(const ContactsWallet& w, const sc::ContactRecord& contact,
                                      const ContactMessage& m, const transport::Slate& slate, std::string text) {
    // Both conditions are needed: a contact that is not Verified is declined even if its
    // allow_invoices is set.
    if (contact.state != store::ContactState::Verified || !contact.allow_invoices) {
        // Not parked, and both sides are told: the issuer's invoice reads
        // declined instead of waiting for a payer who never sees it, and
        // this wallet's user learns that the contact's invoices are off.
        detail::info(kInvoices, "invoice from a contact not allowed to send them declined");
        wallet::murabox_notice::RelayNotice n{wallet::murabox_notice::RelayNoticeKind::Declined, slate.id,
                                              std::nullopt};
        auto telling = queue_notice_for_contact(w, contact.id, store::SlateStage::I1, n);
        auto told = co_await std::move(telling);
        // The user's event below is given even when the issuer could not be told.
        if (!told)
            detail::warn(kInvoices, "declined notice not queued for the contact", {{"error", told.error().message()}});
        auto e = contact_event(WalletEventKind::InvoiceFromContactRefused, contact.id, slate.id);
        e.amount = slate.amount;
        w.emit(std::move(e));
        co_return false;
    }
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    dt::InvoiceNote note;
    note.contact = contact.id;
    // The note holds the purpose's number plus one, while the event further down carries the plain
    // number. A purpose numbered 0 is thus 1 in the note and 0 in the event. Keep the two apart
    // when comparing them.
    if (m.purpose) note.purpose = static_cast<std::uint8_t>(static_cast<std::uint8_t>(*m.purpose) + 1);
    note.reference = m.reference;
    note.expires = m.expiry;
    // Parked in the form it came in, so that it is paid in that form.
    std::string codec = slate.kept_format ? slate.kept_format->codec : std::string("legacy-v3");
    auto parking = run_step(*env, [text, codec, id = contact.id, slate = slate.id, note](const wallet::WalletEnv& e) {
        return dt::park_contact_invoice(e, text, codec, id, slate, note);
    });
    auto parked = co_await std::move(parking);
    if (!parked) co_return std::unexpected(std::move(parked.error()));
    // Nothing was parked, so no event is given: the user would otherwise be shown an invoice that
    // cannot be found when paying.
    if (!*parked) co_return false;
    detail::info(kInvoices, "invoice from a contact parked");
    auto e = contact_event(WalletEventKind::InvoiceFromContact, contact.id, slate.id);
    e.amount = slate.amount;
    if (m.purpose) e.slate_purpose = static_cast<std::uint8_t>(*m.purpose);
    e.note = m.reference;
    e.number = m.expiry;
    // The sender's message is tried first, then the receiver's, and the first that verifies goes
    // into the event. A message that does not verify is left out without a word, and the invoice
    // is still reported.
    for (const auto* p : {&slate.sender, &slate.receiver}) {
        if (*p && (*p)->message && wallet::payments::message_verifies(**p)) {
            std::string msg = (*p)->message->text;
            if (msg.size() > 256) msg.resize(256);
            e.note2 = std::move(msg);
            break;
        }
    }
    w.emit(std::move(e));
    co_return false;
}

// The counterpart of answer for invoices: the transaction looked up is Incoming, since this wallet
// is the one being paid. Its events name neither the contact nor the amount.
asio::awaitable<Result<bool>> invoice_payment(const ContactsWallet& w, const sc::ContactRecord& contact,
                                              const transport::Slate& slate, std::string text) {
    auto opening = answer_opening(w, contact, slate, store::TxDirection::Incoming);
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    if (!*opened) co_return false;
    // Read from the state before finalizing, as in answer, so that a payment taken again gives no
    // second InvoiceFinalized event.
    const bool first = **opened;
    const std::string slate_id = transport::slate_id_text(slate.id);
    auto finalizing = wallet::finalize_invoice_payload(w.wallet(), std::string(detail::kContactTransport),
                                                       transport::SlatePayload::text(std::move(text)));
    auto done = co_await std::move(finalizing);
    if (!done) {
        const auto& err = done.error();
        switch (err.kind) {
            // Grouped because none of them is taken as a verdict on the contact's payment. They
            // give true without an event; kinds not listed fall to the warning below and give
            // false.
            case IK::Wallet:
            case IK::Node:
            case IK::UnknownTransport:
            case IK::CannotDeliver:
            case IK::CannotExport:
            case IK::Selection:
            case IK::Codecs:
            case IK::Undelivered:
            case IK::NotWritten:
            case IK::PaymentUndelivered: co_return true;
            // The invoice is finalized, so its event is given in spite of the failed posting. The
            // true keeps this apart from a payment that was refused.
            case IK::NotPosted:
                detail::warn(kInvoices, "payment from a contact finalized but not posted",
                             {{"tx_id", std::to_string(err.f.tx_id)}, {"error", err.chain()}});
                if (first)
                    w.emit(
                        slate_event(WalletEventKind::InvoiceFinalized, nullptr, slate.id, err.f.tx_id, std::nullopt));
                co_return true;
            default: break;
        }
        detail::warn(kInvoices, "payment from a contact not finalized",
                     {{"slate_id", slate_id}, {"error", err.chain()}});
        co_return false;
    }
    if (first) w.emit(slate_event(WalletEventKind::InvoiceFinalized, nullptr, slate.id, done->tx_id, std::nullopt));
    // A payment that was finalized but not posted gets no notice, because the notice states that
    // the transaction was posted.
    if (done->posted) {
        if (auto excess = first_kernel_excess(done->final_slate)) {
            // The payer is a contact: the posted notice goes through its mailbox.
            wallet::murabox_notice::RelayNotice n{wallet::murabox_notice::RelayNoticeKind::Posted, slate.id, *excess};
            auto telling = queue_notice_for_contact(w, contact.id, store::SlateStage::I3, n);
            auto told = co_await std::move(telling);
            if (!told)
                detail::warn(kInvoices, "notice not sent", {{"slate_id", slate_id}, {"error", told.error().message()}});
        }
    }
    co_return false;
}

}  // namespace

// Compares the contact recorded for the slate with the given one. A slate with no recorded contact
// gives false, just like a slate of another contact; an error means that the record could not be
// read.
asio::awaitable<Result<bool>> slate_exchanged_with_contact(const ContactsWallet& w, const store::ContactId& contact,
                                                           const store::SlateId& slate) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto reading = run_step(*env, [slate](const wallet::WalletEnv& e) { return dt::read_contact_of_slate(e, slate); });
    auto owner = co_await std::move(reading);
    if (!owner) co_return std::unexpected(std::move(owner.error()));
    // The filled test must come first, as the second half dereferences the optional.
    const bool same = *owner && **owner == contact;
    co_return same;
}

// The one entry for slates from contacts. What cannot be read as a slate is dropped with false,
// before any wallet step runs.
asio::awaitable<Result<bool>> handle_contact_slate(const ContactsWallet& w, const sc::ContactRecord& contact,
                                                   const ContactMessage& message) {
    std::string text(message.payload.begin(), message.payload.end());
    // The payload is raw bytes from the contact. The check comes before decoding and before the
    // text can reach a store or an event.
    if (!detail::valid_utf8(text)) co_return false;
    auto slate = detail::decode_slate_text(text);
    if (!slate) {
        detail::debug(kInvoices, "undecodable slate from a contact dropped");
        co_return false;
    }
    // The handlers take the slate by reference and run as coroutines. It lives in this frame, so
    // each must be awaited here and not be left running after the return. The text is moved in,
    // because they hand it on in the form it arrived.
    switch (slate->stage) {
        case transport::SlateStage::S1: {
            auto run = payment(w, contact, message, *slate, std::move(text));
            co_return co_await std::move(run);
        }
        case transport::SlateStage::S2: {
            auto run = answer(w, contact, *slate, std::move(text));
            co_return co_await std::move(run);
        }
        case transport::SlateStage::I1: {
            auto run = invoice(w, contact, message, *slate, std::move(text));
            co_return co_await std::move(run);
        }
        case transport::SlateStage::I2: {
            auto run = invoice_payment(w, contact, *slate, std::move(text));
            co_return co_await std::move(run);
        }
        // The other stages are not expected from a contact and are dropped without a log line.
        default: co_return false;
    }
}

}  // namespace korvo::wallet_contacts::invoices

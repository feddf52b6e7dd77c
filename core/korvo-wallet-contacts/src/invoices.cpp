/*
 * Lets the user issue an invoice to a contact, and pay or decline one that a contact sent. Issuing
 * creates the slate, seals it with its details into a message, links it to the contact and puts it
 * in the outbox. Paying reads the invoice that was parked on arrival, pays it and queues the
 * answer for the contact. Both end by starting delivery, once everything is queued. Declining
 * takes the parked invoice away and queues a notice for its issuer.
 */
#include "korvo/wallet_contacts/invoices.hpp"
#include "korvo/store/extra_lookups.hpp"

#include <filesystem>
#include <system_error>

#include "korvo/contact/text.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/contact_invoices.hpp"
#include "korvo/wallet/db_tasks/invoice.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet_contacts/answers.hpp"
#include "korvo/wallet_contacts/outbox.hpp"
#include "log.hpp"
#include "seal.hpp"
#include "slates.hpp"

namespace korvo::wallet_contacts {

namespace sc = store::contacts;
namespace dt = wallet::db_tasks;
namespace fs = std::filesystem;
using K = ContactsErrorKind;
using wallet::ContactStepError;
using Tag = contact::PairingError::Tag;
using detail::kInvoices;

namespace {

/// Bit 1 of a card's flags: its owner pays invoices.
constexpr std::uint16_t kPaysInvoicesFlag = 1u << 1;

/// "invoice was not handled" of a step names the slate it was about.
ContactsError with_slate(ContactsError e, const store::SlateId& slate) {
    // Errors of other kinds pass unchanged, so callers can wrap any error of the step.
    if (!e.is(K::Invoice)) return e;
    const auto* inv = std::get_if<wallet::InvoiceFlowError>(&e.detail());
    // The error is rebuilt around the given slate in two cases: it carries no invoice detail, or
    // it is a NotParked that names a slate id. Other invoice errors keep their own detail.
    if (!inv || (inv->kind == wallet::InvoiceFlowError::Kind::NotParked && !inv->f.slate_id.empty()))
        return ContactsError::not_parked(slate);
    return e;
}

}  // namespace

// The checks on the contact, its card and the reference come before wallet::issue_invoice. From
// there on an invoice exists, and a later failure returns an error without undoing it.
asio::awaitable<Result<IssuedInvoice>> contact_issue_invoice(const ContactsContext& ctx, const ContactsWallet& w,
                                                             IssueInvoiceRequest request) {
    const std::uint8_t chain = w.chain();
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto reading =
        run_step(*env, [id = request.contact](const wallet::WalletEnv& e) { return dt::read_invoice_contact(e, id); });
    auto target = co_await std::move(reading);
    if (!target) co_return std::unexpected(std::move(target.error()));
    // Refers into target, which has to stay alive and unmoved for the rest of the function.
    const sc::ContactRecord& contact = target->contact;
    if (!contact.card) co_return std::unexpected(ContactsError(K::UnknownContact));
    auto card = detail::peer_card_of(contact, chain);
    if (!card) co_return std::unexpected(std::move(card.error()));
    // The mask is 2. Flags of 6 (binary 110) give 2 and pass; flags of 5 (binary 101) give 0, and
    // the contact is refused as one that does not pay invoices.
    if ((card->fields.flags & kPaysInvoicesFlag) == 0) co_return std::unexpected(ContactsError(K::DoesNotPayInvoices));
    // The reference goes into the envelope as it is: it is checked before
    // any invoice exists, so a refused one leaves nothing behind.
    if (request.reference) {
        auto ok = contact::text::name_rule(*request.reference, contact::text::kDisplayTextMax);
        if (!ok) co_return std::unexpected(ContactsError::name(ok.error()));
    }

    // The invoice slate is exported to a file of the wallet's folder (the
    // slate-file transport is what contacts' slates travel as) and the file
    // removed once the text is taken.
    std::array<std::uint8_t, 8> name{};
    (*env)->random->fill(name);
    // Eight random bytes make 16 hex digits, so invoices issued at the same time do not write to
    // one file.
    const fs::path file =
        fs::path(w.wallet().config().directory) / ("contact-invoice-" + crypto::to_hex(name) + ".slate");
    wallet::InvoiceRequest inv;
    inv.amount = request.amount;
    inv.message = request.message;
    inv.target = wallet::SlateTarget::export_to(std::string(detail::kContactTransport), file);
    auto issuing = wallet::issue_invoice(w.wallet(), std::move(inv));
    auto issued = co_await std::move(issuing);
    std::error_code ignored;
    // Done before the result is looked at, so the file goes away on failure too. The error code
    // overload does not throw, and a failed removal does not fail the invoice.
    fs::remove(file, ignored);
    if (!issued) co_return std::unexpected(ContactsError::invoice(std::move(issued.error())));
    const std::string slate_text = detail::payload_text(issued->slate);

    ContactMessage m;
    m.kind = ContactMessageKind::Slate;
    m.payload.assign(slate_text.begin(), slate_text.end());
    m.purpose = request.purpose;
    m.reference = request.reference;
    m.expiry = request.expiry;
    // Gives the sealed bytes back. They reach the outbox in the separate step below.
    auto sealing = invoices::enqueue_for_contact(w, contact, m);
    auto sealed = co_await std::move(sealing);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));

    // The link comes before the outbox, so that the slate is tied to this contact before the
    // message can leave. The contact's payment is later checked by slate_exchanged_with_contact,
    // which drops it if the slate has no contact on record.
    auto binding =
        run_step(*env, [id = contact.id, slate = issued->slate_id, tx = issued->tx_id](const wallet::WalletEnv& e) {
            return dt::link_issued_invoice(e, slate, id, tx);
        });
    auto bound = co_await std::move(binding);
    if (!bound) co_return std::unexpected(std::move(bound.error()));
    auto queueing = outbox::enqueue(w, contact.id, issued->slate_id, store::SlateStage::I1, *sealed);
    auto queued = co_await std::move(queueing);
    if (!queued) co_return std::unexpected(std::move(queued.error()));
    // What comes of this delivery does not alter the result: the invoice is already issued, linked
    // and queued.
    auto delivering = invoices::queue_and_deliver(ctx, w);
    co_await std::move(delivering);
    detail::info(kInvoices, "invoice issued to a contact", {{"tx_id", std::to_string(issued->tx_id)}});
    co_return IssuedInvoice{issued->tx_id, transport::slate_id_text(issued->slate_id), issued->amount};
}

asio::awaitable<Result<PaidInvoice>> contact_pay_invoice(const ContactsContext& ctx, const ContactsWallet& w,
                                                         PayContactInvoiceRequest request) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    // Declared outside the block so that it outlives the lock.
    PaidInvoice out;
    {
        // The guard is held from reading the parked invoice until its answer is queued, and is
        // released at the closing brace. Delivery runs after that and so does not hold up others
        // waiting for the lock.
        auto acquiring = w.collection_lock().acquire();
        auto guard = co_await std::move(acquiring);
        auto reading = run_step(*env, [slate = request.slate_id](const wallet::WalletEnv& e) {
            return dt::read_contact_invoice_to_pay(e, slate);
        });
        auto found = co_await std::move(reading);
        if (!found) co_return std::unexpected(with_slate(std::move(found.error()), request.slate_id));

        // Read with the codec it was parked with, so that it is paid in the
        // form it came in.
        const auto codecs = wallet::payments::transport_codecs(detail::kContactTransport);
        const auto codec = codecs.find_id(found->invoice.codec);
        if (!codec) co_return std::unexpected(ContactsError(K::NotASlate));
        // Decoding here is a check made before any payment starts. What gets paid is the parked
        // text itself.
        auto slate = codec->decode(transport::SlatePayload::text(found->invoice.slate));
        if (!slate) co_return std::unexpected(ContactsError(K::NotASlate));

        wallet::PayInvoiceRequest pay;
        pay.transport = std::string(detail::kContactTransport);
        // The amount the user agreed to goes along as the approved amount, next to the slate that
        // states its own.
        pay.approved_amount = request.expected_amount;
        pay.params = request.options.value_or(wallet::SendParams{});
        // Set after the options are copied, so the request's own value replaces the one in the
        // options. The message does so only if given: without one, a message from the options
        // stays.
        pay.params.minimum_confirmations = request.minimum_confirmations;
        if (request.message) pay.params.message = request.message;
        pay.parked_sender = found->invoice.row.sender_address;
        auto paying = wallet::pay_invoice_payload(w.wallet(), std::move(pay),
                                                  transport::SlatePayload::text(found->invoice.slate));
        auto paid = co_await std::move(paying);
        if (!paid) co_return std::unexpected(ContactsError::invoice(std::move(paid.error())));
        out = PaidInvoice{paid->tx_id, transport::slate_id_text(paid->slate_id), paid->amount, paid->fee};

        auto contact_reading = run_step(
            *env, [id = found->contact](const wallet::WalletEnv& e) { return dt::read_contact_with_mailboxes(e, id); });
        auto contact = co_await std::move(contact_reading);
        if (!contact) co_return std::unexpected(std::move(contact.error()));
        // Stage I2 is the one the issuer's side handles in invoice_payment.
        auto answering = invoices::queue_answer_for_contact(
            w, contact->contact,
            invoices::ContactAnswer{detail::payload_text(paid->answer), paid->slate_id, store::SlateStage::I2,
                                    paid->tx_id});
        auto answered = co_await std::move(answering);
        if (!answered) co_return std::unexpected(std::move(answered.error()));
    }
    auto delivering = invoices::queue_and_deliver(ctx, w);
    co_await std::move(delivering);
    detail::info(kInvoices, "contact invoice paid", {{"tx_id", std::to_string(out.tx_id)}});
    co_return out;
}

// The invoice is taken away first, and that step gives the contact to notify. The result is then
// that of queueing the notice, so an error can also mean that the invoice is declined but its
// issuer not told.
asio::awaitable<Result<void>> contact_decline_invoice(const ContactsWallet& w, const store::SlateId& slate) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto declining =
        run_step(*env, [slate](const wallet::WalletEnv& e) { return dt::decline_contact_invoice(e, slate); });
    auto contact = co_await std::move(declining);
    if (!contact) co_return std::unexpected(with_slate(std::move(contact.error()), slate));
    detail::info(kInvoices, "contact invoice declined");
    wallet::murabox_notice::RelayNotice n{wallet::murabox_notice::RelayNoticeKind::Declined, slate, std::nullopt};
    auto telling = invoices::queue_notice_for_contact(w, *contact, store::SlateStage::I1, n);
    co_return co_await std::move(telling);
}

}  // namespace korvo::wallet_contacts

// Parked invoices from other wallets' relay addresses: listing, paying (the
// answer goes back to the issuer over the relay) and declining.
#include "korvo/wallet/relay_invoices.hpp"

#include "inbox_internal.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::murabox_invoice {

namespace asio = boost::asio;
using asio::awaitable;
using errors::lift;
namespace tp = transport;
using IK = InvoiceFlowError::Kind;

namespace {

constexpr std::string_view kTarget = "korvo_wallet::murabox_invoice";
constexpr std::string_view kTransport = "murabox";

OpFields slate_fields(const store::SlateId& id) {
    OpFields f;
    f.slate_id = tp::slate_id_text(id);
    return f;
}

/// The parked record of a slate id, when it is still waiting to be paid.
awaitable<std::expected<store::extra::PendingInvoiceRecord, InvoiceFlowError>> waiting(Wallet& w,
                                                                                       const store::SlateId& id) {
    auto open = w.open_state();
    if (!open) co_return std::unexpected(InvoiceFlowError(open.error()));
    auto step = [id](const WalletEnv& env) {
        return db_tasks::detail::read(
            env, [&](store::StoreTx& s) { return lift(store::extra::get_pending_invoice(s, id)); });
    };
    auto rec = co_await run_store_job((*open)->env, std::move(step));
    if (!rec) co_return std::unexpected(InvoiceFlowError(rec.error()));
    // A missing record and one with another status give the same NotParked error, so a caller
    // cannot tell an unknown slate id from an invoice that was already declined. Store failures
    // keep their own error above.
    if (!*rec || (*rec)->row.status != store::PendingInvoiceStatus::Parked) {
        co_return std::unexpected(InvoiceFlowError(IK::NotParked, slate_fields(id)));
    }
    co_return std::move(**rec);
}

}  // namespace

// Returns rows of whatever status and passes the status on, so a caller that wants only payable
// invoices has to filter for Parked. The listing and the record lookups share one store read, and
// the first store error ends the whole call instead of giving a shortened list.
awaitable<std::expected<std::vector<ParkedInvoice>, WalletError>> list_parked_invoices(Wallet& w) {
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    auto step = [](const WalletEnv& env) {
        return db_tasks::detail::read(env, [&](store::StoreTx& s) -> db_tasks::Result<std::vector<ParkedInvoice>> {
            auto rows = lift(store::extra::list_pending_invoices(s));
            if (!rows) return std::unexpected(rows.error());
            std::vector<ParkedInvoice> out;
            for (const auto& r : *rows) {
                auto rec = lift(store::extra::get_pending_invoice(s, r.slate_id));
                if (!rec) return std::unexpected(rec.error());
                // A row whose full record is not found is left out rather than failing the list.
                if (!*rec) continue;
                // The amount is not taken from the row but read out of the slate itself. A slate
                // that cannot be inspected is still listed, with amount 0, so 0 can also mean that
                // the amount is unknown.
                auto slate = payments::policy_for(kTransport)
                                 .inspect(payments::transport_codecs(kTransport), tp::SlatePayload{(*rec)->slate});
                out.push_back(
                    ParkedInvoice{r.slate_id, r.sender_address, r.received_at, r.status, slate ? slate->amount : 0});
            }
            return out;
        });
    };
    co_return co_await run_store_job((*open)->env, std::move(step));
}

// Works in three steps: check that the invoice is parked, make the payment, then post the answer
// to the sender. An error from the first two comes back as it is; one from the third becomes
// PaymentUndelivered, because by then a payment with a tx_id exists.
awaitable<std::expected<PaidInvoiceSlate, InvoiceFlowError>> pay_parked_invoice(Wallet& w, store::SlateId slate_id,
                                                                                std::uint64_t approved_amount,
                                                                                SendParams params) {
    auto rec = co_await waiting(w, slate_id);
    if (!rec) co_return std::unexpected(rec.error());
    PayInvoiceRequest request;
    request.transport = std::string(kTransport);
    request.approved_amount = approved_amount;
    request.params = std::move(params);
    // The address comes from the stored record, and the answer is later posted to the same one.
    request.parked_sender = rec->row.sender_address;
    auto paying = pay_invoice_payload(w, std::move(request), tp::SlatePayload{rec->slate});
    auto paid = co_await std::move(paying);
    if (!paid) co_return std::unexpected(paid.error());
    // From here on the payment has been made, so problems are collected in failure instead of
    // returned at once. A missing poster and a failed post then end in the same log entry and the
    // same error.
    auto* poster = inbox::detail::relay_poster(w);
    std::optional<std::string> failure;
    if (!poster) {
        failure = "transport murabox cannot deliver slates";
    } else {
        // An error answer after which the relay may have kept the answer is
        // no certain failure, as for a send: the issuer may hold the payment.
        auto posted = co_await poster->deliver_reach(rec->row.sender_address, paid->answer);
        // Only an error result sets failure. MaybeDelivered is logged and then falls through to
        // the success return, so the caller gets the paid slate.
        if (!posted)
            failure = posted.error().message();
        else if (*posted == SlateDeliverer::Reach::MaybeDelivered)
            log_event(store::LogLevel::Warn, kTarget, "invoice payment may have been delivered",
                      {{"tx_id", std::to_string(paid->tx_id)}});
    }
    if (failure) {
        log_event(store::LogLevel::Warn, kTarget, "invoice payment not delivered",
                  {{"tx_id", std::to_string(paid->tx_id)}, {"error", *failure}});
        // The error carries the tx_id besides the slate id, so that the caller can find the
        // payment that was made but not delivered.
        OpFields f = slate_fields(slate_id);
        f.tx_id = paid->tx_id;
        co_return std::unexpected(InvoiceFlowError(IK::PaymentUndelivered, f, failure));
    }
    log_event(store::LogLevel::Info, kTarget, "slate sent", {{"stage", "I2"}});
    co_return std::move(*paid);
}

// Stores the Declined status first and tells the sender afterwards. A second call for the same
// slate id finds the status changed, returns NotParked and sends no second notice.
awaitable<std::expected<void, InvoiceFlowError>> decline_parked_invoice(Wallet& w, store::SlateId slate_id) {
    auto open = w.open_state();
    if (!open) co_return std::unexpected(InvoiceFlowError(open.error()));
    auto step = [slate_id](const WalletEnv& env) {
        // The status check and the change run inside one write, on the same transaction object.
        // The result has three forms: an error for a store failure, an empty optional when nothing
        // is parked under the id, and the sender address when the invoice was declined.
        return db_tasks::detail::write(env, [&](store::StoreTx& s) -> db_tasks::Result<std::optional<std::string>> {
            auto rec = lift(store::extra::get_pending_invoice(s, slate_id));
            if (!rec) return std::unexpected(rec.error());
            if (!*rec || (*rec)->row.status != store::PendingInvoiceStatus::Parked) return std::optional<std::string>{};
            auto set =
                lift(store::extra::set_pending_invoice_status(s, slate_id, store::PendingInvoiceStatus::Declined));
            if (!set) return std::unexpected(set.error());
            return std::optional<std::string>{(*rec)->row.sender_address};
        });
    };
    auto declined = co_await run_store_job((*open)->env, std::move(step));
    if (!declined) co_return std::unexpected(InvoiceFlowError(declined.error()));
    if (!*declined) co_return std::unexpected(InvoiceFlowError(IK::NotParked, slate_fields(slate_id)));
    log_event(store::LogLevel::Info, kTarget, "invoice declined", {{"slate_id", tp::slate_id_text(slate_id)}});
    murabox_notice::RelayNotice notice{murabox_notice::RelayNoticeKind::Declined, slate_id, std::nullopt};
    // The notice goes out only after the status is stored, and its outcome does not change the
    // result: the decline stands even if the sender does not hear of it.
    co_await murabox_notice::send_notice(w, std::move(**declined), notice);
    co_return std::expected<void, InvoiceFlowError>{};
}

}  // namespace korvo::wallet::murabox_invoice

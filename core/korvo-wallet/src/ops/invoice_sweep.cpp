// The invoice sweep: one write transaction finds and deletes what expired,
// then the issued invoices are cancelled and the payments asked after at
// the node, one at a time, with no lock held across them.
#include "korvo/wallet/invoice_sweep.hpp"

#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/refresh_passes.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/wallet.hpp"
#include "ops/common.hpp"

namespace korvo::wallet::murabox_invoice {

using boost::asio::awaitable;
using errors::lift;

namespace {
// Sweeps invoices and invoice payments whose time has run out, in two phases. sweep_invoices turns
// the expiry into a cutoff, then one store job deletes stale parked invoices and collects issued
// invoices and overdue payments as plain ids and values. After that job it emits events, cancels
// the issued invoices and questions the node, working from the collected values, so the later
// steps must allow for state that changed in between. Payments are reported as cancellable and are
// not cancelled here.
constexpr std::string_view kTarget = "korvo_wallet::murabox_invoice";
/// Blocks past its TTL cutoff after which an unposted invoice payment counts as abandoned.
constexpr std::uint64_t kPaymentGrace = 10;

/// now − expiry, or nothing when it cannot be represented.
std::optional<store::Timestamp> cutoff_of(const store::Timestamp& now, Expiry e) {
    if (e.secs > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    std::int64_t secs = now.secs;
    std::int64_t nanos = static_cast<std::int64_t>(now.nanos) - static_cast<std::int64_t>(e.nanos);
    // Borrows one second when the nanoseconds go negative. With now at 100 s 200000000 ns and an
    // expiry of 30 s 500000000 ns, nanos is -300000000 and becomes 700000000, secs drops to 99,
    // and the result is 69 s 700000000 ns.
    if (nanos < 0) {
        nanos += 1000000000;
        if (secs == INT64_MIN) return std::nullopt;
        --secs;
    }
    const auto s = static_cast<std::int64_t>(e.secs);
    // s is not negative, so INT64_MIN + s cannot overflow, while secs - s could. The comparison
    // settles that before the subtraction.
    if (secs < INT64_MIN + s) return std::nullopt;
    return store::Timestamp{secs - s, static_cast<std::uint32_t>(nanos)};
}

// The slate of any transport other than these two must be linked to a contact. t.slate_id must be
// set when this is called. A false result can also mean that the lookup failed, so the error goes
// out through linked and the caller reads that before taking false as a no.
bool sweepable_issued_transport(store::StoreTx& s, const store::TxRecord& t, store::StoreResult<bool>& linked) {
    if (t.transport == std::optional<std::string>("file") || t.transport == std::optional<std::string>("murabox")) {
        return true;
    }
    auto contact = store::extra::contact_of_slate(s, *t.slate_id);
    if (!contact) {
        linked = std::unexpected(contact.error());
        return false;
    }
    return contact->has_value();
}
}  // namespace

// Accepts a length above zero and up to exactly kMaxExpirySecs. The nanoseconds count at both
// ends: 0 s with 1 ns passes, kMaxExpirySecs with 1 ns does not.
std::expected<Expiry, RelayInvoiceError> check_expiry(std::uint64_t secs, std::uint32_t nanos) {
    if ((secs == 0 && nanos == 0) || secs > kMaxExpirySecs || (secs == kMaxExpirySecs && nanos > 0)) {
        return std::unexpected(RelayInvoiceError(RelayInvoiceError::Kind::InvoiceExpiry));
    }
    return Expiry{secs, nanos};
}

// A missing value takes the default, but an explicit 0 goes to check_expiry and is rejected.
std::expected<Expiry, RelayInvoiceError> sweep_expiry(std::optional<std::uint64_t> secs) {
    if (!secs) return Expiry{kDefaultExpirySecs, 0};
    return check_expiry(*secs, 0);
}

// Returns the deleted slate ids so that events can follow once the transaction is over. It belongs
// inside the caller's write transaction, because an error can come after some rows are already
// deleted.
store::StoreResult<std::vector<store::SlateId>> expire_parked_invoices(store::StoreTx& s,
                                                                       const store::Timestamp& cutoff) {
    auto rows = store::extra::list_pending_invoices(s);
    if (!rows) return std::unexpected(rows.error());
    std::vector<store::SlateId> gone;
    for (const auto& r : *rows) {
        // A paid invoice stays whatever its age. One received exactly at the cutoff counts as
        // expired.
        if (r.status == store::PendingInvoiceStatus::Paid || r.received_at > cutoff) continue;
        if (auto d = store::extra::delete_pending_invoice(s, r.slate_id); !d) return std::unexpected(d.error());
        gone.push_back(r.slate_id);
    }
    return gone;
}

// Collects without changing anything. The transaction id serves the later cancel, the slate id the
// event.
store::StoreResult<std::vector<std::pair<TxId, store::SlateId>>> expire_issued_invoices(
    store::StoreTx& s, const store::Timestamp& cutoff) {
    auto accounts = s.list_accounts();
    if (!accounts) return std::unexpected(accounts.error());
    std::vector<std::pair<TxId, store::SlateId>> out;
    for (const auto& a : *accounts) {
        auto txs = s.list_transactions(a.idx);
        if (!txs) return std::unexpected(txs.error());
        for (const auto& t : *txs) {
            if (t.state != store::TxStatus::Received || t.direction != store::TxDirection::Incoming || !t.slate_id) {
                continue;
            }
            store::StoreResult<bool> linked{true};
            if (!sweepable_issued_transport(s, t, linked)) {
                if (!linked) return std::unexpected(linked.error());
                continue;
            }
            if (t.created_at > cutoff) continue;
            // An incoming transaction without a stored I1 slate is passed over; that slate is what
            // marks it as an issued invoice.
            auto i1 = s.get_slate(*t.slate_id, store::SlateStage::I1);
            if (!i1) return std::unexpected(i1.error());
            if (!*i1) continue;
            out.emplace_back(t.id, *t.slate_id);
        }
    }
    return out;
}

store::StoreResult<std::vector<PaymentCandidate>> cancellable_payments(store::StoreTx& s) {
    auto h = chain::last_confirmed_height(s);
    if (!h) return std::unexpected(h.error());
    std::vector<PaymentCandidate> out;
    // Without a confirmed height no TTL can be judged, so the result is empty and not an error.
    if (!*h) return out;
    auto accounts = s.list_accounts();
    if (!accounts) return std::unexpected(accounts.error());
    tx_kernels::SlateCache cache;
    for (const auto& a : *accounts) {
        auto txs = s.list_transactions(a.idx);
        if (!txs) return std::unexpected(txs.error());
        for (const auto& t : *txs) {
            auto slate = is_invoice_payment(s, t);
            if (!slate) return std::unexpected(slate.error());
            if (!*slate) continue;
            auto ttl = tx_kernels::first_slate_ttl(s, **slate, &cache);
            if (!ttl) return std::unexpected(ttl.error());
            if (!*ttl) continue;
            // A cutoff of 100 gives a due height of 110: at height 109 the payment is passed over,
            // at 110 it goes on. A cutoff close to UINT64_MAX would wrap to a small height and
            // look long past, so it is used without the grace.
            const std::uint64_t due = **ttl <= UINT64_MAX - kPaymentGrace ? **ttl + kPaymentGrace : **ttl;
            if (**h < due) continue;
            // The payer has no final slate: its kernel follows from its I2.
            auto kernel = tx_kernels::final_slate_kernel(s, **slate, &cache);
            if (!kernel) return std::unexpected(kernel.error());
            if (!*kernel) continue;
            out.push_back(PaymentCandidate{t.id, (*kernel)->excess, (*kernel)->height});
        }
    }
    return out;
}

awaitable<std::expected<InvoiceSweep, WalletError>> sweep_invoices(Wallet& w, Expiry expiry) {
    SpanGuard span(operation_span(w, "sweep_invoices"));
    log_event(store::LogLevel::Info, kTarget, "sweep_invoices", {{"wallet", w.config().name}});
    auto open_r = w.open_state();
    if (!open_r) co_return std::unexpected(open_r.error());
    auto open = *open_r;
    struct Found {
        std::vector<store::SlateId> parked;
        std::vector<std::pair<TxId, store::SlateId>> issued;
        std::vector<PaymentCandidate> payments;
    };
    auto job = [expiry](const WalletEnv& env) -> std::expected<Found, WalletError> {
        auto cutoff = cutoff_of(env.clock->now(), expiry);
        if (!cutoff) return Found{};
        return in_store_transaction(env, true, [&](store::StoreTx& s) -> std::expected<Found, WalletError> {
            Found f;
            auto parked = lift(expire_parked_invoices(s, *cutoff));
            if (!parked) return std::unexpected(parked.error());
            auto issued = lift(expire_issued_invoices(s, *cutoff));
            if (!issued) return std::unexpected(issued.error());
            auto payments = lift(cancellable_payments(s));
            if (!payments) return std::unexpected(payments.error());
            return Found{std::move(*parked), std::move(*issued), std::move(*payments)};
        });
    };
    auto found = co_await run_store_job(open->env, std::move(job));
    if (!found) co_return std::unexpected(found.error());

    InvoiceSweep sweep;
    const auto expired_event = [](std::optional<TxId> tx, const store::SlateId& id) {
        WalletEvent e;
        e.kind = WalletEventKind::InvoiceExpired;
        e.tx_id = tx;
        e.slate_id = ops::slate_id_text(id);
        return e;
    };
    // Events go out after the store job has succeeded, so no listener hears of a deletion whose
    // transaction failed.
    for (const auto& id : found->parked) {
        log_event(store::LogLevel::Debug, kTarget, "parked invoice expired", {{"slate_id", ops::slate_id_text(id)}});
        w.emit(expired_event(std::nullopt, id));
        sweep.expired_parked.push_back(id);
    }
    for (const auto& [tx_id, slate_id] : found->issued) {
        auto cancelled = co_await cancel::cancel(w, tx_id);
        if (!cancelled) {
            const auto k = cancelled.error().kind();
            // The transaction may have moved on since the scan, for example because the invoice
            // was paid. These two kinds skip it without an event; any other error ends the sweep.
            if (k == errors::WalletErrorKind::Transition || k == errors::WalletErrorKind::ChangedDuringCancel) continue;
            co_return std::unexpected(cancelled.error());
        }
        log_event(store::LogLevel::Info, kTarget, "issued invoice expired", {{"tx_id", std::to_string(tx_id)}});
        w.emit(expired_event(tx_id, slate_id));
        sweep.expired_issued.push_back(tx_id);
    }
    auto node = w.context().node;
    for (const auto& p : found->payments) {
        // Tested inside the loop, so a wallet without a node can still sweep when there is no
        // payment to ask about.
        if (!node) co_return std::unexpected(WalletError::node("no node is configured"));
        // The pool is asked before the chain. A transaction mined between the two queries is then
        // found by the second one; in the opposite order it could slip past both.
        auto pooled = co_await cancel::kernel_in_pool(*node, p.excess);
        if (!pooled) co_return std::unexpected(WalletError::node(pooled.error().chain()));
        if (*pooled) continue;
        auto excess = crypto::commitment_from_bytes(p.excess);
        if (!excess) continue;
        auto mined = co_await node::client::get_kernel(*node, *excess, p.height, std::nullopt);
        if (!mined) co_return std::unexpected(WalletError::node(mined.error().chain()));
        if (*mined) continue;
        log_event(store::LogLevel::Debug, kTarget, "invoice payment cancellable", {{"tx_id", std::to_string(p.tx_id)}});
        sweep.cancellable.push_back(p.tx_id);
    }
    co_return sweep;
}

}  // namespace korvo::wallet::murabox_invoice

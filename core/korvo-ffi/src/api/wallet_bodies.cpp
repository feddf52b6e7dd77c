// Bodies of the wallet calls whose work the core has: lifecycle, state,
// refresh and scan, payments by slate text, estimates and transaction actions.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <fstream>
#include <sstream>

#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "api/invoice_files.hpp"
#include "api/open_wallet.hpp"
#include "api/send_request.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/murabox/constants.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/chain.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/scan.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet/events.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "session/slate_files.hpp"

namespace korvo::ffi::glue {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using session::Session;

namespace {

template <typename T>
using Result = std::expected<T, bridge::WalletError>;

using session::on_blocking_pool;

// Amounts are added up while the tip is the highest one seen: accounts with tips 100 and 102 and
// spendable amounts 5 and 7 give tip 102 and spendable 12. A wallet with no confirmed height yet
// reports 0.
bridge::WalletSummary summary_of(const std::vector<wallet::balance::AccountBalance>& accounts,
                                 std::optional<std::uint64_t> last_confirmed) {
    bridge::WalletSummary s;
    for (const auto& a : accounts) {
        s.tip_height = std::max(s.tip_height, a.tip_height);
        s.total += a.total;
        s.spendable += a.spendable;
        s.awaiting_confirmation += a.awaiting_confirmation;
        s.awaiting_finalization += a.awaiting_finalization;
        s.immature += a.immature;
        s.locked += a.locked;
    }
    s.last_confirmed_height = last_confirmed.value_or(0);
    return s;
}

// Reads what the store holds and asks no node. It leaves the refreshed mark alone; refresh_summary
// sets it on the copy it returns.
asio::awaitable<Result<bridge::WalletSummary>> read_summary(Session& s) {
    wallet::SpanGuard span(wallet::operation_span(s.wallet(), "balance"));
    auto st = open_state(s);
    if (!st) co_return std::unexpected(st.error());
    // The three reads share one store job, so balances, confirmed height and the restore mark are
    // gathered together rather than in separate trips between which other jobs could run.
    auto out = co_await wallet::run_store_job(
        (*st)->env,
        [](const wallet::WalletEnv& env) -> std::expected<bridge::WalletSummary, wallet::errors::WalletError> {
            auto accounts = wallet::db_tasks::read_summary(env);
            if (!accounts) return std::unexpected(accounts.error());
            auto last = wallet::db_tasks::read_last_confirmed_height(env);
            if (!last) return std::unexpected(last.error());
            auto s = summary_of(*accounts, *last);
            auto required = wallet::db_tasks::read_restore_scan_required(env);
            // A failed read of this mark counts as false and the balances are still returned,
            // whereas a failure of either read above fails the whole summary. The
            // restore_scan_required call does report such a failure.
            s.restore_scan_required = required && *required;
            return s;
        });
    if (!out) co_return std::unexpected(boundary::from_wallet(out.error()));
    co_return *out;
}

// Shared by the list call and the single lookup, so a transaction looks the same in both. Several
// fields change their name on the way: cutoff_height becomes ttl_cutoff_height, release_height
// becomes lock_height, delivery_pending becomes resend_blocked and own_outputs becomes
// change_commitments.
bridge::TransactionDetails details_of(const wallet::tx_list::TransactionDetails& t) {
    bridge::TransactionDetails d;
    d.tx_id = t.id;
    d.direction =
        t.direction == store::TxDirection::Incoming ? bridge::TxDirection::incoming : bridge::TxDirection::outgoing;
    // Status, origin, imported kind and chain check cross over by number, so a value inserted in
    // the middle of one enum must be inserted at the same place in its counterpart. Direction,
    // role and flow are mapped by name and do not depend on the numbering.
    d.status = static_cast<bridge::TxStatus>(static_cast<int>(t.status));
    d.slate_id = t.slate_id;
    d.transport = t.transport;
    d.amount_credited = t.amount_credited;
    d.amount_debited = t.amount_debited;
    d.fee = t.fee;
    d.created_at = t.created_at;
    d.confirmed_at = t.confirmed_at;
    d.confirmation_height = t.confirmed_height;
    d.kernel_excess = t.kernel_excess;
    d.counterparty = t.counterparty;
    d.ttl_cutoff_height = t.cutoff_height;
    d.lock_height = t.release_height;
    d.releasable = t.releasable;
    d.resend_blocked = t.delivery_pending;
    for (const auto& m : t.messages)
        d.messages.push_back(
            {m.role == wallet::tx_list::SlateRole::Sender ? bridge::SlateRole::sender : bridge::SlateRole::receiver,
             m.message});
    d.flow = t.flow == wallet::tx_list::TxFlow::Invoice ? bridge::TxFlow::invoice : bridge::TxFlow::payment;
    d.origin = static_cast<bridge::TxOrigin>(static_cast<int>(t.origin));
    // Left empty for a transaction that was not imported, so the application can test for presence
    // alone. The same holds for found below.
    if (t.imported)
        d.imported = bridge::ImportedTx{t.imported->source_id,
                                        static_cast<bridge::ImportedTxKind>(static_cast<int>(t.imported->kind)),
                                        t.imported->input_count, t.imported->output_count,
                                        static_cast<bridge::ChainCheck>(static_cast<int>(t.imported->chain_check))};
    if (t.found)
        d.found =
            bridge::ScanFound{t.found->during == wallet::tx_list::FoundDuring::Restore ? bridge::FoundDuring::restore
                                                                                       : bridge::FoundDuring::rescan,
                              t.found->dated_by_block};
    d.change_commitments = t.own_outputs;
    d.spent_commitments = t.spent_outputs;
    d.sender_posted_at = t.sender_posted_at;
    d.sender_cancelled_at = t.sender_cancelled_at;
    d.other_wallet_open = t.other_wallet_open;
    d.coinbase = t.coinbase;
    return d;
}

// A payload holds either text or raw bytes. Bytes are copied one for one, with no check or change
// of encoding. std::get throws if the body holds anything else, so a new alternative in the
// variant needs a branch here.
std::string text_of(const transport::SlatePayload& p) {
    if (const auto* t = std::get_if<std::string>(&p.body)) return *t;
    const auto& b = std::get<std::vector<std::uint8_t>>(p.body);
    return std::string(b.begin(), b.end());
}

using StagedSlate = session::TempSlateFile;

/// A step on a slate file, run on the blocking pool: its failure as the
/// text of its causes; a step that ends abnormally, "background task failed".
template <typename F>
asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> file_step(Session& s, F f) {
    // The step is moved into the job, which is mutable so that a step with state of its own can be
    // called. Whatever the step needs must therefore be captured by value: it runs on another
    // thread than the coroutine.
    auto job = session::on_blocking_pool(
        s.runtime(), [f = std::move(f)]() mutable -> std::expected<std::invoke_result_t<F&>, std::string> {
            // The exception is turned into an ordinary failure inside the job, so callers have a
            // single error path and need no handler around their co_await.
            try {
                return f();
            } catch (...) {
                return std::unexpected(std::string("background task failed"));
            }
        });
    co_return co_await std::move(job);
}

/// A staged slate file read back; the transaction it holds stays stored
/// when the read fails.
asio::awaitable<Result<std::string>> read_text_file(Session& s, const fs::path& p) {
    // The path is captured by copy because the job runs on the blocking pool. The result has two
    // layers: the outer one says whether the step ran to its end, the inner one whether the file
    // could be read.
    auto job = file_step(s, [p] { return transport::file::read_slate_file(p); });
    auto payload = co_await std::move(job);
    std::string cause;
    if (!payload)
        cause = payload.error();
    else if (!*payload)
        cause = boundary::chain_message(payload->error().message());
    if (!cause.empty())
        co_return std::unexpected(
            boundary::wallet_error_new(bridge::WalletErrorKind::io, "reading a slate file: " + cause));
    // The first dereference opens the step's result and the second the reader's. Both were tested
    // above.
    co_return text_of(**payload);
}

/// A slate text written to a staged file, never over a file already there.
asio::awaitable<Result<void>> write_text_file(Session& s, const fs::path& p, std::string text) {
    // The text is moved into the job and not copied, since a slate may be megabytes long. The
    // nested result is read as in read_text_file: first the step, then the writer.
    auto job = file_step(s, [p, text = std::move(text)] {
        return transport::file::write_slate_file(p, text, transport::ExistingFile::Refuse);
    });
    auto written = co_await std::move(job);
    std::string cause;
    if (!written)
        cause = written.error();
    else if (!*written)
        cause = written->error().message();
    if (!cause.empty())
        co_return std::unexpected(
            boundary::wallet_error_new(bridge::WalletErrorKind::io, "writing a slate file: " + cause));
    co_return Result<void>{};
}

// Passes a value through and converts only the error, which spares the calls below the same two
// lines. The result is taken by rvalue, so the value is moved out and the caller must not use it
// again.
template <typename T, typename E, typename Map>
Result<T> mapped(std::expected<T, E>&& r, Map map) {
    if (!r) return std::unexpected(map(r.error()));
    return std::move(*r);
}

/// Finalizes the answer in a slate file, which posts the transaction (fluffed)
/// while it is finalized; an answer given again once the payment is posted or
/// confirmed posts nothing more. The payer's answer to an invoice this wallet
/// issued is finalized as an invoice.
asio::awaitable<Result<b::FinalizedTx>> finalize_from_file(Session& s, const fs::path& path) {
    // The invoice path is tried first, and when it yields a result that is the answer of the call.
    // Otherwise the same file goes through the ordinary finalize below, so the order matters: a
    // payer's answer has to be recognized before it is treated as the answer to a send.
    auto as_invoice = finalize_if_invoice(s, path);
    if (auto done = co_await std::move(as_invoice)) co_return std::move(*done);
    // Takes a path, not text, which is why finalize_and_post stages its text in a file first.
    auto fin = co_await wallet::finalize(s.wallet(), std::string(transport::kFileTransportName), path.string(), true);
    if (!fin) co_return std::unexpected(boundary::from_finalize(fin.error()));
    co_return b::FinalizedTx{fin->tx_id, transport::slate_id_text(fin->final_slate.id)};
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

BodyResult<b::calls::DodiVoviru_lock> Body<b::calls::DodiVoviru_lock>::run(WalletArg w) {
    // The span marks what follows as the named operation of this wallet until the body returns.
    // The other bodies that open one do it for the same reason.
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "lock"));
    auto locked = w->lock();
    if (!locked) return std::unexpected(locked.error());
    return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_cancel_scan> Body<b::calls::DodiVoviru_cancel_scan>::run(WalletArg w) {
    // Only asks for the stop. The reply does not say whether a scan was running, and a scan that
    // is stopped ends through the result of its own call.
    w->cancel_scan();
    return b::Unit{};
}

// ---------------------------------------------------------------- state

BodyResult<b::calls::DodiVoviru_fingerprint> Body<b::calls::DodiVoviru_fingerprint>::run(WalletArg w) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "fingerprint"));
    co_return mapped(w->wallet().fingerprint(), boundary::from_wallet);
}

BodyResult<b::calls::DodiVoviru_restore_scan_required> Body<b::calls::DodiVoviru_restore_scan_required>::run(
    WalletArg w) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "restore_scan_required"));
    auto st = open_state(*w);
    if (!st) co_return std::unexpected(st.error());
    // Here a failed read is an error for the caller, unlike in read_summary, because the mark is
    // all that was asked for.
    auto out = co_await wallet::run_store_job(
        (*st)->env, [](const wallet::WalletEnv& env) { return wallet::db_tasks::read_restore_scan_required(env); });
    co_return mapped(std::move(out), boundary::from_wallet);
}

BodyResult<b::calls::DodiVoviru_minimum_confirmations> Body<b::calls::DodiVoviru_minimum_confirmations>::run(
    WalletArg w) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "minimum_confirmations"));
    auto st = open_state(*w);
    if (!st) co_return std::unexpected(st.error());
    auto out = co_await wallet::run_store_job(
        (*st)->env, [](const wallet::WalletEnv& env) { return wallet::db_tasks::read_minimum_confirmations(env); });
    co_return mapped(std::move(out), boundary::from_wallet);
}

BodyResult<b::calls::DodiVoviru_set_minimum_confirmations> Body<b::calls::DodiVoviru_set_minimum_confirmations>::run(
    WalletArg w, b::u64 count) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "set_minimum_confirmations"));
    // The range is told the same on a locked wallet.
    if (count < 1 || count > 30)
        co_return std::unexpected(
            boundary::from_wallet(wallet::WalletError::minimum_confirmations_out_of_range(count)));
    // A count that gets here lies within 1 to 30, both ends included; 0 and 31 were refused above
    // without opening the store.
    auto st = open_state(*w);
    if (!st) co_return std::unexpected(st.error());
    auto out = co_await wallet::run_store_job((*st)->env, [count](const wallet::WalletEnv& env) {
        return wallet::db_tasks::set_minimum_confirmations(env, count);
    });
    // On success the job hands back the balances as they stand under the new number, so no second
    // read is needed for the announcement. On failure nothing is announced.
    if (!out) co_return std::unexpected(boundary::from_wallet(out.error()));
    // The balances under the new number, as every refresh announces them.
    wallet::refresh::emit_balances(w->wallet(), *out);
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_chain_first> Body<b::calls::DodiVoviru_chain_first>::run(WalletArg w) {
    auto st = open_state(*w);
    if (!st) co_return std::unexpected(st.error());
    auto ref = co_await wallet::run_store_job(
        (*st)->env, [](const wallet::WalletEnv& env) { return wallet::db_tasks::read_chain_reference(env); });
    if (!ref) co_return std::unexpected(boundary::from_wallet(ref.error()));
    // No stored first point is a success with an empty optional, so the application can tell "none
    // yet" from a store that could not be read.
    if (!ref->first) co_return b::Opt<b::ChainPoint>{};
    co_return b::Opt<b::ChainPoint>(b::ChainPoint{ref->first->height, ref->first->time});
}

BodyResult<b::calls::DodiVoviru_offer_chain_first> Body<b::calls::DodiVoviru_offer_chain_first>::run(
    WalletArg w, b::ChainPoint point) {
    auto st = open_state(*w);
    if (!st) co_return std::unexpected(st.error());
    // Converted before the job is made, so the job captures a plain value of the wallet's own type
    // and holds no reference to the argument.
    const wallet::chain::ChainPoint offered{point.height, point.time};
    auto out = co_await wallet::run_store_job((*st)->env, [offered](const wallet::WalletEnv& env) {
        return wallet::db_tasks::offer_first_point(env, offered);
    });
    co_return mapped(std::move(out), boundary::from_wallet);
}

BodyResult<b::calls::DodiVoviru_transactions> Body<b::calls::DodiVoviru_transactions>::run(WalletArg w) {
    // The 0 selects the first account, the one these calls work on; the outputs call below passes
    // it too. The order of the list is kept as the wallet gives it.
    auto list = co_await wallet::tx_list::transactions(w->wallet(), 0);
    if (!list) co_return std::unexpected(boundary::from_wallet(list.error()));
    b::List<b::TransactionDetails> out;
    for (const auto& t : *list) out.push_back(details_of(t));
    co_return out;
}

BodyResult<b::calls::DodiVoviru_outputs> Body<b::calls::DodiVoviru_outputs>::run(WalletArg w) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "outputs"));
    auto st = open_state(*w);
    if (!st) co_return std::unexpected(st.error());
    auto rows = co_await wallet::run_store_job(
        (*st)->env, [](const wallet::WalletEnv& env) { return wallet::db_tasks::read_outputs(env, 0); });
    if (!rows) co_return std::unexpected(boundary::from_wallet(rows.error()));
    // Sorting by commitment gives a fixed order that does not depend on how the store returns its
    // rows, so two calls on an unchanged wallet list the outputs alike.
    std::sort(rows->begin(), rows->end(),
              [](const auto& a, const auto& b) { return a.output.commitment < b.output.commitment; });
    b::List<b::WalletOutput> out;
    out.reserve(rows->size());
    for (const auto& r : *rows) {
        const auto& o = r.output;
        b::WalletOutput x;
        // Written as hex, the form in which send_params reads excluded outputs, so a commitment
        // from this list can be passed back in the send options.
        x.commitment = crypto::to_hex(crypto::ByteView(o.commitment.data(), o.commitment.size()));
        x.value = o.amount;
        x.status = static_cast<b::OutputStatus>(static_cast<int>(o.status));
        // An output without a category leaves the field unset instead of sending a number that the
        // bridge enum would have to know. The others are carried over by number, as the status is.
        if (r.category != wallet::balance::OutputCategory::None)
            x.category = static_cast<b::OutputCategory>(static_cast<int>(r.category));
        x.coinbase = o.features == 1;
        x.height = o.height;
        x.lock_height = o.lock_height;
        x.mmr_index = o.mmr_index;
        x.confirmations = r.confirmations;
        x.tx_id = o.tx_id;
        out.push_back(std::move(x));
    }
    co_return out;
}

BodyResult<b::calls::DodiVoviru_transaction> Body<b::calls::DodiVoviru_transaction>::run(WalletArg w, b::u32 id) {
    // The lookup goes by id alone, so the account is checked afterwards. A transaction of another
    // account gets the same error as an id that does not exist.
    auto t = co_await wallet::tx_list::transaction_details(w->wallet(), id);
    if (!t) co_return std::unexpected(boundary::from_wallet(t.error()));
    // The calls work on the first account: another account's transaction
    // is none of theirs.
    if (t->account != 0) co_return std::unexpected(boundary::from_wallet(wallet::WalletError::unknown_transaction(id)));
    co_return details_of(*t);
}

BodyResult<b::calls::DodiVoviru_seal_app_data> Body<b::calls::DodiVoviru_seal_app_data>::run(WalletArg w,
                                                                                             b::Bytes data) {
    // The bytes are copied into the wallet's own buffer type on the way in and back into the
    // bridge's type on the way out. open_app_data below is the counterpart and converts in the
    // same way.
    auto r = co_await wallet::seal_app_data(w->wallet(), crypto::Bytes(data.begin(), data.end()));
    if (!r) co_return std::unexpected(boundary::from_wallet(r.error()));
    co_return b::Bytes(r->begin(), r->end());
}

BodyResult<b::calls::DodiVoviru_open_app_data> Body<b::calls::DodiVoviru_open_app_data>::run(WalletArg w,
                                                                                             b::Bytes sealed) {
    auto r = co_await wallet::open_app_data(w->wallet(), crypto::Bytes(sealed.begin(), sealed.end()));
    if (!r) co_return std::unexpected(boundary::from_wallet(r.error()));
    co_return b::Bytes(r->begin(), r->end());
}

// ---------------------------------------------------------------- refresh and scan

namespace {

// Given when outputs are still held back after everything refresh_summary can try. It is an error
// and not a summary, so a balance the node's answers contradict is not shown as fresh.
constexpr const char* kAnswersLookWrong =
    "the node's answers look wrong: they leave out funds this wallet holds; the last balance is kept";
// Given when a refresh does not complete, or completes while the node is still below the tip this
// wallet has seen.
constexpr const char* kNodeBelowWallet = "the node's tip is below the tip this wallet holds; the last balance is kept";

/// Kept out of the coroutine, as the scan's report below.
void log_update_scan_failed(const std::string& error) {
    wallet::log_event(store::LogLevel::Warn, "korvo_ffi::refresh", "update scan after a refresh failed",
                      {{"error", error}});
}

/// One refresh against the node, and the short scan of the recent blocks
/// after a completed one; the summary it leaves.
/// A node behind what the wallet already confirmed brings the wallet's tip
/// down to its own and is asked again from there; the refresh then, and every
/// refresh while the node stays below the tip the wallet saw, tells it, never
/// "up to date".
asio::awaitable<Result<bridge::WalletSummary>> refresh_summary(Session& s) {
    auto refreshing = wallet::refresh::refresh(s.wallet());
    auto r = co_await std::move(refreshing);
    if (!r) co_return std::unexpected(boundary::from_refresh(r.error()));
    // With the wallet at 1000 and the node at 990, the first refresh answers NodeBehind and the
    // second starts from 990. There is one repeat and no loop: if the node has fallen back again,
    // the result is still not Completed and the test below turns it into an error.
    if (std::holds_alternative<wallet::refresh::NodeBehind>(*r)) {
        auto again = wallet::refresh::refresh(s.wallet());
        r = co_await std::move(again);
        if (!r) co_return std::unexpected(boundary::from_refresh(r.error()));
    }
    // get_if gives null for every outcome other than Completed, so the null test has to come
    // before behind_seen_tip is read.
    const auto* completed = std::get_if<wallet::refresh::Completed>(&*r);
    if (!completed || completed->behind_seen_tip)
        co_return std::unexpected(boundary::wallet_error_static(b::WalletErrorKind::other, kNodeBelowWallet));
    // Taken from the first refresh, before the scan. Whether the scan cleared it up is known only
    // after another refresh, so this value decides which of the branches at the end is entered.
    const bool held = completed->outputs_held > 0;
    // A completed refresh is followed by the short scan of the recent
    // blocks, which finds what the chain pays the wallet without a payment
    // of its own (a reward, a spend by another copy of the wallet). It takes
    // the session's scan slot, so a lock stops it; a scan already running
    // covers it. Its failure leaves the refresh's result as it is.
    std::uint64_t found = 0;
    // One flag identifies this scan throughout: it claims the slot, is watched by the scan for a
    // stop and releases the slot again.
    auto flag = wallet::scan::new_cancel_flag();
    // When another scan has the slot, this step is skipped and found stays 0. Outputs held back by
    // the refresh then lead straight to the kAnswersLookWrong error.
    if (s.claim_scan(flag)) {
        auto scanning = wallet::refresh::refresh_scan(s.wallet(), flag);
        auto scanned = co_await std::move(scanning);
        // Released before the result is looked at, so the slot is not kept through the second
        // refresh and the reading of the balances.
        s.release_scan(flag);
        // A failure is only logged. An outcome other than ScanResult is no failure either and
        // leaves found at 0, like a scan that restored nothing.
        if (!scanned) log_update_scan_failed(scanned.error().message());
        if (scanned)
            if (const auto* result = std::get_if<wallet::scan::ScanResult>(&*scanned))
                found = result->counters.restored;
    }
    // Answers that left out outputs the wallet holds kept them. When the
    // scan found outputs the chain pays the wallet (the change of a spend
    // by another copy shows what took them), the refresh asks again; while
    // outputs are still kept, the stored balance is the last one and the
    // application is told rather than shown "up to date".
    if (held && found > 0) {
        // With 2 outputs held and 1 restored by the scan, the node is asked again, and only a
        // count of 0 held this time leads to a summary. With 2 held and nothing restored there is
        // nothing new to ask about, and the error is returned at once.
        auto again = wallet::refresh::refresh(s.wallet());
        auto second = co_await std::move(again);
        if (!second) co_return std::unexpected(boundary::from_refresh(second.error()));
        // The node may have changed in the meantime, so the second refresh must pass the same
        // tests as the first before its count of held outputs means anything.
        const auto* done = std::get_if<wallet::refresh::Completed>(&*second);
        if (!done || done->behind_seen_tip)
            co_return std::unexpected(boundary::wallet_error_static(b::WalletErrorKind::other, kNodeBelowWallet));
        if (done->outputs_held > 0)
            co_return std::unexpected(boundary::wallet_error_static(b::WalletErrorKind::other, kAnswersLookWrong));
    } else if (held) {
        co_return std::unexpected(boundary::wallet_error_static(b::WalletErrorKind::other, kAnswersLookWrong));
    }
    // Read after the last refresh and the scan, so the figures include what both of them stored.
    auto summary = co_await read_summary(s);
    if (!summary) co_return std::unexpected(summary.error());
    summary->refreshed = true;
    co_return *summary;
}

}  // namespace

BodyResult<b::calls::DodiVoviru_summary> Body<b::calls::DodiVoviru_summary>::run(WalletArg w, bool refresh) {
    // Without refresh the answer is the stored balance and the node is not contacted, so the call
    // also works while the node is out of reach.
    if (refresh) co_return co_await refresh_summary(*w);
    co_return co_await read_summary(*w);
}

BodyResult<b::calls::DodiVoviru_refresh> Body<b::calls::DodiVoviru_refresh>::run(WalletArg w, SinkArg sink) {
    // A successful call sends exactly two items, 0 and 100 percent, the second with the summary.
    // On failure the stream ends after the first item and the error is the result of the call.
    sink->item(b::RefreshProgress{0, "checking your funds", std::nullopt});
    auto summary = co_await refresh_summary(*w);
    if (!summary) co_return std::unexpected(summary.error());
    sink->item(b::RefreshProgress{100, "up to date", *summary});
    co_return b::Unit{};
}

namespace {

/// How often the scan's progress watch looks for new events.
constexpr std::chrono::milliseconds kScanPoll{25};

/// One item of the scan stream.
b::ScanProgress scan_progress_item(std::uint64_t height, std::uint64_t end, bool done) {
    // A finished item always shows 100 percent, whatever the heights. In a running one the
    // percentage is rounded down and capped: height 50 of 200 gives 25, 199 of 200 gives 99, and a
    // height above the end gives 100. With an end of 0, or a height too large to multiply by 100,
    // percent keeps its initial value, which avoids a division by zero and a wrapped product.
    b::ScanProgress p;
    p.height = height;
    p.tip = end;
    p.done = done;
    if (done) {
        p.step = "scan completed";
        p.percent = 100;
    } else {
        p.step = "scanning";
        std::uint64_t scaled = 0;
        if (end != 0 && !__builtin_mul_overflow(height, std::uint64_t{100}, &scaled))
            p.percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / end, 100));
    }
    return p;
}

/// The progress watch of one scan: forwards the wallet's sync events as
/// stream items until told to stop, then forwards what is left and says so.
struct ScanWatch {
    // Each flag has one direction: the scan call sets stop, the watch sets ended. They are atomic
    // because the two coroutines need not run on the same thread, and the struct is shared because
    // either side may finish last.
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
};

// The arguments are taken by value because the watch is started detached: its frame must own the
// receiver, the sink and the flags, as nothing guarantees that the caller's frame still exists.
asio::awaitable<void> watch_scan(wallet::EventReceiver rx, std::shared_ptr<StreamSink> sink,
                                 std::shared_ptr<ScanWatch> watch) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        // The flag is read before the queue is emptied, not after. If stop is already set here,
        // the events sent before it are still picked up by the inner loop. Reading it after that
        // loop could end the watch with an event left that arrived in between.
        const bool stopping = watch->stop.load();
        for (;;) {
            auto read = rx.try_read();
            if (auto* e = std::get_if<wallet::WalletEvent>(&read)) {
                // Only sync events that carry both heights become stream items. Other events are
                // taken off the queue and dropped, since the receiver gets all kinds of wallet
                // event.
                const auto* kind = std::get_if<wallet::WalletEventKind>(&e->kind);
                if (kind && *kind == wallet::WalletEventKind::Sync && e->height && e->tip_height)
                    sink->item(scan_progress_item(*e->height, *e->tip_height, false));
                continue;
            }
            if (std::holds_alternative<wallet::Lagged>(read)) continue;  // lost events are skipped
            break;
        }
        // Leaves only after a full pass over the queue that began with stop already set.
        if (stopping) break;
        timer.expires_after(kScanPoll);
        co_await timer.async_wait(asio::use_awaitable);
    }
    // The last action of the watch: once this is seen, no further item comes from it, and the scan
    // call may send its final one.
    watch->ended.store(true);
}

/// Kept out of the coroutine: an initializer list there does not survive a
/// suspension with this compiler.
void log_scan_reported(std::uint64_t height) {
    wallet::log_event(store::LogLevel::Info, "korvo_ffi::scan", "scan reported", {{"height", std::to_string(height)}});
}

}  // namespace

BodyResult<b::calls::DodiVoviru_scan> Body<b::calls::DodiVoviru_scan>::run(WalletArg w, b::Opt<b::u64> start,
                                                                           bool delete_unconfirmed, SinkArg sink) {
    // Tests for presence, not value, so an explicit start of 0 together with delete_unconfirmed is
    // refused too.
    if (start && delete_unconfirmed)
        co_return std::unexpected(
            boundary::wallet_error_static(bridge::WalletErrorKind::invalidArgument,
                                          "a scan with delete_unconfirmed starts from the beginning of the chain"));
    auto flag = wallet::scan::new_cancel_flag();
    // Claimed before any option is worked out, so a second call is told walletBusy at once. The
    // short scan after a refresh uses the same slot, so it can be the one that is running.
    if (!w->claim_scan(flag))
        co_return std::unexpected(
            boundary::wallet_error_static(bridge::WalletErrorKind::walletBusy, "a scan of this wallet is running"));
    // Declared only after the claim succeeded, so a refused call does not release the slot of the
    // scan that holds it. From here on every way out gives the slot back, early error returns
    // included.
    struct ScanSlot {
        Session& s;
        std::shared_ptr<wallet::scan::CancelFlag> flag;
        ~ScanSlot() { s.release_scan(flag); }  // also when a lock aborts the task
    } slot{*w, flag};

    auto options = wallet::scan::default_options(w->wallet().config().network);
    // Three cases: a start of 5000 scans from height 5000, a start of 0 scans from the beginning,
    // and no start keeps the default unless a restore scan is still owed.
    if (start && *start != 0) {
        options.start = wallet::scan::ScanStart::FromHeight;
        options.start_height = *start;
    } else if (start) {
        options.start = wallet::scan::ScanStart::Genesis;
    } else {
        // A wallet restored from its phrase scans the whole chain once.
        auto st = open_state(*w);
        if (!st) co_return std::unexpected(st.error());
        auto required = co_await wallet::run_store_job(
            (*st)->env, [](const wallet::WalletEnv& env) { return wallet::db_tasks::read_restore_scan_required(env); });
        if (!required) co_return std::unexpected(boundary::from_wallet(required.error()));
        // Without an owed restore scan the start from default_options stays in place.
        if (*required) options.start = wallet::scan::ScanStart::Genesis;
    }
    options.delete_unconfirmed = delete_unconfirmed;
    // Asked for by the user (a restore's owed scan is marked as restoring).
    options.recheck = true;

    // Subscribed before the scan starts, so none of its progress is missed.
    auto watch = std::make_shared<ScanWatch>();
    // The subscription is an argument of this call, so it exists before the coroutine runs for the
    // first time. The watch runs on the session's task executor beside the scan.
    asio::co_spawn(w->runtime().tasks().executor(), watch_scan(w->wallet().subscribe(), sink, watch), asio::detached);
    // Covers the exits that do not reach the explicit stop below, such as a scan aborted while it
    // is awaited. Without it the detached watch would go on polling with nobody left to stop it.
    // Setting the flag twice does no harm.
    struct StopWatch {
        std::shared_ptr<ScanWatch> watch;
        ~StopWatch() { watch->stop.store(true); }
    } stop_watch{watch};

    auto r = co_await wallet::scan::scan(w->wallet(), options, flag);
    // The watch forwards the scan's last progress before the final item.
    watch->stop.store(true);
    asio::steady_timer wait(co_await asio::this_coro::executor);
    // Waits for the watch even if the scan failed, since the result is tested only afterwards. The
    // watch sleeps up to 25 ms between passes, so this loop normally turns several times. Without
    // it a late progress item could follow the final one.
    while (!watch->ended.load()) {
        wait.expires_after(std::chrono::milliseconds(2));
        co_await wait.async_wait(asio::use_awaitable);
    }
    // A failed scan sends no item marked done: the stream ends with its last progress, and the
    // error is the result of the call.
    if (!r) co_return std::unexpected(boundary::from_scan(r.error()));
    log_scan_reported(r->tip_height);
    const auto& c = r->counters;
    auto last = scan_progress_item(r->tip_height, r->tip_height, true);
    // With a start of 900 and a tip of 800 nothing was scanned. The item still counts as done at
    // 100 percent, and only the text tells the difference, so it replaces "scan completed".
    if (r->start_height > r->tip_height) last.step = "scan skipped: the start height is above the chain tip";
    last.result = b::ScanResult{r->start_height, r->tip_height, r->resumed,        c.recognised,
                                c.restored,      c.revived,     c.locked_released, c.deleted};
    // Sent last, after the watch has ended. It is the one item that carries the counters, so the
    // application can take them as the end of the stream.
    sink->item(last);
    co_return b::Unit{};
}

// ---------------------------------------------------------------- payments

BodyResult<b::calls::DodiVoviru_estimate_fee> Body<b::calls::DodiVoviru_estimate_fee>::run(
    WalletArg w, b::u64 amount, b::u64 min_conf, b::Opt<b::SendOptions> options) {
    // Built by the same function as a real send, so an estimate refuses the same options with the
    // same errors. An estimate carries no message.
    auto p = send_params(amount, min_conf, std::nullopt, options);
    if (!p) co_return std::unexpected(p.error());
    auto e = co_await wallet::estimate_fee(w->wallet(), *p);
    if (!e) co_return std::unexpected(boundary::from_send(e.error()));
    co_return b::FeeEstimate{e->amount, e->fee, e->inputs, e->change, e->locked, e->change_outputs};
}

BodyResult<b::calls::DodiVoviru_estimate_max> Body<b::calls::DodiVoviru_estimate_max>::run(
    WalletArg w, b::u64 min_conf, b::Opt<b::SendOptions> options) {
    // The amount is passed as 0 because it is what estimate_max works out; the result brings it
    // back in the amount field, next to the fee.
    auto p = send_params(0, min_conf, std::nullopt, options);
    if (!p) co_return std::unexpected(p.error());
    auto e = co_await wallet::estimate_max(w->wallet(), *p);
    if (!e) co_return std::unexpected(boundary::from_send(e.error()));
    co_return b::FeeEstimate{e->amount, e->fee, e->inputs, e->change, e->locked, e->change_outputs};
}

BodyResult<b::calls::DodiVoviru_create_send_slate> Body<b::calls::DodiVoviru_create_send_slate>::run(
    WalletArg w, b::u64 amount, b::u64 min_conf, b::Opt<b::Text> message, b::Opt<b::SendOptions> options) {
    // The options are checked before a file is staged, so a refused request leaves nothing behind.
    auto p = send_params(amount, min_conf, std::move(message), options);
    if (!p) co_return std::unexpected(p.error());
    // The wallet exports slates to a path, so the text takes a detour through a staged file. This
    // object has to live until read_text_file is done, which its place in the coroutine frame
    // ensures.
    StagedSlate staged(*w);
    auto sent = co_await wallet::send(
        w->wallet(), *p, wallet::SlateTarget::export_to(std::string(transport::kFileTransportName), staged.path()));
    if (!sent) co_return std::unexpected(boundary::from_send(sent.error()));
    auto reading = read_text_file(*w, staged.path());
    auto text = co_await std::move(reading);
    if (!text) co_return std::unexpected(text.error());
    co_return b::Slate{sent->tx_id, transport::slate_id_text(sent->slate_id), std::move(*text)};
}

BodyResult<b::calls::DodiVoviru_receive_slate> Body<b::calls::DodiVoviru_receive_slate>::run(WalletArg w,
                                                                                             b::Text slate) {
    // The same limit as in describe_slate, with 8388608 bytes still accepted. It is tested before
    // the wallet is involved, so an oversized text costs no parsing.
    if (slate.size() > 8388608)
        co_return std::unexpected(boundary::wallet_error_static(bridge::WalletErrorKind::invalidSlate,
                                                                "slate text is longer than any slate"));
    auto got = co_await wallet::receive(w->wallet(), std::string(transport::kFileTransportName),
                                        transport::SlatePayload::text(std::move(slate)));
    if (!got) co_return std::unexpected(boundary::from_receive(got.error()));
    // Returns the answer to hand back to the sender. The repeated flag is passed on so that the
    // application can tell a slate it has seen before from a new payment.
    co_return b::ReceivedSlate{got->tx_id, transport::slate_id_text(got->slate_id), text_of(got->answer),
                               got->repeated};
}

BodyResult<b::calls::DodiVoviru_finalize_and_post> Body<b::calls::DodiVoviru_finalize_and_post>::run(WalletArg w,
                                                                                                     b::Text slate) {
    if (slate.size() > 8388608)
        co_return std::unexpected(boundary::wallet_error_static(bridge::WalletErrorKind::invalidSlate,
                                                                "slate text is longer than any slate"));
    // Lives until the co_return below has its result, because the finalize reads the file by path.
    StagedSlate staged(*w);
    auto writing = write_text_file(*w, staged.path(), std::move(slate));
    // A text that could not be staged stops the call here, before anything is finalized or posted.
    if (auto written = co_await std::move(writing); !written) co_return std::unexpected(written.error());
    co_return co_await finalize_from_file(*w, staged.path());
}

BodyResult<b::calls::DodiVoviru_finalize_file> Body<b::calls::DodiVoviru_finalize_file>::run(WalletArg w,
                                                                                             b::Text path) {
    // Works on the file where it lies, without a staged copy. Sharing finalize_from_file with the
    // text call means that invoice answers are recognized here too.
    co_return co_await finalize_from_file(*w, path);
}

BodyResult<b::calls::DodiVoviru_send_file> Body<b::calls::DodiVoviru_send_file>::run(WalletArg w, b::u64 amount,
                                                                                     b::u64 min_conf, b::Text path,
                                                                                     b::Opt<b::Text> message,
                                                                                     b::Opt<b::SendOptions> options) {
    auto p = send_params(amount, min_conf, std::move(message), options);
    if (!p) co_return std::unexpected(p.error());
    // The same send as in create_send_slate, but exported to the caller's path. The slate is
    // therefore not read back, and the reply gives amount and fee in place of the text.
    auto sent = co_await wallet::send(w->wallet(), *p,
                                      wallet::SlateTarget::export_to(std::string(transport::kFileTransportName), path));
    if (!sent) co_return std::unexpected(boundary::from_send(sent.error()));
    co_return b::SentTx{sent->tx_id, transport::slate_id_text(sent->slate_id), sent->amount, sent->fee};
}

BodyResult<b::calls::DodiVoviru_send_murabox> Body<b::calls::DodiVoviru_send_murabox>::run(
    WalletArg w, b::u64 amount, b::u64 min_conf, b::Text address, b::Opt<b::Text> message,
    b::Opt<b::SendOptions> options) {
    // Options first, then the relay, the address and the identity.
    auto p = send_params(amount, min_conf, std::move(message), options);
    if (!p) co_return std::unexpected(p.error());
    // The relay is null when the wallet was opened without murabox. That is told as unsupported,
    // so the application can separate a missing setup from a bad address.
    if (!w->relay())
        co_return std::unexpected(boundary::wallet_error_static(bridge::WalletErrorKind::unsupported,
                                                                "murabox is not configured for this wallet"));
    // The '@' is required besides a successful parse, so an address that names no relay is refused
    // even where the parser would take it.
    if (address.find('@') == std::string::npos ||
        !transport::address::parse_address(address, wallet::relay_network(w->wallet().config().network)))
        co_return std::unexpected(boundary::wallet_error_static(bridge::WalletErrorKind::invalidArgument,
                                                                "not an murabox address with a relay on this network"));
    // The client itself is not used further on, as the send below finds its transport by name. The
    // call is made for its error: a relay that cannot be used ends the payment before the wallet
    // builds it.
    auto client = w->relay_client();
    if (!client) co_return std::unexpected(client.error());
    auto sent = co_await wallet::send(w->wallet(), *p,
                                      wallet::SlateTarget::deliver(std::string(murabox::kTransportName), address));
    if (!sent) co_return std::unexpected(boundary::from_send(sent.error()));
    co_return b::SentTx{sent->tx_id, transport::slate_id_text(sent->slate_id), sent->amount, sent->fee};
}

BodyResult<b::calls::DodiVoviru_resend_murabox> Body<b::calls::DodiVoviru_resend_murabox>::run(WalletArg w, b::u32 id) {
    if (!w->relay())
        co_return std::unexpected(boundary::wallet_error_static(bridge::WalletErrorKind::unsupported,
                                                                "murabox is not configured for this wallet"));
    auto t = co_await wallet::tx_list::transaction_details(w->wallet(), id);
    if (!t) co_return std::unexpected(boundary::from_wallet(t.error()));
    // An empty transport compares unequal to a filled optional, so a transaction without one is
    // refused here. The counterparty has to be present because it is the address the slate goes to
    // again.
    if (!t->counterparty || t->transport != std::optional<std::string>(std::string(murabox::kTransportName)))
        co_return std::unexpected(boundary::wallet_error_static(bridge::WalletErrorKind::invalidArgument,
                                                                "transaction is not a send over murabox"));
    auto client = w->relay_client();
    if (!client) co_return std::unexpected(client.error());
    // The slate goes to the address stored with the transaction. The caller gives only the id and
    // cannot direct a resend elsewhere.
    auto r = co_await wallet::resend(
        w->wallet(), wallet::SlateTarget::deliver(std::string(murabox::kTransportName), *t->counterparty), id);
    if (!r) co_return std::unexpected(boundary::from_send(r.error()));
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_receive_file> Body<b::calls::DodiVoviru_receive_file>::run(WalletArg w, b::Text path) {
    // The answer goes to "<path>.response", never over a file already there.
    auto got = co_await wallet::receive_file(w->wallet(), fs::path(path));
    if (!got) co_return std::unexpected(boundary::from_receive(got.error()));
    // The same record as receive_slate returns, so the application has the answer's text as well
    // as the file.
    co_return b::ReceivedSlate{got->tx_id, transport::slate_id_text(got->slate_id), text_of(got->answer),
                               got->repeated};
}

BodyResult<b::calls::DodiVoviru_cancel_transaction> Body<b::calls::DodiVoviru_cancel_transaction>::run(WalletArg w,
                                                                                                       b::u32 id) {
    // The notices a cancel sends go out under the wallet's relay identity:
    // it is made current first, and a relay that cannot carry it stops the
    // cancel before anything changes.
    if (w->relay())
        if (auto client = w->relay_client(); !client) co_return std::unexpected(client.error());
    // Reached directly when the wallet has no relay, since there is then no identity to prepare.
    auto r = co_await wallet::cancel::cancel(w->wallet(), id);
    if (!r) co_return std::unexpected(boundary::from_wallet(r.error()));
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_release_transaction> Body<b::calls::DodiVoviru_release_transaction>::run(WalletArg w,
                                                                                                         b::u32 id) {
    // Unlike a cancel, this asks for no relay client first.
    auto r = co_await wallet::cancel::release(w->wallet(), id);
    if (!r) co_return std::unexpected(boundary::from_wallet(r.error()));
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_repost_transaction> Body<b::calls::DodiVoviru_repost_transaction>::run(WalletArg w,
                                                                                                       b::u32 id) {
    // Posts a transaction that is already stored, named by its id. Its failures go through the
    // same mapping as those of a finalize, so a refused post reads alike in both calls.
    auto r = co_await wallet::post(w->wallet(), id, true);
    if (!r) co_return std::unexpected(boundary::from_finalize(r.error()));
    co_return b::Unit{};
}

}  // namespace korvo::ffi::glue

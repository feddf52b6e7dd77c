// The refresh operation: node tip, output lookups, answers, the kernel
// passes and the balances.
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <limits>
#include <string>

#include "korvo/node/client.hpp"
#include "korvo/wallet/chain_accept.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"
#include "sync/refresh_context.hpp"

namespace korvo::wallet::refresh {

namespace asio = boost::asio;
using db_tasks::detail::read;
using db_tasks::detail::write;
using errors::WalletError;

namespace {
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
}  // namespace

namespace detail {

namespace {
void log_height(store::LogLevel level, std::string_view message, std::uint64_t height) {
    log_event(level, kTarget, message, {{"height", std::to_string(height)}});
}
void log_tx(store::LogLevel level, std::string_view message, TxId id) {
    log_event(level, kTarget, message, {{"tx_id", std::to_string(id)}});
}
}  // namespace

// A result of true does not mean the tip reached the height. It also comes back when the one
// re-fetch was already used or the node still answers lower, so the caller has to check the height
// against ctx.tip afterwards.
asio::awaitable<R<bool>> advance_tip(node::NodeClient& node, Context& ctx, std::uint64_t height) {
    if (ctx.tip >= height || ctx.tip_rechecked) co_return true;
    // Set before the request, so even a failed fetch uses up the one attempt of this call.
    ctx.tip_rechecked = true;
    auto tip = co_await node::client::get_tip(node);
    if (!tip) co_return std::unexpected(RefreshError::node_failure(tip.error().chain()));
    if (tip->height < height) co_return true;
    // The new tip must pass both the plausibility check and the comparison with the old one before
    // ctx.tip changes, so a refused tip leaves the working tip as it was.
    if (auto ok = chain::plausible_tip_check(ctx.network, ctx.reference, tip->height, ctx.now.secs); !ok)
        co_return std::unexpected(RefreshError::chain_data(ok.error()));
    if (auto ok = check_tip_moved(ctx.tip, tip->height); !ok)
        co_return std::unexpected(RefreshError::chain_data(ok.error()));
    log_height(store::LogLevel::Debug, "tip advanced during refresh", tip->height);
    ctx.tip = tip->height;
    co_return true;
}

void log_step_failed(const errors::WalletError& e) {
    log_event(store::LogLevel::Warn, kTarget, "refresh step failed", {{"error", e.message()}});
}

// An event goes out for every change, including those to states that are not counted. The counters
// stop at kMax instead of wrapping to 0.
void report(Wallet& w, Completed& out, const std::vector<tx_state::StateChange>& changes) {
    for (const auto& c : changes) {
        if (c.to == store::TxStatus::Confirmed) {
            if (out.transactions_confirmed != kMax) ++out.transactions_confirmed;
            log_tx(store::LogLevel::Info, "transaction confirmed", c.tx_id);
        }
        if (c.to == store::TxStatus::Expired) {
            if (out.transactions_expired != kMax) ++out.transactions_expired;
            log_tx(store::LogLevel::Info, "transaction expired", c.tx_id);
        }
        w.emit(WalletEvent::changed(c.tx_id, c.from, c.to));
    }
}

}  // namespace detail

void emit_balances(Wallet& w, const std::vector<balance::AccountBalance>& balances) {
    for (const auto& b : balances) {
        WalletEvent e;
        e.kind = WalletEventKind::Balance;
        e.account = b.account;
        EventSummary s;
        // The amounts are filled by position, so their order here carries the meaning.
        s.amounts = {b.tip_height,
                     b.minimum_confirmations,
                     b.total,
                     b.spendable,
                     b.awaiting_confirmation,
                     b.awaiting_finalization,
                     b.immature,
                     b.locked};
        e.summary = s;
        w.emit(std::move(e));
    }
}

namespace {

using detail::Context;
using detail::kTarget;
using detail::R;

void log_height(store::LogLevel level, std::string_view message, std::uint64_t height) {
    log_event(level, kTarget, message, {{"height", std::to_string(height)}});
}

// Commitments that do not parse are dropped, so the result can be shorter than the input. Answers
// therefore have to be matched by commitment and not by index.
std::vector<crypto::Commitment> parse_all(const std::vector<CommitmentBytes>& list) {
    std::vector<crypto::Commitment> out;
    out.reserve(list.size());
    for (const auto& c : list) {
        auto p = crypto::commitment_from_bytes(crypto::ByteView(c.data(), c.size()));
        if (p) out.push_back(*p);
    }
    return out;
}

/// The answers of one output request, checked against the working tip.
asio::awaitable<R<bool>> lookup_outputs(node::NodeClient& node, Context& ctx, std::vector<CommitmentBytes> list,
                                        std::map<CommitmentBytes, NodeAnswer>& answers, bool second) {
    auto parsed = parse_all(list);
    auto got = co_await node::client::get_outputs(node, std::move(parsed), node::client::HeightChecks::Caller);
    if (!got) co_return std::unexpected(RefreshError::node_failure(got.error().chain()));
    for (std::size_t i = 0; i < got->size(); ++i) {
        const auto& a = (*got)[i];
        // A block may arrive between the tip request and this answer. With a tip of 1000 and an
        // output at 1002, the tip is fetched again; if it is now 1003 the output passes the check
        // below, and a later answer at 1004 gets no further fetch.
        if (a.block_height > ctx.tip) {
            auto adv = co_await detail::advance_tip(node, ctx, a.block_height);
            if (!adv) co_return std::unexpected(adv.error());
        }
        if (auto ok = check_output_height(a.block_height, ctx.tip); !ok)
            co_return std::unexpected(RefreshError::chain_data(ok.error()));
        if (second) log_height(store::LogLevel::Debug, "output found on the second request", a.block_height);
        answers[a.commitment.bytes()] = NodeAnswer{a.block_height, a.mmr_index};
    }
    co_return true;
}

}  // namespace

// Runs in a fixed order: tip, stored inputs, output lookups, applying the answers, kernel passes,
// balances. Store work goes through run_store_job, with node requests between the jobs, so changes
// applied by an earlier job are not undone here when a later step fails.
asio::awaitable<std::expected<RefreshOutcome, RefreshError>> refresh(Wallet& w) {
    SpanGuard span(operation_span(w, "refresh"));
    auto open = w.open_state();
    if (!open) co_return std::unexpected(RefreshError(open.error()));
    auto env = (*open)->env;
    auto node = w.context().node;
    if (!node) co_return std::unexpected(RefreshError::node_failure("no node is configured"));

    auto tip = co_await node::client::get_tip(*node);
    if (!tip) co_return std::unexpected(RefreshError::node_failure(tip.error().chain()));
    auto ctx = std::make_shared<Context>();
    ctx->now = env->clock->now();
    ctx->tip = tip->height;
    ctx->network = env->network;

    // Copied into locals so that the store job captures plain values and not the context, which
    // later steps change.
    const std::uint64_t first_tip = tip->height;
    const auto first_now = ctx->now;
    auto inputs = co_await run_store_job(env, [first_tip, first_now](const WalletEnv& e) {
        return read(e, [&](store::StoreTx& s) { return load_inputs(s, first_tip, first_now); });
    });
    if (!inputs) co_return std::unexpected(RefreshError(inputs.error()));
    ctx->reference = inputs->reference;
    // This check needs the reference from the store, so it comes after load_inputs and before
    // anything is written.
    if (auto ok = chain::plausible_tip_check(env->network, ctx->reference, ctx->tip, ctx->now.secs); !ok)
        co_return std::unexpected(RefreshError::chain_data(ok.error()));
    // A tip equal to the last confirmed height goes on as normal. A lower one ends the refresh
    // with a NodeBehind outcome, not an error, and no outputs are looked up.
    if (inputs->last_confirmed && ctx->tip < *inputs->last_confirmed) {
        // No answer is applied below what the wallet confirmed, but the
        // wallet's tip follows the node down: a tip it took from an earlier
        // answer does not stay above the one this node answers, and the next
        // refresh goes on from there.
        log_height(store::LogLevel::Warn, "refresh skipped behind the last confirmed height", ctx->tip);
        const auto node_tip = ctx->tip;
        const auto at = ctx->now.secs;
        auto lowered = co_await run_store_job(env, [node_tip, at](const WalletEnv& e) {
            return write(
                e, [&](store::StoreTx& s) { return errors::lift(chain_accept::lower_to_node_tip(s, node_tip, at)); });
        });
        if (!lowered) co_return std::unexpected(RefreshError(lowered.error()));
        co_return RefreshOutcome{NodeBehind{ctx->tip, *inputs->last_confirmed}};
    }

    // Output lookups: all items, then the missing unspent or locked ones again.
    auto answers = std::make_shared<std::map<CommitmentBytes, NodeAnswer>>();
    std::vector<CommitmentBytes> all;
    for (const auto& it : inputs->items) all.push_back(it.commitment);
    if (!all.empty()) {
        auto first = co_await lookup_outputs(*node, *ctx, all, *answers, false);
        if (!first) co_return std::unexpected(first.error());
        std::vector<CommitmentBytes> again;
        for (const auto& it : inputs->items) {
            // A missing answer for one of these statuses is confirmed by a second request before
            // it is acted on. Outputs in other states that the node did not return are not asked
            // for again.
            if ((it.status == store::OutputStatus::Unspent || it.status == store::OutputStatus::Locked) &&
                !answers->contains(it.commitment))
                again.push_back(it.commitment);
        }
        if (!again.empty()) {
            auto second = co_await lookup_outputs(*node, *ctx, std::move(again), *answers, true);
            if (!second) co_return std::unexpected(second.error());
        }
    }

    Completed out;
    // Built after the lookups, because advance_tip may have raised ctx->tip since the first
    // request.
    AnswerContext actx{inputs->last_confirmed, ctx->tip, env->scan_horizon(), env->scan_horizon()};
    auto now = ctx->now;
    // The list is captured by copy and the answers through their shared_ptr, so the job holds what
    // it reads.
    auto apply = [all, answers, actx, now](const WalletEnv& e) {
        return write(e, [&](store::StoreTx& s) { return apply_node_answers(s, all, *answers, actx, now); });
    };
    // A store step that fails does not stop the steps after it: the rest of
    // the wallet keeps confirming, and the refresh reports the first failure
    // once it is through. Node failures and contradicting node data end it.
    std::optional<RefreshError> failed;
    auto applied = co_await run_store_job(env, std::move(apply));
    if (applied) {
        detail::report(w, out, applied->changes);
        out.outputs_confirmed = applied->outputs_confirmed;
        out.outputs_spent = applied->outputs_spent;
        out.outputs_held = applied->outputs_held;
    } else {
        detail::log_step_failed(applied.error());
        failed = RefreshError(applied.error());
    }

    // The passes add to the counts in out and record their first store failure in failed. An error
    // returned here is a node failure or contradicting data, and it is returned in place of a
    // failure kept earlier.
    auto passes = co_await detail::kernel_passes(w, env, *node, *ctx, out, failed);
    if (!passes) co_return std::unexpected(passes.error());

    auto balances = co_await run_store_job(env, [](const WalletEnv& e) { return db_tasks::read_refresh_balance(e); });
    // The earlier failure takes precedence, so the caller sees the first thing that went wrong.
    if (!balances) co_return std::unexpected(failed ? *failed : RefreshError(balances.error()));
    // Balances are emitted even when a store step failed, since the steps that succeeded may have
    // changed them.
    emit_balances(w, *balances);
    if (failed) co_return std::unexpected(*failed);
    // Reached only when no step failed, so a failed refresh leaves the seen tip stored. With a
    // seen tip of 1000, a node at 990 puts 1000 in the outcome, and one at 1000 clears the
    // setting.
    if (inputs->seen_tip) {
        // A node below what the wallet saw is told at every refresh until a
        // node's tip reaches that height again.
        if (ctx->tip < *inputs->seen_tip) {
            out.behind_seen_tip = inputs->seen_tip;
            log_event(store::LogLevel::Warn, kTarget, "node still behind the tip this wallet saw",
                      {{"height", std::to_string(ctx->tip)}, {"seen", std::to_string(*inputs->seen_tip)}});
        } else {
            auto forgot = co_await run_store_job(env, [](const WalletEnv& e) {
                return write(e, [](store::StoreTx& s) { return errors::lift(chain_accept::forget_seen_tip(s)); });
            });
            if (!forgot) co_return std::unexpected(RefreshError(forgot.error()));
        }
    }
    log_height(store::LogLevel::Info, "refresh completed", ctx->tip);
    co_return RefreshOutcome{out};
}

}  // namespace korvo::wallet::refresh

// Input selection, the fee rule and the estimates.
#include "korvo/wallet/estimate.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "korvo/bridge/maturity.hpp"
#include "korvo/crypto/saturating.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/wallet.hpp"
#include "ops/common.hpp"

namespace korvo::wallet {

namespace selection {

using Record = store::WalletOutputRecord;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

namespace {

using korvo::crypto::sat_add;
using korvo::crypto::sat_mul;

// The test is made on `kMax - b`, which cannot wrap, so the overflow is found before the addition
// happens.
std::expected<std::uint64_t, SelectionError> add(std::uint64_t a, std::uint64_t b) {
    if (a > kMax - b) return std::unexpected(SelectionError::arithmetic());
    return a + b;
}

// An empty span sums to 0, which plan_send later reports as not enough.
std::expected<std::uint64_t, SelectionError> sum(std::span<const Record> rows) {
    std::uint64_t t = 0;
    for (const auto& r : rows) {
        auto s = add(t, r.amount);
        if (!s) return s;
        t = *s;
    }
    return t;
}

/// Applies the strategy inside a set that reaches the target.
std::expected<std::vector<Record>, SelectionError> apply(std::span<const Record> set, std::uint64_t target,
                                                         SelectionStrategy strategy) {
    if (strategy == SelectionStrategy::All) return std::vector<Record>(set.begin(), set.end());
    std::vector<Record> out;
    std::uint64_t t = 0;
    // The target is tested before each row is taken, so the rows stop at the first sum that
    // reaches it: 10, 20, 30, 40 with a target of 50 gives 10, 20, 30. A target of 0 takes
    // nothing.
    for (const auto& r : set) {
        if (t >= target) break;
        out.push_back(r);
        auto s = add(t, r.amount);
        if (!s) return std::unexpected(s.error());
        t = *s;
    }
    return out;
}

// Walks from the back because the rows are sorted upwards; the result is therefore in falling
// order. With `n` above the row count it returns every row.
std::vector<Record> largest(std::span<const Record> sorted, std::uint64_t n) {
    std::vector<Record> out;
    for (auto it = sorted.rbegin(); it != sorted.rend() && out.size() < n; ++it) out.push_back(*it);
    return out;
}

}  // namespace

// Inputs lower the fee and outputs raise it: 1 input, 2 outputs and 1 kernel weigh 4 * 2 + 1 - 1 =
// 8, so the fee is 8 times `base`. The weight never drops below 1, however many inputs are spent.
// Unlike the weight, the product with `base` does not saturate but fails on overflow.
std::expected<std::uint64_t, SelectionError> tx_fee(std::uint64_t inputs, std::uint64_t outputs, std::uint64_t kernels,
                                                    std::uint64_t base) {
    const std::uint64_t body = sat_add(sat_mul(4, outputs), kernels);
    std::uint64_t weight = inputs > body ? 0 : body - inputs;
    weight = std::max<std::uint64_t>(weight, 1);
    if (base != 0 && weight > kMax / base) return std::unexpected(SelectionError::arithmetic());
    return base * weight;
}

// This weight is for the size limit and not for the fee, so here inputs add to it: 10 inputs, 2
// outputs and 1 kernel give 10 + 42 + 3 = 55. Saturation keeps an absurd count above the limit
// instead of wrapping below it.
std::uint64_t tx_weight(std::uint64_t inputs, std::uint64_t outputs, std::uint64_t kernels) noexcept {
    return sat_add(sat_add(inputs, sat_mul(21, outputs)), sat_mul(3, kernels));
}

// The block that holds the output counts as the first confirmation: height 100 at tip 100 gives 1,
// at tip 109 gives 10. A height above the tip gives 0, which also keeps the subtraction from
// wrapping.
std::uint64_t confirmations(std::uint64_t height, std::uint64_t tip) noexcept {
    return height > tip ? 0 : tip - height + 1;
}

std::vector<Record> spendable_candidates(std::span<const Record> outputs, std::uint32_t account, std::uint64_t tip,
                                         std::uint64_t minimum_confirmations) {
    std::vector<Record> out;
    for (const auto& o : outputs) {
        if (o.account != account || o.status != store::OutputStatus::Unspent) continue;
        if (korvo::bridge::locked_at_tip(o.lock_height, tip)) continue;
        if (confirmations(o.height, tip) < minimum_confirmations) continue;
        out.push_back(o);
    }
    return out;
}

// select_inputs and plan_self_send depend on this rising order. The sort is stable, so rows of
// equal value stay in the order they came in and the same rows give the same choice.
void sort_by_value(std::vector<Record>& outputs) {
    std::stable_sort(outputs.begin(), outputs.end(),
                     [](const Record& a, const Record& b) { return a.amount < b.amount; });
}

// `n` is a preferred number of inputs, not a hard limit. The cheapest run of `n` neighbours that
// reaches the target wins; for 10, 20, 30, 40 with `n` = 2 and a target of 45 the windows are 30,
// then 50, so 20 and 30 are chosen. If the candidates cannot reach the target at all, the largest
// ones are returned without an error, and the caller must compare their sum itself.
std::expected<std::vector<Record>, SelectionError> select_inputs(std::span<const Record> sorted, std::uint64_t target,
                                                                 std::uint64_t n, SelectionStrategy strategy) {
    auto total = sum(sorted);
    if (!total) return std::unexpected(total.error());
    if (sorted.size() <= n) {
        if (*total >= target) return apply(sorted, target, strategy);
        return largest(sorted, n);
    }
    // A window of n consecutive candidates slides up from the smallest.
    const std::size_t w = static_cast<std::size_t>(n);
    std::uint64_t window = 0;
    for (std::size_t i = 0; i < w; ++i) window += sorted[i].amount;  // bounded by the total
    for (std::size_t start = 0;; ++start) {
        if (window >= target) return apply(sorted.subspan(start, w), target, strategy);
        if (start + w >= sorted.size()) break;
        // The leaving row is part of the window, so subtracting it first cannot go below zero, and
        // the new sum is again bounded by the total.
        window = window - sorted[start].amount + sorted[start + w].amount;
    }
    // No run of `n` reaches the target but the whole set does, so more than `n` inputs are taken,
    // smallest first, whatever strategy was asked for. With 10, 20, 30, 40, `n` = 2 and a target
    // of 75 all four are used.
    if (*total >= target) return apply(sorted, target, SelectionStrategy::Smallest);
    return largest(sorted, n);
}

// The fee depends on the inputs, and the inputs needed depend on the fee, so the plan is found in
// steps: choose for the bare amount, accept an exact fit without change, then price in `c` change
// outputs, and if that falls short choose again for the higher need. `sorted` must be in rising
// order of value.
std::expected<SpendPlan, SelectionError> plan_send(std::span<const Record> sorted, std::uint64_t amount,
                                                   std::uint64_t c, std::uint64_t n, SelectionStrategy strategy,
                                                   std::uint64_t base) {
    auto done = [&](std::vector<Record> inputs, std::uint64_t total,
                    std::uint64_t fee) -> std::expected<SpendPlan, SelectionError> {
        // Written as two comparisons so that neither subtraction here nor the one for the change
        // can wrap.
        if (total < amount || total - amount < fee)
            return std::unexpected(SelectionError::arithmetic(AmountError::Underflow));
        const std::uint64_t change = total - amount - fee;
        const std::uint64_t outputs = change > 0 ? c + 1 : 1;
        if (tx_weight(inputs.size(), outputs, 1) > kMaxWeight) {
            return std::unexpected(
                SelectionError{.kind = SelectionError::Kind::TooHeavy, .inputs = inputs.size(), .outputs = outputs});
        }
        SpendPlan plan;
        if (change > 0) {
            // Each of the `c` change outputs must hold at least 1, so a smaller change is refused.
            if (change < c) {
                return std::unexpected(
                    SelectionError{.kind = SelectionError::Kind::ChangeTooSmall, .change = change, .outputs = c});
            }
            // The last output takes the remainder, so nothing is lost: a change of 17 in 3 parts
            // becomes 5, 5 and 7.
            plan.change.assign(static_cast<std::size_t>(c), change / c);
            plan.change.back() += change % c;
        }
        plan.inputs = std::move(inputs);
        plan.amount = amount;
        plan.fee = fee;
        plan.total = total;
        return plan;
    };

    // Change is split c ways; the callers check 1 to 10, this keeps a direct
    // caller from dividing by zero.
    if (c == 0) return std::unexpected(SelectionError::arithmetic());
    auto s = select_inputs(sorted, amount, n, strategy);
    if (!s) return std::unexpected(s.error());
    auto t = sum(*s);
    if (!t) return std::unexpected(t.error());
    // First priced with the receiver's output alone, the lowest fee these inputs can have.
    auto f = tx_fee(s->size(), 1, 1, base);
    if (!f) return std::unexpected(f.error());
    auto need = add(amount, *f);
    if (!need) return std::unexpected(need.error());
    const bool all = s->size() == sorted.size();
    if (*t == 0 || (*t < *need && all)) return std::unexpected(SelectionError::not_enough(*t, *need));
    // The inputs cover amount and fee to the unit, so no change output is made and `c` plays no
    // part.
    if (*t == *need) return done(std::move(*s), *t, *f);
    f = tx_fee(s->size(), c + 1, 1, base);
    if (!f) return std::unexpected(f.error());
    need = add(amount, *f);
    if (!need) return std::unexpected(need.error());
    if (*t >= *need) return done(std::move(*s), *t, *f);
    // Sums between the two fees end here when no input is left to add. At a base of 1, a single
    // output of 100 and `c` = 1, an amount of 94 needs 98 without change and 102 with it; 100 fits
    // neither.
    if (all) return std::unexpected(SelectionError::not_enough(*t, *need));
    // Each round aims at the need of the round before. At a base of 1 with 10, 20, 30, `c` = 1 and
    // room for all three, an amount of 28 first picks 10 and 20 but needs 28 + 7 = 35. The next
    // round takes all three, the fee falls to 6, and 26 is left as change. The round limit ends a
    // search that neither succeeds nor uses every candidate.
    for (std::size_t round = 0; round <= sorted.size(); ++round) {
        s = select_inputs(sorted, *need, n, strategy);
        if (!s) return std::unexpected(s.error());
        t = sum(*s);
        if (!t) return std::unexpected(t.error());
        f = tx_fee(s->size(), c + 1, 1, base);
        if (!f) return std::unexpected(f.error());
        need = add(amount, *f);
        if (!need) return std::unexpected(need.error());
        if (*t >= *need) return done(std::move(*s), *t, *f);
        if (s->size() == sorted.size()) break;
    }
    return std::unexpected(SelectionError::not_enough(*t, *need));
}

// Tries the whole balance less the fee of a payment without change, and searches smaller amounts
// only when that plan fails, for example because so many inputs are too heavy.
std::expected<SpendPlan, SelectionError> plan_max(std::span<const Record> sorted, std::uint64_t c, std::uint64_t n,
                                                  SelectionStrategy strategy, std::uint64_t base) {
    auto t = sum(sorted);
    if (!t) return std::unexpected(t.error());
    auto f = tx_fee(sorted.size(), 1, 1, base);
    if (!f) return std::unexpected(f.error());
    // The fee eats everything, so planning the smallest amount lets plan_send produce the error
    // with its own figures.
    if (*f >= *t) return plan_send(sorted, 1, c, n, strategy, base);
    const std::uint64_t m = *t - *f;
    auto first = plan_send(sorted, m, c, n, strategy, base);
    if (first) return first;
    std::optional<SpendPlan> kept;
    std::uint64_t low = 1, high = m;
    // `high` is an amount that failed, and `kept`, once filled, is the plan for `low - 1`. From 1
    // and 100 the first try is 50; if it works, the next is 75. `mid` stays below `high`, so each
    // round shrinks the range and the loop ends.
    while (low < high) {
        const std::uint64_t mid = low + (high - low) / 2;
        auto p = plan_send(sorted, mid, c, n, strategy, base);
        if (p) {
            kept = std::move(*p);
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (kept) return std::move(*kept);
    // Without a kept plan the amount 1 has been tried and has failed, so this call hands back that
    // failure.
    return plan_send(sorted, 1, c, n, strategy, base);
}

// Spends the smallest outputs, up to `n` of them, and needs no target because everything left
// after the fee returns to the wallet. `k` counts all new outputs, and 0 asks for a merge into
// one.
std::expected<SpendPlan, SelectionError> plan_self_send(std::span<const Record> sorted, std::uint64_t k,
                                                        std::uint64_t n, std::uint64_t base) {
    auto chosen = sorted.first(std::min<std::size_t>(sorted.size(), static_cast<std::size_t>(n)));
    // Merging fewer than two outputs would only cost a fee. A split with `k` above 0 may start
    // from a single output.
    if (k == 0) {
        if (chosen.size() < 2) {
            return std::unexpected(
                SelectionError{.kind = SelectionError::Kind::NothingToConsolidate, .outputs = chosen.size()});
        }
        k = 1;
    }
    auto t = sum(chosen);
    if (!t) return std::unexpected(t.error());
    if (tx_weight(chosen.size(), k, 1) > kMaxWeight) {
        return std::unexpected(
            SelectionError{.kind = SelectionError::Kind::TooHeavy, .inputs = chosen.size(), .outputs = k});
    }
    auto f = tx_fee(chosen.size(), k, 1, base);
    if (!f) return std::unexpected(f.error());
    // Each new output must hold at least 1, so the least total is the fee plus `k`.
    auto need = add(*f, k);
    if (!need) return std::unexpected(need.error());
    if (*t < *f || *t - *f < k) return std::unexpected(SelectionError::not_enough(*t, *need));
    // Three inputs worth 100 split into 4 at a base of 1 cost 16 + 1 - 3 = 14. The other 86 give
    // an amount of 21 and change of 21, 21 and 23.
    const std::uint64_t v = (*t - *f) / k, r = (*t - *f) % k;
    SpendPlan plan;
    plan.inputs.assign(chosen.begin(), chosen.end());
    plan.amount = v;
    plan.fee = *f;
    plan.total = *t;
    // With `k` = 1 the remainder is always 0, so skipping the change loses nothing.
    if (k > 1) {
        plan.change.assign(static_cast<std::size_t>(k - 1), v);
        plan.change.back() += r;
    }
    return plan;
}

void drop_excluded(std::vector<Record>& rows, std::span<const store::CommitmentBytes> excluded) {
    if (excluded.empty()) return;
    std::erase_if(rows, [&](const Record& r) {
        return std::find(excluded.begin(), excluded.end(), r.commitment) != excluded.end();
    });
}

// Plans, checks the chosen inputs, drops those that fail and plans again, so only chosen outputs
// cost a key derivation. The planner must pick its inputs from the rows it is given: then each
// repeat removes at least one row and the loop ends. Once rows are gone, a planner's error speaks
// of what is left.
std::expected<SpendPlan, SelectionError> plan_derivable(
    std::vector<Record> sorted, const keychain::Keychain& keys,
    const std::function<std::expected<SpendPlan, SelectionError>(std::span<const Record>)>& plan) {
    std::set<store::CommitmentBytes> checked;
    for (;;) {
        auto p = plan(sorted);
        if (!p) return p;
        std::set<store::CommitmentBytes> bad;
        for (const auto& in : p->inputs) {
            // Inputs that passed in an earlier round are not derived again.
            if (checked.count(in.commitment)) continue;
            auto c = keys.commit(in.amount, in.key_id, keychain::SwitchType::Regular);
            // A commitment that cannot be computed counts the same as one that differs: the output
            // is left out and the planning goes on.
            if (c && c->bytes() == in.commitment) {
                checked.insert(in.commitment);
                continue;
            }
            bad.insert(in.commitment);
            log_event(store::LogLevel::Debug, "korvo_wallet::send", "output not derived for spending skipped",
                      {{"height", std::to_string(in.height)}});
        }
        if (bad.empty()) return p;
        // Erasing keeps the order of the rest, so the rows need no new sort before the next plan.
        std::erase_if(sorted, [&](const Record& r) { return bad.count(r.commitment) > 0; });
    }
}

// `locked` is the full value of the inputs, which equals amount, fee and change together.
FeeEstimate estimate_of(const SpendPlan& plan) {
    FeeEstimate e;
    e.amount = plan.amount;
    e.fee = plan.fee;
    e.inputs = static_cast<std::uint32_t>(plan.inputs.size());
    for (auto v : plan.change) e.change += v;
    e.locked = plan.total;
    e.change_outputs = static_cast<std::uint32_t>(plan.change.size());
    return e;
}

// For a self-send the amount is one output's share and the change is the others: the split of 100
// into 4 reads 21, 65 and a fee of 14.
FeeEstimate self_send_estimate_of(const SpendPlan& plan) { return estimate_of(plan); }

}  // namespace selection

namespace {

using boost::asio::awaitable;
using Planner = std::function<std::expected<SpendPlan, SelectionError>(std::span<const store::WalletOutputRecord>)>;

/// The common steps: open state, node tip and its check, then one read
/// transaction on the blocking pool that reads the account's outputs, drops
/// the excluded ones and plans over the spendable rest, deriving the chosen
/// inputs' keys there and never on a runtime thread.
awaitable<std::expected<FeeEstimate, SendError>> estimate(Wallet& w, const SendParams& p, Planner plan) {
    auto open = w.open_state();
    if (!open) co_return std::unexpected(SendError(open.error()));
    auto tip = co_await ops::checked_tip(w, **open);
    if (!tip) {
        if (tip.error().node) co_return std::unexpected(SendError(SendError::Kind::Node, {}, tip.error().text));
        co_return std::unexpected(SendError(tip.error().wallet));
    }
    const std::uint64_t height = tip->tip;
    auto keys = (*open)->keys;
    auto job_env1 = (*open)->env;
    // The result is nested so the two kinds of failure stay apart: the outer one carries wallet
    // and store errors, the inner one a selection that did not work out. The values are captured
    // by copy because the job runs on another thread.
    auto job1 = [p, height, keys, plan = std::move(plan)](
                    const WalletEnv& env) -> std::expected<std::expected<SpendPlan, SelectionError>, WalletError> {
        return in_store_transaction(
            env, false, [&](store::StoreTx& s) -> std::expected<std::expected<SpendPlan, SelectionError>, WalletError> {
                auto acc = s.get_account(p.account);
                if (!acc) return std::unexpected(WalletError(acc.error()));
                // A read that worked but found no account is an error of its own; otherwise an
                // unknown account would look like an empty one.
                if (!*acc) return std::unexpected(WalletError::unknown_account(p.account));
                auto rows = s.list_outputs(p.account, std::nullopt);
                if (!rows) return std::unexpected(WalletError(rows.error()));
                selection::drop_excluded(*rows, p.excluded);
                auto minimum = balance::apply_minimum_confirmations(s, p.minimum_confirmations);
                if (!minimum) return std::unexpected(WalletError(minimum.error()));
                auto sorted = selection::spendable_candidates(*rows, p.account, height, *minimum);
                selection::sort_by_value(sorted);
                return selection::plan_derivable(std::move(sorted), *keys, plan);
            });
    };
    auto planned = co_await run_store_job(job_env1, std::move(job1));
    // The outer result must be tested before the inner one can be read.
    if (!planned) co_return std::unexpected(SendError(planned.error()));
    if (!*planned) co_return std::unexpected(SendError(planned->error()));
    log_event(store::LogLevel::Debug, "korvo_wallet::estimate", "fee estimated", {{"height", std::to_string(height)}});
    co_return selection::estimate_of(**planned);
}

}  // namespace

namespace selection {

// Exactly 500 exclusions and exactly 10 change outputs still pass. The lower bound of 1 keeps a
// zero from reaching the division in plan_send.
std::expected<void, SendError> check_send_options(const SendParams& p) {
    const auto invalid = [](std::string text) {
        OpFields f;
        f.field = std::move(text);
        return std::unexpected(SendError(SendError::Kind::InvalidOption, f));
    };
    if (p.excluded.size() > kMaxExcluded) return invalid("at most 500 outputs may be excluded");
    if (p.change_outputs < 1 || p.change_outputs > kMaxChangeOutputs)
        return invalid("change outputs must be from 1 to 10");
    return {};
}

std::expected<void, SendError> check_split(std::uint64_t outputs) {
    // 0 stands for merging into one output, which is why 1 is refused here and not treated as a
    // split.
    if (outputs == 0 || (outputs >= 2 && outputs <= kMaxSplitOutputs)) return {};
    OpFields f;
    f.field = "a split makes from 2 to 10 outputs";
    return std::unexpected(SendError(SendError::Kind::InvalidOption, f));
}

}  // namespace selection

awaitable<std::expected<FeeEstimate, SendError>> estimate_fee(Wallet& w, SendParams p) {
    SpanGuard span(operation_span(w, "estimate_fee"));
    if (auto ok = selection::check_send_options(p); !ok) co_return std::unexpected(ok.error());
    // A named planner: a temporary converted inside the awaited call is
    // destroyed twice by this compiler's coroutines.
    Planner plan = [p](std::span<const store::WalletOutputRecord> sorted) {
        return selection::plan_send(sorted, p.amount, p.change_outputs, p.max_inputs, p.strategy, labels::kBaseFee);
    };
    auto r = co_await estimate(w, p, std::move(plan));
    co_return r;
}

awaitable<std::expected<FeeEstimate, SendError>> estimate_max(Wallet& w, SendParams p) {
    SpanGuard span(operation_span(w, "estimate_max"));
    // Bad options are refused before the node is asked or the store is opened. `p.amount` is not
    // handed to the planner, so its value has no effect here.
    if (auto ok = selection::check_send_options(p); !ok) co_return std::unexpected(ok.error());
    Planner plan = [p](std::span<const store::WalletOutputRecord> sorted) {
        return selection::plan_max(sorted, p.change_outputs, p.max_inputs, p.strategy, labels::kBaseFee);
    };
    auto r = co_await estimate(w, p, std::move(plan));
    co_return r;
}

awaitable<std::expected<FeeEstimate, SendError>> estimate_self_send(Wallet& w, SendParams p, std::uint64_t outputs) {
    SpanGuard span(operation_span(w, "estimate_self_send"));
    // The change count and strategy do not reach plan_self_send, yet the change count must still
    // be from 1 to 10 to pass this check.
    if (auto ok = selection::check_send_options(p); !ok) co_return std::unexpected(ok.error());
    if (auto ok = selection::check_split(outputs); !ok) co_return std::unexpected(ok.error());
    Planner plan = [p, outputs](std::span<const store::WalletOutputRecord> sorted) {
        return selection::plan_self_send(sorted, outputs, p.max_inputs, labels::kBaseFee);
    };
    auto r = co_await estimate(w, p, std::move(plan));
    co_return r;
}

}  // namespace korvo::wallet

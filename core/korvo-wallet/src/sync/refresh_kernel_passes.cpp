// The refresh's kernel passes, after the output answers are applied:
// kernel confirmations, received payments (confirmed or superseded),
// expiry (which records the tip when it expires nothing), overdue kernels,
// and the watch of ended transactions. Each pass reads its candidates,
// asks the node, and settles what it learned in one write step. Kernel
// lookups of one pass run concurrently (as many at once as the node client
// runs output batches); their answers are used in candidate order.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "korvo/crypto/saturating.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/refresh_passes.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "sync/refresh_context.hpp"

namespace korvo::wallet::refresh::detail {

namespace asio = boost::asio;
using db_tasks::detail::read;
using db_tasks::detail::write;

namespace {

using korvo::crypto::sat_add;

using KernelResult = std::expected<std::optional<node::LocatedKernel>, node::NodeError>;

void log_tx(store::LogLevel level, std::string_view message, TxId id) {
    log_event(level, kTarget, message, {{"tx_id", std::to_string(id)}});
}
void log_tx_height(std::string_view message, TxId id, std::uint64_t height) {
    log_event(store::LogLevel::Debug, kTarget, message,
              {{"tx_id", std::to_string(id)}, {"height", std::to_string(height)}});
}
void log_refused(TxId id, const node::NodeError& e) {
    log_event(store::LogLevel::Warn, kTarget, "kernel lookup refused",
              {{"tx_id", std::to_string(id)}, {"error", e.chain()}});
}

std::optional<crypto::Commitment> point_of(const CommitmentBytes& bytes) {
    auto c = crypto::commitment_from_bytes(crypto::ByteView(bytes.data(), bytes.size()));
    if (!c) return std::nullopt;
    return *c;
}

R<bool> chain_check(std::expected<void, errors::ImplausibleNodeData> ok) {
    if (!ok) return std::unexpected(RefreshError::chain_data(ok.error()));
    return true;
}

// ------------------------------------------------------------ kernel lookups

/// One kernel lookup between two heights, and its answer once asked.
struct Lookup {
    TxId tx_id{0};
    crypto::Commitment excess;
    std::uint64_t hint{0};  // the height the lower bound is taken from
    bool tip_bound{false};  // bounded by the working tip
    std::uint64_t min{0};
    std::optional<std::uint64_t> max;  // none: whatever the node holds when asked
    std::optional<KernelResult> result;
};

struct Verdict {
    enum class Kind : std::uint8_t { Absent, Found, Undecided };
    Kind kind{Kind::Undecided};
    std::uint64_t height{0};
    std::uint64_t min{0};
};

struct AskState {
    std::mutex mu;
    std::vector<Lookup>* lookups{nullptr};
    std::vector<std::size_t> pending;
    std::size_t next{0};
    bool failed{false};
};

asio::awaitable<void> ask_worker(node::NodeClient& node, std::shared_ptr<AskState> st) {
    for (;;) {
        std::size_t index = 0;
        crypto::Commitment excess;
        std::optional<std::uint64_t> low, high;
        {
            std::lock_guard lock(st->mu);
            if (st->failed || st->next >= st->pending.size()) co_return;
            index = st->pending[st->next++];
            const auto& l = (*st->lookups)[index];
            excess = l.excess;
            low = l.min;
            high = l.max;
        }
        auto r = co_await node::client::get_kernel(node, excess, low, high, node::client::HeightChecks::Caller);
        std::lock_guard lock(st->mu);
        // Later lookups are not started once one failed for good; the pass
        // stops at the first such failure in candidate order anyway.
        if (!r && r.error().kind != node::NodeErrorKind::Rejected) st->failed = true;
        (*st->lookups)[index].result = std::move(r);
    }
}

/// The kernel lookups of one pass: added in candidate order, asked
/// together, used one by one.
class Lookups {
  public:
    explicit Lookups(node::NodeClient& node) : node_(node) {}

    /// A lookup from the search bound of `hint` up to the working tip.
    std::optional<std::size_t> add_at_tip(TxId tx, const CommitmentBytes& excess, std::uint64_t hint,
                                          std::uint64_t tip) {
        auto point = point_of(excess);
        if (!point) return std::nullopt;
        list_.push_back({tx, *point, hint, true, height_bound(hint, tip), tip, std::nullopt});
        return list_.size() - 1;
    }
    /// A lookup from the search bound of `hint` with no upper height, for a
    /// decision that ends a transaction: asked after the pass's other
    /// lookups (the pool, the sender's inputs), its answer covers every
    /// block those answers may have seen, so a block mined meanwhile cannot
    /// hide the kernel from it.
    std::optional<std::size_t> add_open(TxId tx, const CommitmentBytes& excess, std::uint64_t hint, std::uint64_t tip) {
        auto point = point_of(excess);
        if (!point) return std::nullopt;
        list_.push_back({tx, *point, hint, false, height_bound(hint, tip), std::nullopt, std::nullopt});
        return list_.size() - 1;
    }
    /// A lookup between fixed heights.
    std::size_t add_between(TxId tx, const crypto::Commitment& excess, std::uint64_t min, std::uint64_t max) {
        list_.push_back({tx, excess, min, false, min, max, std::nullopt});
        return list_.size() - 1;
    }

    /// Asks every lookup not asked yet, at most as many at once as the node
    /// client runs requests.
    asio::awaitable<void> ask_all() {
        auto st = std::make_shared<AskState>();
        st->lookups = &list_;
        for (std::size_t i = 0; i < list_.size(); ++i)
            if (!list_[i].result) st->pending.push_back(i);
        if (st->pending.empty()) co_return;
        const std::size_t workers =
            std::min(std::max<std::size_t>(1, node_.settings().concurrent_requests), st->pending.size());
        auto ex = co_await asio::this_coro::executor;
        using Op = decltype(asio::co_spawn(ex, ask_worker(node_, st), asio::deferred));
        std::vector<Op> ops;
        ops.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i)
            ops.push_back(asio::co_spawn(ex, ask_worker(node_, st), asio::deferred));
        auto group = asio::experimental::make_parallel_group(std::move(ops));
        auto done = co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
        (void)done;
    }

    /// The verdict of one lookup. A tip-bound lookup asked before the
    /// working tip moved is asked again at the new tip, so that its answer
    /// covers what a lookup made at its turn would. A refused lookup is
    /// logged and left undecided; any other node failure fails the pass.
    asio::awaitable<R<Verdict>> verdict(std::size_t i, std::uint64_t tip) {
        auto& l = list_[i];
        if (l.tip_bound && l.max != tip) {
            l.min = height_bound(l.hint, tip);
            l.max = tip;
            l.result.reset();
        }
        if (!l.result) {
            std::optional<std::uint64_t> low = l.min;
            l.result =
                co_await node::client::get_kernel(node_, l.excess, low, l.max, node::client::HeightChecks::Caller);
        }
        const auto& r = *l.result;
        if (!r) {
            if (r.error().kind != node::NodeErrorKind::Rejected)
                co_return std::unexpected(RefreshError::node_failure(r.error().chain()));
            log_refused(l.tx_id, r.error());
            co_return Verdict{Verdict::Kind::Undecided, 0, l.min};
        }
        if (!*r) co_return Verdict{Verdict::Kind::Absent, 0, l.min};
        co_return Verdict{Verdict::Kind::Found, (*r)->height, l.min};
    }

  private:
    node::NodeClient& node_;
    std::vector<Lookup> list_;
};

/// The answered commitments of one output request, taken off `left`.
asio::awaitable<R<bool>> take_answered(node::NodeClient& node, std::set<CommitmentBytes>& left) {
    std::vector<crypto::Commitment> ask;
    for (const auto& c : left)
        if (auto p = point_of(c)) ask.push_back(*p);
    auto got = co_await node::client::get_outputs(node, std::move(ask), node::client::HeightChecks::Caller);
    if (!got) co_return std::unexpected(RefreshError::node_failure(got.error().chain()));
    for (const auto& a : *got) left.erase(a.commitment.bytes());
    co_return true;
}

// ------------------------------------------------------------------ passes

struct Pass {
    Wallet& w;
    std::shared_ptr<const WalletEnv> env;
    node::NodeClient& node;
    Context& ctx;
    Completed& out;
    std::set<TxId> absent;     // kernels pass 1 found absent, for pass 4
    bool store_failed{false};  // an earlier store step of this call failed

    asio::awaitable<R<bool>> advance(std::uint64_t height) { co_return co_await advance_tip(node, ctx, height); }

    template <typename Job>
    using JobValue = typename std::invoke_result_t<Job&, const WalletEnv&>::value_type;

    /// One store step of the pass; its wallet error fails the refresh.
    template <typename Job>
    asio::awaitable<R<JobValue<Job>>> run(Job job) {
        auto job_env = env;
        auto r = co_await run_store_job(job_env, std::move(job));
        if (!r) co_return std::unexpected(RefreshError(r.error()));
        co_return std::move(*r);
    }
    /// A write step whose state changes are reported.
    template <typename Job>
    asio::awaitable<R<bool>> settle(Job job) {
        auto changes = co_await run(std::move(job));
        if (!changes) co_return std::unexpected(changes.error());
        report(w, out, *changes);
        co_return true;
    }

    /// A candidate read that decodes slates through the call's cache.
    template <typename Read>
    auto candidates_of(Read read_fn) {
        auto slates = ctx.slates;
        auto job = [slates, read_fn](const WalletEnv& e) {
            return read(e, [&](store::StoreTx& s) { return read_fn(s, slates.get()); });
        };
        return run(std::move(job));
    }

    /// A kernel found while the working tip bounds the search: the tip may
    /// have moved meanwhile; the kernel must lie within the searched heights.
    asio::awaitable<R<bool>> accept_at_tip(const Verdict& v) {
        auto adv = co_await advance(v.height);
        if (!adv) co_return adv;
        co_return chain_check(check_kernel_height(v.height, v.min, ctx.tip));
    }
    /// A kernel found by an open lookup. Above the working tip after the
    /// tip was already fetched again in this call, it is left undecided
    /// (false): no decision is taken on answers of two different tips.
    asio::awaitable<R<bool>> accept_open(const Verdict& v) {
        if (v.height > ctx.tip && ctx.tip_rechecked) co_return false;
        co_return co_await accept_at_tip(v);
    }

    /// Pass 1: transactions whose kernel is known are confirmed when the
    /// node has it.
    asio::awaitable<R<bool>> kernel_confirmations() {
        auto candidates =
            co_await candidates_of([](store::StoreTx& s, SlateCache* c) { return kernel_candidates(s, c); });
        if (!candidates) co_return std::unexpected(candidates.error());
        Lookups lookups(node);
        std::vector<std::optional<std::size_t>> at;
        for (const auto& c : *candidates) at.push_back(lookups.add_at_tip(c.tx_id, c.excess, c.height, ctx.tip));
        co_await lookups.ask_all();
        std::vector<FoundKernel> found;
        for (std::size_t i = 0; i < candidates->size(); ++i) {
            if (!at[i]) continue;
            const auto id = (*candidates)[i].tx_id;
            auto v = co_await lookups.verdict(*at[i], ctx.tip);
            if (!v) co_return std::unexpected(v.error());
            if (v->kind == Verdict::Kind::Absent) absent.insert(id);
            if (v->kind != Verdict::Kind::Found) continue;
            if (auto ok = co_await accept_at_tip(*v); !ok) co_return ok;
            found.emplace_back(id, v->height);
        }
        if (!found.empty()) {
            const auto now = ctx.now;
            auto confirm = [found, now](const WalletEnv& e) { return db_tasks::confirm_kernels(e, found, now); };
            co_return co_await settle(std::move(confirm));
        }
        co_return true;
    }

    /// Pass 2: received payments, watched through the sender's inputs.
    asio::awaitable<R<bool>> received_payments() {
        auto candidates =
            co_await candidates_of([](store::StoreTx& s, SlateCache* c) { return received_candidates(s, c); });
        if (!candidates) co_return std::unexpected(candidates.error());
        if (candidates->empty()) co_return true;

        // The spent set: inputs the node no longer holds unspent, after a
        // second look at those the first answer left out.
        std::set<CommitmentBytes> spent;
        for (const auto& c : *candidates) spent.insert(c.inputs.begin(), c.inputs.end());
        for (int look = 0; look < 2 && !spent.empty(); ++look) {
            auto taken = co_await take_answered(node, spent);
            if (!taken) co_return taken;
        }

        auto any_spent = [&](const refresh::ReceivedCandidate& c) {
            return std::any_of(c.inputs.begin(), c.inputs.end(), [&](const auto& in) { return spent.contains(in); });
        };
        auto wants_kernel = [&](const refresh::ReceivedCandidate& c) {
            return c.receive_inputs_unspent && c.kernel && c.kernel->height < ctx.tip && any_spent(c);
        };
        Lookups lookups(node);
        std::vector<std::optional<std::size_t>> at(candidates->size());
        for (std::size_t i = 0; i < candidates->size(); ++i) {
            const auto& c = (*candidates)[i];
            if (wants_kernel(c)) at[i] = lookups.add_open(c.tx_id, c.kernel->excess, c.kernel->height, ctx.tip);
        }
        co_await lookups.ask_all();

        std::vector<TxId> unspent;
        std::vector<FoundKernel> found;
        std::vector<db_tasks::SupersedingRecord> superseding;
        for (std::size_t i = 0; i < candidates->size(); ++i) {
            const auto& c = (*candidates)[i];
            if (!c.receive_inputs_unspent && !any_spent(c)) {
                unspent.push_back(c.tx_id);
                continue;
            }
            if (!wants_kernel(c) || !at[i]) continue;
            auto v = co_await lookups.verdict(*at[i], ctx.tip);
            if (!v) co_return std::unexpected(v.error());
            if (v->kind == Verdict::Kind::Absent)
                superseding.push_back({c.slate_id, c.tx_id, c.kernel->excess, v->min});
            if (v->kind != Verdict::Kind::Found) continue;
            auto ok = co_await accept_open(*v);
            if (!ok) co_return ok;
            if (*ok) found.emplace_back(c.tx_id, v->height);
        }
        if (unspent.empty() && found.empty() && superseding.empty()) co_return true;

        const auto tip = ctx.tip;
        const auto now = ctx.now;
        auto step = [unspent, found, superseding, tip, now](const WalletEnv& e) {
            return db_tasks::settle_received(e, unspent, found, superseding, tip, now);
        };
        auto settled = co_await run(std::move(step));
        if (!settled) co_return std::unexpected(settled.error());
        report(w, out, settled->changes);
        for (const auto& [id, slate] : settled->superseded) {
            const auto text = transport::slate_id_text(slate);
            log_event(store::LogLevel::Info, kTarget, "received payment superseded",
                      {{"tx_id", std::to_string(id)}, {"slate_id", text}});
            WalletEvent e;
            e.kind = WalletEventKind::ReceiveSuperseded;
            e.slate_id = text;
            w.emit(std::move(e));
        }
        co_return true;
    }

    /// Pass 3: transactions whose kernel is seen neither pooled nor on chain
    /// expire; when none does, the working tip is recorded.
    asio::awaitable<R<bool>> expiry() {
        out.height = ctx.tip;
        const auto first_tip = ctx.tip;
        const auto first_now = ctx.now;
        auto candidates = co_await candidates_of([first_tip, first_now](store::StoreTx& s, SlateCache* c) {
            return expiry_candidates(s, first_tip, c, &first_now);
        });
        if (!candidates) co_return std::unexpected(candidates.error());

        // The tip must not have moved much before expiry is decided.
        if (!candidates->empty() && !ctx.tip_rechecked) {
            auto tip = co_await node::client::get_tip(node);
            if (!tip) co_return std::unexpected(RefreshError::node_failure(tip.error().chain()));
            if (auto ok = chain_check(check_tip_moved(ctx.tip, tip->height)); !ok) co_return ok;
        }

        // The pool, once, for the first candidate with a known kernel.
        std::optional<std::set<CommitmentBytes>> pool;
        auto first_known =
            std::find_if(candidates->begin(), candidates->end(), [](const auto& c) { return c.kernel.has_value(); });
        if (first_known != candidates->end()) {
            auto kernels = co_await cancel::pool_kernels(node);
            if (kernels) {
                pool = std::move(*kernels);
            } else if (kernels.error().kind == node::NodeErrorKind::Rejected) {
                log_refused(first_known->tx_id, kernels.error());
            } else {
                co_return std::unexpected(RefreshError::node_failure(kernels.error().chain()));
            }
        }
        auto pooled = [&](const refresh::ExpiryCandidate& c) { return pool && pool->contains(c.kernel->excess); };

        Lookups lookups(node);
        std::vector<std::optional<std::size_t>> at(candidates->size());
        for (std::size_t i = 0; i < candidates->size(); ++i) {
            const auto& c = (*candidates)[i];
            if (c.kernel && !pooled(c)) at[i] = lookups.add_open(c.tx_id, c.kernel->excess, c.kernel->height, ctx.tip);
        }
        co_await lookups.ask_all();

        std::set<TxId> unseen;
        for (std::size_t i = 0; i < candidates->size(); ++i) {
            const auto& c = (*candidates)[i];
            if (!c.kernel) {
                unseen.insert(c.tx_id);
                continue;
            }
            if (pooled(c)) {
                log_tx(store::LogLevel::Debug, "kernel found in the node pool", c.tx_id);
                continue;
            }
            if (!at[i]) continue;
            auto v = co_await lookups.verdict(*at[i], ctx.tip);
            if (!v) co_return std::unexpected(v.error());
            if (v->kind == Verdict::Kind::Absent) unseen.insert(c.tx_id);
            if (v->kind != Verdict::Kind::Found) continue;
            auto ok = co_await accept_open(*v);
            if (!ok) co_return ok;
            if (*ok) log_tx_height("kernel found on chain", c.tx_id, v->height);
        }

        const bool had = !candidates->empty();
        const auto tip = ctx.tip;
        const auto now = ctx.now;
        auto slates = ctx.slates;
        // After a failed store step the tip is not recorded: what the wallet
        // confirmed does not reach it yet.
        const bool record = !store_failed;
        auto step = [had, unseen, tip, now, slates, record](const WalletEnv& e) {
            return db_tasks::settle_expiry(e, had, unseen, tip, now, slates.get(), record);
        };
        co_return co_await settle(std::move(step));
    }

    /// Pass 4: sends whose kernel should be on chain by now are looked up
    /// (unless pass 1 just found them absent), confirmed or marked absent.
    asio::awaitable<R<bool>> overdue_kernels() {
        const auto tip = ctx.tip;
        auto candidates = co_await candidates_of(
            [tip](store::StoreTx& s, SlateCache* c) { return pending_kernel_candidates(s, tip, c); });
        if (!candidates) co_return std::unexpected(candidates.error());
        const auto& entries = candidates->entries;
        Lookups lookups(node);
        std::vector<std::optional<std::size_t>> at(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& c = entries[i];
            if (absent.contains(c.tx_id)) continue;
            if (auto p = point_of(c.excess)) {
                const auto min = height_bound(c.height, tip);
                at[i] = lookups.add_between(c.tx_id, *p, min, tip);
            }
        }
        co_await lookups.ask_all();
        std::vector<TxId> still_absent;
        std::vector<FoundKernel> found;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& c = entries[i];
            if (absent.contains(c.tx_id)) {
                still_absent.push_back(c.tx_id);
                continue;
            }
            if (!at[i]) continue;
            auto v = co_await lookups.verdict(*at[i], tip);
            if (!v) co_return std::unexpected(v.error());
            if (v->kind == Verdict::Kind::Absent) still_absent.push_back(c.tx_id);
            if (v->kind != Verdict::Kind::Found) continue;
            if (auto ok = chain_check(check_kernel_height(v->height, v->min, tip)); !ok) co_return ok;
            found.emplace_back(c.tx_id, v->height);
        }
        absent.clear();
        if (entries.empty()) co_return true;
        const auto bound = candidates->limit;
        const auto now = ctx.now;
        auto step = [still_absent, found, bound, now](const WalletEnv& e) {
            return db_tasks::settle_overdue(e, still_absent, found, bound, now);
        };
        co_return co_await settle(std::move(step));
    }

    /// Pass 5: cancelled and expired transactions still watched are looked
    /// for on chain, by kernel, then by their outputs, a bounded share of
    /// them per refresh. An entry whose outputs phase is over without an
    /// output found is no longer watched.
    asio::awaitable<R<bool>> ended_transactions() {
        auto job = [](const WalletEnv& e) { return db_tasks::ended_watch(e); };
        auto watch = co_await run(std::move(job));
        if (!watch) co_return std::unexpected(watch.error());
        if (watch->entries.empty()) co_return true;
        const std::uint64_t h = watch->confirmed_height;
        const auto& entries = watch->entries;
        // Where the next refresh goes on, when this one saw only a share.
        const std::optional<TxId> cursor = watch->total > entries.size() ? watch->last : std::optional<TxId>{};

        Lookups lookups(node);
        std::vector<std::optional<std::size_t>> at(entries.size());
        std::vector<std::uint64_t> limit(entries.size(), 0);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            if (e.phase != store::WatchPhase::Kernel) continue;
            limit[i] = std::min(h, sat_add(e.ended_at, e.window));
            if (limit[i] < e.min_height) continue;
            at[i] = lookups.add_between(e.tx_id, e.excess, height_bound(e.min_height, limit[i]), limit[i]);
        }
        co_await lookups.ask_all();

        std::vector<release::WatchEntry> phase_over;
        std::vector<release::FoundWatchEntry> found;
        std::vector<release::WatchEntry> finished;
        std::vector<const release::WatchEntry*> by_outputs;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            if (e.phase == store::WatchPhase::Outputs) {
                by_outputs.push_back(&e);
                continue;
            }
            if (!at[i]) continue;
            auto v = co_await lookups.verdict(*at[i], limit[i]);
            if (!v) co_return std::unexpected(v.error());
            if (v->kind == Verdict::Kind::Found) {
                if (auto ok = chain_check(check_kernel_height(v->height, v->min, limit[i])); !ok) co_return ok;
                log_tx_height("released send found on chain", e.tx_id, v->height);
                found.push_back({e, v->height});
            } else if (v->kind == Verdict::Kind::Absent && h >= sat_add(e.ended_at, e.window)) {
                phase_over.push_back(e);
            }
        }

        if (!by_outputs.empty()) {
            auto counted = co_await outputs_on_chain(by_outputs, h);
            if (!counted) co_return std::unexpected(counted.error());
            for (const auto* e : by_outputs) {
                std::optional<std::uint64_t> lowest;
                for (const auto& o : e->outputs) {
                    auto it = counted->heights.find(o.commitment.bytes());
                    if (it != counted->heights.end() && (!lowest || it->second < *lowest)) lowest = it->second;
                }
                if (lowest) {
                    log_tx_height("ended transaction found by its output", e->tx_id, *lowest);
                    found.push_back({*e, *lowest});
                } else if (counted->answered && h >= release::outputs_phase_end(*e)) {
                    finished.push_back(*e);
                }
            }
        }

        if (phase_over.empty() && found.empty() && finished.empty() && !cursor) co_return true;  // nothing to write
        const auto now = ctx.now;
        auto step = [phase_over, found, h, now, finished, cursor](const WalletEnv& e) {
            return db_tasks::settle_watch(e, phase_over, found, h, now, finished, cursor);
        };
        co_return co_await settle(std::move(step));
    }

    /// What the node said about watched outputs: the lowest height of each
    /// one it has at or below `h`, and whether it answered at all.
    struct Counted {
        std::map<CommitmentBytes, std::uint64_t> heights;
        bool answered{false};
    };
    /// The watched outputs the node has at or below `h`, asked only for
    /// those the wallet does not already hold on chain. A failed request is
    /// logged and finds nothing.
    asio::awaitable<R<Counted>> outputs_on_chain(const std::vector<const release::WatchEntry*>& entries,
                                                 std::uint64_t h) {
        std::vector<CommitmentBytes> watched;
        for (const auto* e : entries)
            for (const auto& o : e->outputs) watched.push_back(o.commitment.bytes());
        auto job = [watched](const WalletEnv& e) { return db_tasks::stored_outputs(e, watched); };
        auto stored = co_await run(std::move(job));
        if (!stored) co_return std::unexpected(stored.error());
        std::set<CommitmentBytes> asked;
        std::vector<crypto::Commitment> ask;
        for (const auto* e : entries) {
            for (const auto& o : e->outputs) {
                if (!stored->contains(o.commitment.bytes()) && asked.insert(o.commitment.bytes()).second)
                    ask.push_back(o.commitment);
            }
        }
        Counted counted;
        if (ask.empty()) {
            counted.answered = true;
            co_return counted;
        }
        auto got = co_await node::client::get_outputs(node, std::move(ask), node::client::HeightChecks::Caller);
        if (!got) {
            log_event(store::LogLevel::Warn, kTarget, "outputs of ended transactions not looked up",
                      {{"error", got.error().chain()}});
            co_return counted;
        }
        counted.answered = true;
        for (const auto& a : *got) {
            const auto c = a.commitment.bytes();
            if (a.block_height > h || !asked.contains(c)) continue;
            auto [it, fresh] = counted.heights.emplace(c, a.block_height);
            if (!fresh) it->second = std::min(it->second, a.block_height);
        }
        co_return counted;
    }
};

}  // namespace

asio::awaitable<R<bool>> kernel_passes(Wallet& w, std::shared_ptr<const WalletEnv> env, node::NodeClient& node,
                                       Context& ctx, Completed& out, std::optional<RefreshError>& failed) {
    Pass pass{w, std::move(env), node, ctx, out, {}, failed.has_value()};
    using Step = asio::awaitable<R<bool>> (Pass::*)();
    static constexpr Step kSteps[] = {&Pass::kernel_confirmations, &Pass::received_payments, &Pass::expiry,
                                      &Pass::overdue_kernels, &Pass::ended_transactions};
    for (auto step : kSteps) {
        auto r = co_await (pass.*step)();
        if (r) continue;
        if (r.error().kind != RefreshError::Kind::Wallet) co_return r;
        log_step_failed(r.error().wallet);
        if (!failed) failed = r.error();
        pass.store_failed = true;
    }
    co_return true;
}

}  // namespace korvo::wallet::refresh::detail

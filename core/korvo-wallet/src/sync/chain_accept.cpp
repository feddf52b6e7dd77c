/*
 * Decides which heights claimed by a node the wallet takes as its own, and keeps the result as
 * settings in the store. A tip close to what the wallet already holds is accepted at once, while a
 * farther one is stored as pending until a later tip agrees with it. record_node_tip runs that
 * decision and raises the last confirmed height to what was accepted. lower_to_node_tip goes the
 * other way when a node answers below the wallet, and may leave a seen tip behind. Each function
 * returns at the first store error, after any writes it has already made.
 */
#include "korvo/wallet/chain_accept.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "korvo/crypto/saturating.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::chain_accept {

namespace {

using korvo::crypto::sat_add;
// A clock that went back counts as no time passed, which keeps the limit built on it from
// wrapping.
std::uint64_t since(std::int64_t now, std::int64_t then) noexcept {
    if (now <= then) return 0;
    // now > then, so the difference fits in 64 unsigned bits.
    return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(then);
}
constexpr std::uint64_t kWindow = 60;
}  // namespace

store::StoreResult<std::optional<std::uint64_t>> accept_tip(store::StoreOps& s,
                                                            std::optional<std::uint64_t> last_confirmed,
                                                            std::uint64_t tip, std::int64_t now) {
    auto ref = chain::load_reference(s);
    if (!ref) return std::unexpected(ref.error());
    const auto& F = ref->first;
    const auto& R = ref->reference;
    const auto& P = ref->pending;

    bool pending_agrees = false;
    if (P && P->height <= tip) {
        const auto el = since(now, P->time);
        // The pending point allows for the blocks that could have come since it was stored. With a
        // pending height of 1000 and 9600 seconds gone, the limit is 1000 + 60 + 160 + 10 = 1230.
        const auto limit = sat_add(sat_add(sat_add(P->height, kWindow), el / 60), el / 960);
        pending_agrees = tip <= limit;
    }
    // Highest height the wallet can lean on. A pending height counts only once this tip agrees
    // with it, and with no height at all m stays empty, so a first tip is held as pending.
    std::optional<std::uint64_t> m;
    auto take = [&](std::uint64_t v) { m = m ? std::max(*m, v) : v; };
    if (pending_agrees) take(P->height);
    if (R) take(R->height);
    if (last_confirmed) take(*last_confirmed);

    // With m at 1000, a tip of 1060 is both close and near, 990 is near but not close, and 1061 is
    // neither.
    const bool close = m && *m <= tip && tip <= sat_add(*m, kWindow);
    const bool near = m && tip <= sat_add(*m, kWindow);

    std::optional<std::uint64_t> result;
    if (close || pending_agrees) {
        // When the tip is not close, the pending point is accepted rather than the tip that agreed
        // with it. P is set here, since pending_agrees requires it.
        const chain::ChainPoint candidate = close ? chain::ChainPoint{tip, now} : *P;
        // The reference does not move down or get rewritten at the same height here; the result
        // then stays empty.
        if (!(R && candidate.height <= R->height)) {
            if (auto w = s.set_setting(chain::kReferenceKey, chain::format_point(candidate)); !w)
                return std::unexpected(w.error());
            if (!F) {
                const auto first = R ? *R : candidate;
                if (auto w = s.set_setting(chain::kFirstKey, chain::format_point(first)); !w)
                    return std::unexpected(w.error());
            }
            result = candidate.height;
        }
    }
    if (near) {
        if (P) {
            if (auto d = s.delete_setting(chain::kPendingKey); !d) return std::unexpected(d.error());
        }
    } else {
        log_event(store::LogLevel::Debug, "korvo_wallet::chain", "tip held until a later answer agrees",
                  {{"height", std::to_string(tip)}});
        if (auto w = s.set_setting(chain::kPendingKey, chain::format_point({tip, now})); !w)
            return std::unexpected(w.error());
    }
    return result;
}

store::StoreResult<void> record_node_tip(store::StoreOps& s, std::uint64_t tip, std::int64_t now) {
    auto last = chain::last_confirmed_height(s);
    if (!last) return std::unexpected(last.error());
    auto accepted = accept_tip(s, *last, tip, now);
    if (!accepted) return std::unexpected(accepted.error());
    if (*accepted && !(*last && **last >= **accepted)) {
        return s.set_setting(chain::kLastConfirmedKey, std::to_string(**accepted));
    }
    return {};
}

store::StoreResult<std::optional<std::uint64_t>> seen_tip(store::StoreOps& s) {
    auto v = s.get_setting(chain::kSeenTipKey);
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<std::uint64_t>{};
    return chain::parse_u64(**v);
}

store::StoreResult<void> forget_seen_tip(store::StoreOps& s) { return s.delete_setting(chain::kSeenTipKey); }

namespace {

/// The highest block holding an output of this wallet that the chain
/// confirmed (spent ones too): a height the chain itself showed, which no
/// tip claim alone gives. 0 without one.
store::StoreResult<std::uint64_t> highest_output_height(store::StoreOps& s) {
    auto accounts = s.list_accounts();
    if (!accounts) return std::unexpected(accounts.error());
    std::uint64_t highest = 0;
    for (const auto& a : *accounts) {
        auto outputs = s.list_outputs(a.idx, std::nullopt);
        if (!outputs) return std::unexpected(outputs.error());
        for (const auto& o : *outputs)
            if (o.status != store::OutputStatus::Unconfirmed) highest = std::max(highest, o.height);
    }
    return highest;
}

}  // namespace

store::StoreResult<void> lower_to_node_tip(store::StoreOps& s, std::uint64_t tip, std::int64_t now) {
    auto last = chain::last_confirmed_height(s);
    if (!last) return std::unexpected(last.error());
    auto ref = chain::load_reference(s);
    if (!ref) return std::unexpected(ref.error());
    // What the wallet held before it follows the node down.
    std::uint64_t held = last->value_or(0);
    if (ref->reference) held = std::max(held, ref->reference->height);
    // Down to the node's tip, but not below a block that holds an output of
    // the wallet: that height the chain showed, so the node is behind it and
    // the balance stays as it was; a height only claimed goes.
    auto shown = highest_output_height(s);
    if (!shown) return std::unexpected(shown.error());
    // With tip 900 and held 1000, a confirmed output at 950 gives a floor of 950, and no confirmed
    // output gives 900.
    const std::uint64_t floor = std::max(tip, std::min(held, *shown));
    auto seen = seen_tip(s);
    if (!seen) return std::unexpected(seen.error());
    // A seen tip above every block of the wallet was a claim too.
    const bool claimed = *seen && **seen > std::max(tip, *shown);
    // The seen tip is written when the floor stays above the node and the stored value is absent,
    // too low or a mere claim. With tip 900, floor 950 and highest output 950, a seen tip of 1000
    // becomes 950, and one of 950 is kept.
    if (floor > tip && (claimed || !(*seen && **seen >= floor))) {
        if (auto w = s.set_setting(chain::kSeenTipKey, std::to_string(floor)); !w) return w;
    } else if (claimed) {
        if (auto d = forget_seen_tip(s); !d) return d;
    }
    if (*last && **last > floor) {
        if (auto w = s.set_setting(chain::kLastConfirmedKey, std::to_string(floor)); !w) return w;
    }
    // The lowered reference takes the current time, so later checks measure from this answer.
    if (ref->reference && ref->reference->height > floor) {
        if (auto w = s.set_setting(chain::kReferenceKey, chain::format_point({floor, now})); !w) return w;
    }
    if (ref->pending && ref->pending->height > floor) return s.delete_setting(chain::kPendingKey);
    return {};
}

}  // namespace korvo::wallet::chain_accept

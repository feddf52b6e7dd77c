#include "korvo/wallet/chain_accept.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "korvo/crypto/saturating.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::chain_accept {

namespace {

using korvo::crypto::sat_add;

/// The most blocks an honest chain adds from `then` to `now`: what the clock
/// allows, plus a slack for the chance of blocks coming close together. The
/// slack grows with the square root of the blocks allowed, as the spread of
/// the block count does; with 6 + 4 * sqrt(n) no honest chain goes past it
/// more often than about once in 13,000 reads at any gap, while a run of
/// blocks far faster than the clock (a burst a miner makes) moves more than
/// it between reads seconds apart.
std::uint64_t steady_blocks_in(std::int64_t then, std::int64_t now) noexcept {
    constexpr std::uint64_t kSlack = 6;
    constexpr std::uint64_t kSpread = 4;
    const std::uint64_t allowed = chain::most_blocks_in(then, now);
    std::uint64_t root = 0;
    while ((root + 1) <= allowed / (root + 1)) ++root;
    return sat_add(sat_add(allowed, kSlack), kSpread * root);
}

/// Whether `tip` read at `now` lies where an honest chain can be since `from`.
bool steady(const chain::ChainPoint& from, std::uint64_t tip, std::int64_t now) noexcept {
    return from.height <= tip && tip <= sat_add(from.height, steady_blocks_in(from.time, now));
}

}  // namespace

store::StoreResult<std::optional<std::uint64_t>> accept_tip(store::StoreOps& s,
                                                            std::optional<std::uint64_t> last_confirmed,
                                                            std::uint64_t tip, std::int64_t now) {
    auto ref = chain::load_reference(s);
    if (!ref) return std::unexpected(ref.error());
    const auto& F = ref->first;
    const auto& R = ref->reference;
    const auto& P = ref->pending;

    std::optional<std::uint64_t> known;
    if (R) known = R->height;
    if (last_confirmed) known = known ? std::max(*known, *last_confirmed) : *last_confirmed;
    if (known && tip <= *known) {
        // Nothing above what the wallet holds (a chain standing still, a scan
        // that ended at the wallet's tip, a node behind): the read is kept as
        // the previous one, so that blocks after it are counted from now and
        // not from whenever the wallet last took a tip. A tip held back stays
        // held: a later read that agrees with it takes it.
        const chain::ChainPoint seen{*known, now};
        if (!(P && P->height > *known) && P != seen) {
            if (auto w = s.set_setting(chain::kPendingKey, chain::format_point(seen)); !w)
                return std::unexpected(w.error());
        }
        return std::optional<std::uint64_t>{};
    }
    // The wallet's previous read: the one kept as pending (a tip held back,
    // or the last read no higher than what the wallet holds), else the tip
    // it took. A tip is taken only where the chain can
    // have come since then; during a run of blocks faster than the clock
    // every read is held, so no copy of the wallet steps up through it and
    // stops wherever its own reads happened to fall.
    const auto& previous = P ? P : R;
    if (!previous || !steady(*previous, tip, now)) {
        log_event(store::LogLevel::Debug, "korvo_wallet::chain", "tip held until a later answer agrees",
                  {{"height", std::to_string(tip)}});
        if (auto w = s.set_setting(chain::kPendingKey, chain::format_point({tip, now})); !w)
            return std::unexpected(w.error());
        return std::optional<std::uint64_t>{};
    }
    const chain::ChainPoint taken{tip, now};
    if (auto w = s.set_setting(chain::kReferenceKey, chain::format_point(taken)); !w) return std::unexpected(w.error());
    if (!F) {
        if (auto w = s.set_setting(chain::kFirstKey, chain::format_point(R ? *R : taken)); !w)
            return std::unexpected(w.error());
    }
    if (P) {
        if (auto d = s.delete_setting(chain::kPendingKey); !d) return std::unexpected(d.error());
    }
    return std::optional<std::uint64_t>{tip};
}

store::StoreResult<void> record_node_tip(store::StoreOps& s, std::uint64_t tip, std::int64_t now) {
    auto last = chain::last_confirmed_height(s);
    if (!last) return std::unexpected(last.error());
    auto accepted = accept_tip(s, *last, tip, now);
    if (!accepted) return std::unexpected(accepted.error());
    std::optional<std::uint64_t> reached = *accepted;
    if (!reached) {
        // A tip the wallet took from a scan's read counts as confirmed once a
        // refresh's node reaches it.
        auto taken = chain::read_reference_point(s, chain::kReferenceKey);
        if (!taken) return std::unexpected(taken.error());
        if (*taken && (*taken)->height <= tip) reached = (*taken)->height;
    }
    if (reached && !(*last && **last >= *reached)) {
        return s.set_setting(chain::kLastConfirmedKey, std::to_string(*reached));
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

store::StoreResult<void> lower_to_node_tip(store::StoreOps& s, std::uint64_t tip, std::int64_t now) {
    auto last = chain::last_confirmed_height(s);
    if (!last) return std::unexpected(last.error());
    auto ref = chain::load_reference(s);
    if (!ref) return std::unexpected(ref.error());
    // What the wallet held before it follows the node down.
    std::uint64_t held = last->value_or(0);
    if (ref->reference) held = std::max(held, ref->reference->height);
    auto seen = seen_tip(s);
    if (!seen) return std::unexpected(seen.error());
    if (held > tip && !(*seen && **seen >= held)) {
        if (auto w = s.set_setting(chain::kSeenTipKey, std::to_string(held)); !w) return w;
    }
    if (*last && **last > tip) {
        if (auto w = s.set_setting(chain::kLastConfirmedKey, std::to_string(tip)); !w) return w;
    }
    if (ref->reference && ref->reference->height > tip) {
        if (auto w = s.set_setting(chain::kReferenceKey, chain::format_point({tip, now})); !w) return w;
    }
    if (ref->pending && ref->pending->height > tip) return s.delete_setting(chain::kPendingKey);
    return {};
}

}  // namespace korvo::wallet::chain_accept
